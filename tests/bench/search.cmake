quillon_bench(search search.cpp DEPS tools)
target_include_directories(bench_search PRIVATE ${CMAKE_SOURCE_DIR}/tests/bench)
