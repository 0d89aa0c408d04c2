quillon_bench(jpeg_rewrite jpeg_rewrite.cpp DEPS imaging)
