quillon_bench(transitions transitions.cpp DEPS widgets)
