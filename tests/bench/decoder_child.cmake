pkg_check_modules(BENCH_DECODER_MAGICK REQUIRED IMPORTED_TARGET Magick++)
quillon_bench(decoder_child decoder_child.cpp DEPS imaging dicompixels PkgConfig::BENCH_DECODER_MAGICK)
