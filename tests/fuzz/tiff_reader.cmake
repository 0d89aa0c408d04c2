quillon_fuzz(tiff_reader tiff_reader.cpp LABEL metadata DEPS metadata)
