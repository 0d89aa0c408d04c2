// The field types of TIFF entries and the size of one value of each.
#pragma once

#include <cstdint>

enum TTiffType : uint16_t
{
    TiffByte = 1,
    TiffAscii = 2,
    TiffShort = 3,
    TiffLong = 4,
    TiffRational = 5,
    TiffSByte = 6,
    TiffUndefined = 7,
    TiffSShort = 8,
    TiffSLong = 9,
    TiffSRational = 10,
    TiffFloat = 11,
    TiffDouble = 12,
};

// Size of one value of a type; 0 for types above 12 (unknown), 1 for type 0.
constexpr uint32_t TIFFTypeSize(uint16_t type)
{
    constexpr uint32_t Sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? Sizes[type] : 0;
}

// Size of one value of an entry, the IFD type (13: the offset of a directory) counted as the LONG it
// is stored as; 0 for unknown types.
constexpr uint32_t TiffValueSize(uint16_t type)
{
    return type == 13 ? 4 : TIFFTypeSize(type);
}
