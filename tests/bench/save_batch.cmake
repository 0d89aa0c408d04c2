quillon_bench(save_batch save_batch.cpp DEPS mainwindow)
