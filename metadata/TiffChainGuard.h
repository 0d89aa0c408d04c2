// Where a chain of TIFF pages ends although its next offset is not 0. A damaged "next directory"
// offset leads into image data more often than anywhere else, and pixels read as directories claim
// thousands of entries and lead on at every step: a directory that lies in the image data of a page
// read before it, or whose first entry has no TIFF type, ends the chain.
#pragma once

#include "metadata/ByteReader.h"

#include <cstdint>
#include <map>

class TTiffChainGuard
{
public:
    // Whether the directory at stream position pos may follow the pages taken: it lies outside
    // their image data, and r holds its first entry, whose type is a TIFF type.
    bool MayFollow(const TByteReader& r, uint64_t pos) const;
    // Takes the page whose directory at stream position pos holds entries entries: the places of its
    // strips or tiles (offsets from base, the header's position) as r reads them.
    void Take(const TByteReader& r, uint64_t base, uint64_t pos, uint64_t entries);

private:
    void AddRange(uint64_t begin, uint64_t end);

    // Image data as stream ranges [begin, end), keyed by begin; ranges that meet are joined.
    std::map<uint64_t, uint64_t> data_;
    // The strip and tile places read, over all pages: more than this is not a picture, and the
    // guard keeps what it has.
    uint64_t placesLeft_ = uint64_t(1) << 20;
};
