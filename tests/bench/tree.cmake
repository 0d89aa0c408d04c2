quillon_bench(tree tree.cpp DEPS ui Qt6::Test)
