#include "imaging/ExifThumbTurn.h"

#include "metadata/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t TagImageWidth = 0x0100;
constexpr uint16_t TagImageLength = 0x0101;
constexpr uint16_t TagThumbOffset = 0x0201; // JPEGInterchangeFormat
constexpr uint16_t TagThumbLength = 0x0202; // JPEGInterchangeFormatLength
constexpr uint64_t MaxSegmentLength = 0xFFFF;
constexpr uint8_t ExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// Where the Exif block and its thumbnail lie in the file, all offsets from the file's start.
struct TThumbPlace
{
    uint64_t Segment = 0; // the APP1 marker
    uint64_t Tiff = 0;    // the TIFF header inside it
    uint64_t SegmentEnd = 0;
    TByteOrder Order = TByteOrder::LittleEndian;
    uint64_t NextOfIfd0 = 0; // the next-directory pointer of IFD0 (links IFD1)
    uint64_t Ifd1 = 0;
    uint16_t Entries = 0;
    std::optional<uint64_t> OffsetField; // the value fields of the two thumbnail tags
    std::optional<uint64_t> LengthField;
    std::optional<uint64_t> WidthEntry; // image size entries of IFD1, swapped by a quarter turn
    std::optional<uint64_t> LengthEntry;
    uint32_t ThumbOffset = 0; // from the TIFF header
    uint32_t ThumbLength = 0;
};

// The first Exif APP1 before the scan.
std::optional<std::pair<uint64_t, uint64_t>> FindExifSegment(const TByteReader& file)
{
    if (file.U16BE(0) != 0xFFD8)
        return std::nullopt;
    uint64_t at = 2;
    for (;;) {
        const auto marker = file.U16BE(at);
        const auto length = file.U16BE(at + 2);
        if (!marker || !length || (*marker & 0xFF00) != 0xFF00 || *marker == 0xFFDA || *length < 2)
            return std::nullopt;
        const uint64_t end = at + 2 + *length;
        if (!file.InRange(at, end - at))
            return std::nullopt;
        if (*marker == 0xFFE1 && *length >= 2 + sizeof(ExifHeader) + 8 &&
            std::memcmp(file.Data() + at + 4, ExifHeader, sizeof(ExifHeader)) == 0)
            return std::pair{at, end};
        at = end;
    }
}

std::optional<TThumbPlace> FindThumbnail(std::span<const uint8_t> jpeg)
{
    const TByteReader file(jpeg);
    const auto segment = FindExifSegment(file);
    if (!segment)
        return std::nullopt;
    TThumbPlace place;
    place.Segment = segment->first;
    place.SegmentEnd = segment->second;
    place.Tiff = place.Segment + 4 + sizeof(ExifHeader);
    const TByteReader tiff(jpeg.subspan(place.Tiff, place.SegmentEnd - place.Tiff));
    const auto mark = tiff.U16BE(0);
    if (mark != 0x4949 && mark != 0x4D4D)
        return std::nullopt;
    place.Order = *mark == 0x4949 ? TByteOrder::LittleEndian : TByteOrder::BigEndian;
    const TByteReader block(tiff.Data(), tiff.Size(), place.Order);
    const auto ifd0 = block.U32(4);
    const auto count0 = ifd0 ? block.U16(*ifd0) : std::nullopt;
    if (!count0)
        return std::nullopt;
    place.NextOfIfd0 = uint64_t(*ifd0) + 2 + uint64_t(*count0) * 12;
    const auto ifd1 = block.U32(place.NextOfIfd0);
    if (!ifd1 || *ifd1 == 0 || *ifd1 == *ifd0)
        return std::nullopt;
    const auto count1 = block.U16(*ifd1);
    if (!count1 || !block.InRange(*ifd1 + 2, uint64_t(*count1) * 12))
        return std::nullopt;
    place.Ifd1 = *ifd1;
    place.Entries = *count1;
    for (uint64_t i = 0; i < *count1; ++i) {
        const uint64_t entry = *ifd1 + 2 + i * 12;
        const uint16_t tag = *block.U16(entry);
        const uint16_t type = *block.U16(entry + 2);
        const bool inlineNumber = (type == 3 || type == 4) && block.U32(entry + 4) == 1u;
        if (tag == TagThumbOffset && inlineNumber)
            place.OffsetField = entry + 8;
        else if (tag == TagThumbLength && inlineNumber)
            place.LengthField = entry + 8;
        else if (tag == TagImageWidth && inlineNumber)
            place.WidthEntry = entry;
        else if (tag == TagImageLength && inlineNumber)
            place.LengthEntry = entry;
    }
    const auto number = [&](std::optional<uint64_t> field) -> uint32_t {
        if (!field)
            return 0;
        // A SHORT sits in the field's first two bytes.
        return *block.U16(*field - 6) == 3 ? *block.U16(*field) : *block.U32(*field);
    };
    place.ThumbOffset = number(place.OffsetField);
    place.ThumbLength = number(place.LengthField);
    return place;
}

