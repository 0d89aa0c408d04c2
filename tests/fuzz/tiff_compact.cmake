quillon_fuzz(tiff_compact tiff_compact.cpp LABEL metadata DEPS metadata)
