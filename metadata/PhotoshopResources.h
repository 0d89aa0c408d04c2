// Photoshop image resource blocks, as an APP13 segment carries them: "Photoshop 3.0", NUL, then
// resources of signature, id, even-padded Pascal name, size and data padded to even.
#pragma once

#include "metadata/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr char PhotoshopId[] = "Photoshop 3.0";        // followed by one NUL in the segment
inline constexpr size_t PhotoshopHeader = sizeof PhotoshopId; // 14, NUL included
inline constexpr uint16_t IptcResource = 0x0404;
inline constexpr uint16_t IptcDigestResource = 0x0425;

// An APP13 payload that starts with the Photoshop header, its NUL included.
bool IsPhotoshopBlock(std::span<const uint8_t> payload);

struct TPhotoshopResource
{
    bool Is8Bim = false; // only "8BIM" resources carry IPTC and its digest
    uint16_t Id = 0;
    uint64_t DataPos = 0; // first data byte
    uint32_t Size = 0;    // data bytes, without the pad byte
    uint64_t End = 0;     // DataPos + Size + pad to even: where the next resource starts
};

// The resource header at pos. None when no known signature stands there ("8BIM", "PHUT", "AgHg",
// "DCSR", "MeSa") or its header runs past the end. The data is not checked against the end: the
// callers decide what a cut-off resource means.
std::optional<TPhotoshopResource> ReadPhotoshopResource(const TByteReader& r, uint64_t pos);
