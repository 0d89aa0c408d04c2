quillon_bench(catalog catalog.cpp DEPS core)
