quillon_bench(tiff_params tiff_params.cpp DEPS imaging)
