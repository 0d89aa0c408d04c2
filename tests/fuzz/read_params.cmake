quillon_fuzz(read_params read_params.cpp LABEL imaging DEPS imaging)
