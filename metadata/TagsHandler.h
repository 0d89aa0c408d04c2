// The maker-note block of the record: the camera maker's directory copied into one self-contained
// little-endian block (entry count, 12-byte entries, then the out-of-line values at offsets that count
// from the block's first byte), with its entry table and readers by tag.
#pragma once

#include "metadata/TiffReader.h"

#include <cstdint>
#include <string>
#include <vector>

using TTagsEntry = TTIFFEntry;

class TTagsHandler
{
public:
    // Empty when there is no usable maker note; callers test the size before reading.
    std::vector<uint8_t> Block;

    // Re-reads the entry table from the block: the count at offset 0 and the entries that follow, as
    // far as the block holds them. An empty block gives no entries.
    void Update();
    const std::vector<TTIFFEntry>& Entries() const { return context_.Entries; }

    // The value readers over the block (absent tags give empty text and 0).
    std::string ReadText(uint16_t tag) const;
    int32_t ReadInteger(uint16_t tag) const;
    int32_t ReadIntegerAt(uint16_t tag, int index) const;

private:
    // The context's stream is re-pointed at the block before each read: the block may have moved.
    const TTIFFDirContext& Context() const;

    mutable TTIFFDirContext context_;
};

// Copies the maker-note directory of tag (37500) of the Exif directory into makerNote's block: only a
// note that begins with a directory of at most 256 entries; each kept entry's out-of-line value is
// moved into the block, and a big-endian note is turned into little-endian element by element. Entries
// with a value field of 0 or a value outside the stream are left out; an unknown type empties the block.
void ReadMakerNote(const TTIFFDirContext& exif, uint16_t tag, TTagsHandler& makerNote);
