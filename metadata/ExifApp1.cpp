#include "IOParams.h"
#include "JpegSegments.h"
#include "MarkerList.h"
#include "TiffWriter.h"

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
bool AppendThumbnailIfd(std::vector<uint8_t>& tiff, const std::vector<uint8_t>& jpeg)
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

} // namespace

std::vector<uint8_t> SaveExifToApp1(const TIOParamsVals& record, bool withThumbnail)
{
    std::vector<uint8_t> tiff = BuildExifTiffBlock(record);
    if (withThumbnail && !record.EXIF_BITMAP.Empty())
        AppendThumbnailIfd(tiff, record.EXIF_BITMAP.Data);
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

bool ReplaceJpegExifApp1(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TIOParamsVals& record, TJpegRewriteRec& rec)
{
    std::vector<uint8_t> payload = SaveExifToApp1(record, true);
    // A thumbnail that makes the block too large for one segment is left out rather than the edit.
    if (payload.size() > TMarkerList::MaxPayload)
        payload = SaveExifToApp1(record, false);
    return ReplaceJpegExifPayload(source, target, payload, rec);
}
