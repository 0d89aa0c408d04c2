quillon_fuzz(tiff_write tiff_write.cpp LABEL metadata DEPS metadata)
