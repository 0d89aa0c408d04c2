quillon_fuzz(exif_reader exif_reader.cpp LABEL metadata DEPS metadata)
