# exiv2 is the yardstick only: nothing outside this benchmark links it.
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
quillon_bench(read_params read_params.cpp DEPS imaging PkgConfig::EXIV2)
add_dependencies(bench_read_params metadump)
