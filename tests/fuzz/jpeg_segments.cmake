quillon_fuzz(jpeg_segments jpeg_segments.cpp LABEL metadata DEPS metadata)
