quillon_bench(selection selection.cpp DEPS mainwindow Qt6::Test)
