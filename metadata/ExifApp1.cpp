#include "metadata/IOParams.h"
#include "metadata/JpegSegments.h"
#include "metadata/MarkerList.h"
#include "metadata/TiffWriter.h"

#include <algorithm>
#include <iterator>

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, uint16_t(v));
    PutU16(out, uint16_t(v >> 16));
}

void PutEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    PutU16(out, tag);
    PutU16(out, type);
    PutU32(out, count);
    PutU32(out, value);
}

// Links a second directory holding the thumbnail JPEG behind the first directory of a little-endian
// TIFF block: Compression 6 with JPEGInterchangeFormat and its length, which is where Exif readers
// look for the thumbnail.
bool AppendThumbnailIfd(std::vector<uint8_t>& tiff, std::span<const uint8_t> jpeg)
{
    const TByteReader r(tiff);
    const auto ifd0 = r.U32(4);
    const auto count = ifd0 ? r.U16(*ifd0) : std::nullopt;
    if (!count)
        return false;
    const uint64_t nextSlot = *ifd0 + 2 + 12ull * *count;
    if (!r.InRange(nextSlot, 4) || *r.U32(nextSlot) != 0)
        return false;
    if (tiff.size() % 2)
        tiff.push_back(0);
    constexpr uint16_t entries = 6;
    const uint32_t ifd1 = uint32_t(tiff.size());
    const uint32_t values = ifd1 + 2 + 12 * entries + 4; // the two resolutions
    const uint32_t data = values + 16;
    PutU16(tiff, entries);
    PutEntry(tiff, 259, 3, 1, 6);          // Compression: JPEG (old-style), as Exif has it
    PutEntry(tiff, 282, 5, 1, values);     // XResolution
    PutEntry(tiff, 283, 5, 1, values + 8); // YResolution
    PutEntry(tiff, 296, 3, 1, 2);          // ResolutionUnit: inch
    PutEntry(tiff, 513, 4, 1, data);       // JPEGInterchangeFormat
    PutEntry(tiff, 514, 4, 1, uint32_t(jpeg.size()));
    PutU32(tiff, 0);
    for (int k = 0; k < 2; ++k) {
        PutU32(tiff, 72);
        PutU32(tiff, 1);
    }
    tiff.insert(tiff.end(), jpeg.begin(), jpeg.end());
    for (int k = 0; k < 4; ++k)
        tiff[nextSlot + k] = uint8_t(ifd1 >> (8 * k));
    return true;
}

// The JPEG bytes of the thumbnail directory (IFD1) of an Exif APP1 payload; empty when there is none.
std::span<const uint8_t> StoredThumbnail(std::span<const uint8_t> app1)
{
    if (!IsExifApp1(app1.data(), app1.size()))
        return {};
    const std::span<const uint8_t> tiff = app1.subspan(6);
    TByteReader r(tiff);
    if (r.Matches(0, "MM"))
        r.SetOrder(TByteOrder::BigEndian);
    else if (!r.Matches(0, "II"))
        return {};
    const auto ifd0 = r.U32(4);
    const auto count0 = ifd0 ? r.U16(*ifd0) : std::nullopt;
    const auto ifd1 = count0 ? r.U32(*ifd0 + 2 + 12ull * *count0) : std::nullopt;
    const auto count1 = ifd1 && *ifd1 != 0 && *ifd1 != *ifd0 ? r.U16(*ifd1) : std::nullopt;
    if (!count1)
        return {};
    uint64_t offset = 0, length = 0;
    for (uint32_t i = 0; i < *count1; ++i) {
        const uint64_t e = *ifd1 + 2 + 12ull * i;
        const auto tag = r.U16(e), type = r.U16(e + 2);
        if (!tag || !type)
            return {};
        // A SHORT value stands in the first two bytes of the field in either byte order.
        const std::optional<uint32_t> value =
            *type == 3 ? std::optional<uint32_t>(r.U16(e + 8).value_or(0)) : r.U32(e + 8);
        if (*tag == 513 && value)
            offset = *value;
        else if (*tag == 514 && value)
            length = *value;
    }
    const auto bytes = length > 0 ? r.Bytes(offset, length) : std::nullopt;
    return bytes ? *bytes : std::span<const uint8_t>();
}

// The first Exif APP1 before the scan.
std::span<const uint8_t> SourceExifApp1(std::span<const uint8_t> jpeg)
{
    const TByteReader r(jpeg);
    uint64_t pos = 2;
    while (r.Matches(pos, "\xFF")) {
        if (r.U8(pos + 1) == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        const auto marker = r.U8(pos + 1);
        const auto length = r.U16BE(pos + 2);
        if (!marker || !length || *length < 2 || *marker == 0xDA || !r.InRange(pos + 2, *length))
            return {};
        const auto payload = *r.Bytes(pos + 4, *length - 2u);
        if (*marker == 0xE1 && IsExifApp1(payload.data(), payload.size()))
            return payload;
        pos += 2 + *length;
    }
    return {};
}

} // namespace

namespace {

std::vector<uint8_t> BuildPayload(std::vector<uint8_t> tiff, std::span<const uint8_t> thumbnail)
{
    if (!thumbnail.empty())
        AppendThumbnailIfd(tiff, thumbnail);
    static constexpr uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> payload(sizeof header + tiff.size());
    std::copy(std::begin(header), std::end(header), payload.begin());
    std::copy(tiff.begin(), tiff.end(), payload.begin() + sizeof header);
    return payload;
}

} // namespace

std::vector<uint8_t> SaveExifToApp1(const TIOParamsVals& record, bool withThumbnail)
{
    return BuildPayload(BuildExifTiffBlock(record), withThumbnail
                                                        ? std::span<const uint8_t>(record.EXIF_BITMAP.Data)
                                                        : std::span<const uint8_t>());
}

TExifApp1Parts ExifApp1Parts(const TIOParamsVals& record)
{
    return {BuildExifTiffBlock(record), record.EXIF_BITMAP.Data};
}

bool ReplaceJpegExifApp1(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TIOParamsVals& record, TJpegRewriteRec& rec)
{
    return ReplaceJpegExifApp1(source, target, ExifApp1Parts(record), rec);
}

bool ReplaceJpegExifApp1(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TExifApp1Parts& parts, TJpegRewriteRec& rec)
{
    // The reader keeps only thumbnails it would show (up to 400 x 400 pixels); a larger one of the
    // file is not the record's to drop, so it goes back as the file has it.
    std::span<const uint8_t> thumbnail = parts.Thumbnail;
    if (thumbnail.empty())
        thumbnail = StoredThumbnail(SourceExifApp1(source));
    std::vector<uint8_t> payload = BuildPayload(parts.TiffBlock, thumbnail);
    // A thumbnail that makes the block too large for one segment is left out rather than the edit.
    if (payload.size() > TMarkerList::MaxPayload)
        payload = BuildPayload(parts.TiffBlock, {});
    return ReplaceJpegExifPayload(source, target, payload, rec);
}
