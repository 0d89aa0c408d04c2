/*
 * Records the stream ranges that the strips and tiles of each taken page occupy, and tests a
 * next-directory position against them. Take pairs each offsets array with its byte-counts array
 * and adds each pair as a range. AddRange keeps the map's ranges disjoint, so MayFollow needs only
 * one lookup.
 */
#include "metadata/TiffChainGuard.h"

#include "metadata/TiffTypes.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint16_t TagStripOffsets = 273, TagStripByteCounts = 279;
constexpr uint16_t TagTileOffsets = 324, TagTileByteCounts = 325;

struct TArray
{
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint64_t At = 0; // stream position of the first element
};

std::optional<TArray> FindArray(const TByteReader& r, uint64_t base, uint64_t pos, uint64_t entries,
                                uint16_t tag)
{
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t at = pos + 2 + 12 * i;
        if (r.U16(at) != tag)
            continue;
        // An array of four bytes or fewer sits in the entry's field at at + 8, and a longer one at
        // base plus the offset stored there.
        TArray a{*r.U16(at + 2), *r.U32(at + 4), at + 8};
        if (a.Type != TiffShort && a.Type != TiffLong)
            return std::nullopt;
        if (uint64_t(a.Count) * TIFFTypeSize(a.Type) > 4)
            a.At = base + *r.U32(at + 8);
        return a;
    }
    return std::nullopt;
}

std::optional<uint64_t> Element(const TByteReader& r, const TArray& a, uint32_t k)
{
    if (a.Type == TiffShort) {
        const auto v = r.U16(a.At + 2ull * k);
        return v ? std::optional<uint64_t>(*v) : std::nullopt;
    }
    const auto v = r.U32(a.At + 4ull * k);
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
}

} // namespace

bool TTiffChainGuard::MayFollow(const TByteReader& r, uint64_t pos) const
{
    auto it = data_.upper_bound(pos);
    // The range before upper_bound is the last one starting at or before pos: with [100, 200)
    // stored, pos 150 is refused and pos 200 is not.
    if (it != data_.begin() && pos < std::prev(it)->second)
        return false;
    // The first entry's type comes after the two-byte count and the two-byte tag.
    const auto type = r.U16(pos + 2 + 2);
    return type && TIFFTypeSize(*type) != 0;
}

void TTiffChainGuard::Take(const TByteReader& r, uint64_t base, uint64_t pos, uint64_t entries)
{
    for (const auto& [offsetsTag, countsTag] :
         {std::pair{TagStripOffsets, TagStripByteCounts}, std::pair{TagTileOffsets, TagTileByteCounts}}) {
        const auto offsets = FindArray(r, base, pos, entries, offsetsTag);
        const auto counts = FindArray(r, base, pos, entries, countsTag);
        if (!offsets || !counts)
            continue;
        const uint32_t n = uint32_t(std::min<uint64_t>({offsets->Count, counts->Count, placesLeft_}));
        // Places are charged before they are read, so an array cut short still uses up its whole
        // share.
        placesLeft_ -= n;
        for (uint32_t k = 0; k < n; ++k) {
            const auto offset = Element(r, *offsets, k), count = Element(r, *counts, k);
            if (!offset || !count)
                break;
            AddRange(base + *offset, base + *offset + *count);
        }
    }
}

void TTiffChainGuard::AddRange(uint64_t begin, uint64_t end)
{
    if (begin >= end)
        return;
    // Join the ranges that overlap or meet [begin, end).
    auto it = data_.upper_bound(begin);
    // With [10, 20) and [30, 40) stored, adding [20, 30) starts at [10, 20), which meets begin,
    // then erases both ranges and stores [10, 40).
    if (it != data_.begin() && std::prev(it)->second >= begin)
        --it;
    while (it != data_.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = data_.erase(it);
    }
    data_.emplace(begin, end);
}
