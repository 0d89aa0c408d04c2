// The maker-note block of the record: the camera maker's directory copied into one self-contained
// little-endian block (entry count, 12-byte entries, then the out-of-line values at offsets that count
// from the block's first byte), with its entry table.
#pragma once

#include <cstdint>
#include <vector>

struct TTagsEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0; // the value field: inline value or offset into the block
};

class TTagsHandler
{
public:
    // Empty when there is no usable maker note; callers test the size before reading.
    std::vector<uint8_t> Block;

    // Re-reads the entry table from the block: the count at offset 0 and the entries that follow, as
    // far as the block holds them. An empty block gives no entries.
    void Update();
    const std::vector<TTagsEntry>& Entries() const { return entries_; }

private:
    std::vector<TTagsEntry> entries_;
};
