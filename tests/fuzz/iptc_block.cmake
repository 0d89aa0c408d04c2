quillon_fuzz(iptc_block iptc_block.cpp LABEL metadata DEPS metadata)
