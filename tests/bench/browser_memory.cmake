quillon_bench(browser_memory browser_memory.cpp DEPS ui)
