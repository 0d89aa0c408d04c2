quillon_bench(histogram histogram.cpp DEPS imaging)
