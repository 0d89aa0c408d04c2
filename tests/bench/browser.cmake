quillon_bench(browser browser.cpp DEPS ui)
