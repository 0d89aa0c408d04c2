quillon_bench(rotate rotate.cpp DEPS imaging)
# The benchmark also times the turnkit command, as a file manager runs it.
add_dependencies(bench_rotate turnkit_command)
