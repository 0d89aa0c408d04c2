quillon_bench(catalog_start catalog_start.cpp DEPS core)
