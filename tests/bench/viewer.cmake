quillon_bench(viewer viewer.cpp DEPS tools)
