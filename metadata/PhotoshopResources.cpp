/*
 * Tests the Photoshop APP13 header and parses one resource header at a time; a caller walks the
 * resources by starting each read at the previous result's End.
 */
#include "metadata/PhotoshopResources.h"

#include <cstring>

bool IsPhotoshopBlock(std::span<const uint8_t> payload)
{
    return payload.size() >= PhotoshopHeader &&
           std::memcmp(payload.data(), PhotoshopId, PhotoshopHeader) == 0;
}

std::optional<TPhotoshopResource> ReadPhotoshopResource(const TByteReader& r, uint64_t pos)
{
    if (!(r.Matches(pos, "8BIM") || r.Matches(pos, "PHUT") || r.Matches(pos, "AgHg") ||
          r.Matches(pos, "DCSR") || r.Matches(pos, "MeSa")))
        return std::nullopt;
    const auto id = r.U16BE(pos + 4);
    const auto nameLength = r.U8(pos + 6);
    if (!id || !nameLength)
        return std::nullopt;
    // The Pascal name is a length byte plus its characters, padded to even: length 0 gives 2
    // bytes, so the size sits at pos+8; length 3 gives 4 bytes, pos+10.
    const uint64_t sizePos = pos + 6 + ((1 + uint64_t(*nameLength) + 1) & ~uint64_t(1));
    const auto size = r.U32BE(sizePos);
    if (!size)
        return std::nullopt;
    TPhotoshopResource res;
    res.Is8Bim = r.Matches(pos, "8BIM");
    res.Id = *id;
    res.DataPos = sizePos + 4;
    res.Size = *size;
    // Odd sizes get one pad byte: Size 5 gives End = DataPos+6.
    res.End = res.DataPos + *size + (*size & 1);
    return res;
}
