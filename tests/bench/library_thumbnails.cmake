pkg_check_modules(BENCH_MAGICK REQUIRED IMPORTED_TARGET Magick++)
quillon_bench(library_thumbnails library_thumbnails.cpp DEPS ui PkgConfig::BENCH_MAGICK)