void PutU32(uint8_t* at, uint32_t value, TByteOrder order)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(order == TByteOrder::LittleEndian ? value >> (8 * i) : value >> (8 * (3 - i)));
}

void PutU16(uint8_t* at, uint16_t value, TByteOrder order)
{
    at[0] = uint8_t(order == TByteOrder::LittleEndian ? value : value >> 8);
    at[1] = uint8_t(order == TByteOrder::LittleEndian ? value >> 8 : value);
}

// Writes a number into a SHORT or LONG value field.
void PutNumber(std::vector<uint8_t>& file, uint64_t field, uint32_t value, TByteOrder order)
{
    const TByteReader reader(file.data(), file.size(), order);
    if (*reader.U16(field - 6) == 3)
        PutU16(file.data() + field, uint16_t(value), order);
    else
        PutU32(file.data() + field, value, order);
}

} // namespace

std::optional<std::vector<uint8_t>> TurnExifThumbnail(std::span<const uint8_t> jpeg, bool quarterTurn,
                                                      const TThumbTransform& transform)
{
    const std::optional<TThumbPlace> place = FindThumbnail(jpeg);
    if (!place)
        return std::nullopt;
    const uint64_t tiffSize = place->SegmentEnd - place->Tiff;
    std::vector<uint8_t> file(jpeg.begin(), jpeg.end());
    const auto leaveOut = [&] {
        // The chain ends at IFD0: no reader finds a thumbnail that would show the old orientation.
        PutU32(file.data() + place->Tiff + place->NextOfIfd0, 0, place->Order);
        return file;
    };
    const bool stored = place->OffsetField && place->LengthField && place->ThumbLength > 0 &&
                        uint64_t(place->ThumbOffset) + place->ThumbLength <= tiffSize;
    if (!stored)
        return leaveOut(); // an uncompressed or damaged thumbnail is not turned
    const auto turned = transform(jpeg.subspan(place->Tiff + place->ThumbOffset, place->ThumbLength));
    if (!turned || turned->empty())
        return leaveOut();

    const uint64_t oldEnd = uint64_t(place->ThumbOffset) + place->ThumbLength;
    uint64_t offset = place->ThumbOffset;
    uint64_t grow = 0;
    if (turned->size() > place->ThumbLength) {
        // Where the thumbnail closes the block the block grows by the difference; elsewhere the new
        // one goes after the block's end, the old bytes left where they are.
        if (oldEnd == tiffSize) {
            grow = turned->size() - place->ThumbLength;
        } else {
            offset = tiffSize;
            grow = turned->size();
        }
        if (place->SegmentEnd - place->Segment - 2 + grow > MaxSegmentLength)
            return leaveOut();
    }
    const uint64_t at = place->Tiff + offset;
    if (grow > 0) {
        const uint64_t insertAt = place->SegmentEnd;
        file.insert(file.begin() + std::ptrdiff_t(insertAt), grow, 0);
        PutU16(file.data() + place->Segment + 2, uint16_t(place->SegmentEnd - place->Segment - 2 + grow),
               TByteOrder::BigEndian);
    } else {
        // A smaller thumbnail leaves zeros where its old bytes ended.
        std::fill(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(place->Tiff + oldEnd), 0);
    }
    std::copy(turned->begin(), turned->end(), file.begin() + std::ptrdiff_t(at));
    PutNumber(file, place->Tiff + *place->OffsetField, uint32_t(offset), place->Order);
    PutNumber(file, place->Tiff + *place->LengthField, uint32_t(turned->size()), place->Order);
    if (quarterTurn && place->WidthEntry && place->LengthEntry)
        std::swap_ranges(file.begin() + std::ptrdiff_t(place->Tiff + *place->WidthEntry + 2),
                         file.begin() + std::ptrdiff_t(place->Tiff + *place->WidthEntry + 12),
                         file.begin() + std::ptrdiff_t(place->Tiff + *place->LengthEntry + 2));
    return file;
}
