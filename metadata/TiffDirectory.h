// Reading one TIFF directory: the field types, the 12-byte entries, the walk of the directory chain
// and the values of an entry, bounds-checked against the stream. Below the record: the field codec
// and the tree read through it, and ReadTiffStream fills the record with it.
//
// Every position is the stream position base + offset, checked against the real stream size with
// 64-bit sums (count x type size cannot wrap). A value that does not lie wholly inside the stream reads
// as absent.
#pragma once

#include "metadata/ByteReader.h"
#include "metadata/TiffTypes.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The header magics of TIFF structures: 42, and the Olympus raw headers "IIRO" and "IIRS" (0x4F52,
// 0x5352), which are TIFF directories in every other respect.
constexpr bool IsTiffMagic(uint16_t magic)
{
    return magic == 42 || magic == 0x4F52 || magic == 0x5352;
}

// Bytes to reverse per element when a value changes byte order: rationals are two LONGs, not one
// 8-byte number; 1 (nothing to swap) for bytes, text and unknown types.
uint32_t TIFFSwapUnit(uint16_t type);
// Turns a value of a type from one byte order to the other, element by element.
void ConvertOrder(std::vector<uint8_t>& bytes, uint16_t type, TByteOrder from, TByteOrder to);

// One 12-byte entry in host order. Value is the value field read as a 32-bit word in the stream's
// order (the offset for out-of-line values); Inline keeps the four bytes as the file has them.
struct TTIFFEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;
    std::array<uint8_t, 4> Inline{};

    // Count x type size, never wrapping.
    uint64_t Size() const { return uint64_t(Count) * TIFFTypeSize(Type); }
};

// The reader's context for one loaded directory.
struct TTIFFDirContext
{
    bool LittleEndian = true;
    TByteReader Stream;
    std::vector<TTIFFEntry> Entries;
    uint64_t Base = 0;          // stream position of the TIFF header; offsets count from here
    uint64_t EntryTablePos = 0; // stream position of the loaded entry table (in-place writers)
    // Set by LoadIfd when the entries stand in ascending tag order (as the format asks): FindTag then
    // searches by halves. Code that changes Entries itself leaves it false.
    bool SortedByTag = false;
    // With SortedByTag: bit (tag % 256) of every entry's tag, so that FindTag answers most questions
    // for absent tags (the readers ask for every field they know) without a search.
    std::bitset<256> TagBits;

    TByteOrder Order() const { return LittleEndian ? TByteOrder::LittleEndian : TByteOrder::BigEndian; }
};

// Walks the directory chain from firstOffset and loads the directory at chainIndex into the
// context's entry table. walked receives the number of directories in the chain. The walk stops at
// an empty directory, an offset inside the header or outside the stream, an offset seen before, a
// directory that cannot follow the one before (TTiffChainGuard) and where the directories hold more
// entries than the stream has room for (TTiffWalkBudget). An entry table that runs past the end of
// the stream keeps the entries that fit.
bool LoadIfd(int chainIndex, uint64_t firstOffset, TTIFFDirContext& context, int& walked);

// Index of the entry with the tag, -1 when absent.
int FindTag(uint16_t tag, const TTIFFDirContext& context);
// The entry with the tag, null when absent.
const TTIFFEntry* FindEntry(const TTIFFDirContext& context, uint16_t tag);
// The bytes of an entry's value: the value field when count x size fits in it, else size bytes at
// base + offset. None for an unknown type or a value that does not lie wholly inside the stream.
std::optional<std::span<const uint8_t>> ValueBytes(const TTIFFDirContext& context, const TTIFFEntry& entry);

int32_t ReadTagInteger(const TTIFFDirContext& context, uint16_t tag, int32_t defaultValue);
int32_t ReadTagIntegerAt(const TTIFFDirContext& context, uint16_t tag, int index);
double ReadTagRational(const TTIFFDirContext& context, uint16_t tag);
double ReadTagRationalAt(const TTIFFDirContext& context, uint16_t tag, int index);
std::vector<int32_t> ReadTagIntegerArray(const TTIFFDirContext& context, uint16_t tag);
std::string ReadTagBytes(const TTIFFDirContext& context, uint16_t tag);
std::string ReadTagAscii(const TTIFFDirContext& context, uint16_t tag);
std::string ReadTagInlineBytes(const TTIFFDirContext& context, uint16_t tag);
std::u16string ReadTagWideText(const TTIFFDirContext& context, uint16_t tag);

// "2.2.0.0" from the bytes 2, 2, 0, 0 and back.
std::string BytesToDotted(std::string_view bytes);
std::string DottedToBytes(std::string_view text);

// The directories whose tags the record keeps.
enum class TTiffDir
{
    Ifd0,
    Exif,
    Gps,
    Interop,
};
