#include "imaging/JpegMetaReader.h"

#include "imaging/BasicFormatParams.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegScan.h"
#include "imaging/TiffParams.h"
#include "metadata/ByteReader.h"
#include "metadata/ExifFields.h"
#include "metadata/ExifSegments.h"
#include "metadata/IOParams.h"
#include "metadata/MarkerList.h"
#include "metadata/TiffReader.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr std::string_view XmpNamespace = "http://ns.adobe.com/xap/1.0/";
constexpr size_t SoiSearch = 150;
constexpr int MaxThumbnailSide = 400;
constexpr size_t TiffHeaderSearch = 131072;
constexpr size_t TiffHeaderPiece = 4096;

// First position of FF D8 FF among the first 150 positions from the stream start.
std::optional<uint64_t> FindSoi(TImageSource& source)
{
    uint8_t head[SoiSearch + 2];
    const size_t got = source.ReadAt(0, head, sizeof head);
    for (size_t i = 0; i < SoiSearch && i + 3 <= got; ++i)
        if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF)
            return i;
    return std::nullopt;
}

// The size of a JPEG held in memory, from its header only.
bool JpegSize(std::span<const uint8_t> jpeg, int& width, int& height)
{
    auto source = TImageSource::FromMemory(jpeg);
    TJpegHeader header;
    if (!JpegScanHeader(*source, 0, header))
        return false;
    width = header.Width;
    height = header.Height;
    return width > 0 && height > 0;
}

bool FitsThumbnail(std::span<const uint8_t> jpeg, int* width = nullptr)
{
    int w = 0, h = 0;
    if (jpeg.empty() || !JpegSize(jpeg, w, h) || w > MaxThumbnailSide || h > MaxThumbnailSide)
        return false;
    if (width)
        *width = w;
    return true;
}

// The JFIF density in dots per inch. A file without JFIF segment (whose density libjpeg reports as 1
// without unit) or with a density without unit (only an aspect ratio) states no resolution: 0, so
// that an Exif block made for it says the usual 72 dots per inch rather than 1 (test
// RequiredResolutionTagsFollowTheJfifUnit).
void SetDpiFromJfif(TIOParamsVals& rec, const TJpegHeader& h)
{
    const double perInch = !h.SawJfif ? 0.0 : h.DensityUnit == 1 ? 1.0 : h.DensityUnit == 2 ? 2.54 : 0.0;
    rec.SetDpiX(RoundToEven(h.XDensity * perInch));
    rec.SetDpiY(RoundToEven(h.YDensity * perInch));
}

void FillFormat(TBasicFormatParams& f, const TJpegHeader& h)
{
    f.BitsPerSample = h.BitsPerSample;
    f.SamplesPerPixel = h.Components;
    f.JPEG_COLORSPACE = h.ColorSpace;
    f.JPEG_PROGRESSIVE = h.Progressive;
    f.JPEG_OPTIMALHUFFMAN = h.OptimalHuffman;
    f.JPEG_QUALITY = h.Quality;
    f.JPEG_ORIGINALWIDTH = h.Width;
    f.JPEG_ORIGINALHEIGHT = h.Height;
    f.JPEG_SCALE = h.Scale == 8 ? 4 : h.Scale == 4 ? 3 : h.Scale == 2 ? 2 : 1;
}

// LoadExifFromApp1; without keepForSave the record gets neither the tree nor the values read.
bool LoadExifBlock(std::span<const uint8_t> payload, TIOParamsVals& record, bool keepForSave);

// Exif step of the marker walk: the first APP1 that loads as Exif wins. False when there is none.
bool TakeExif(TIOParamsVals& rec, const TJpegHeader& header)
{
    const TMarkerList& markers = rec.JPEG_MARKERLIST;
    for (int i = 0; i < markers.Count(); ++i) {
        if (markers.GetType(i) != 0xE1)
            continue;
        // A block split over several segments is read whole: its later values lie past the first.
        std::span<const uint8_t> payload = markers.GetPayload(i);
        std::vector<uint8_t> joined;
        if (IsExifApp1(payload.data(), payload.size()) && ExifContinuationCount(markers, i) > 0) {
            joined = JoinedExifPayload(markers, i);
            payload = joined;
        }
        if (!LoadExifBlock(payload, rec, false))
            continue;
        if (rec.EXIF_XRESOLUTION == 0.0 && rec.EXIF_YRESOLUTION == 0.0) {
            // An Exif block without resolution would leave DPI 0; the JFIF density still says what
            // the file declares (see test ExifWithoutResolutionKeepsJfifDpi).
            SetDpiFromJfif(rec, header);
        } else {
            if (rec.DPIX == 1 && rec.DPIY == 1) {
                // The Exif reader already converted centimetres to inches; converting again would
                // turn 72 dots per centimetre into 465 dpi (test
                // ExifCentimetreResolutionIsNotConvertedTwice).
                rec.DPIX = RoundToEven(rec.EXIF_XRESOLUTION);
                rec.DPIY = RoundToEven(rec.EXIF_YRESOLUTION);
            }
            rec.SetDpiX(rec.DPIX);
            rec.SetDpiY(rec.DPIY);
        }
        // What only a save needs is built from this segment when a save asks for it.
        rec.SetExifBlockPending(ExifBlockRereader());
        return true;
    }
    return false;
}

void TakeXmp(TIOParamsVals& rec)
{
    const TMarkerList& markers = rec.JPEG_MARKERLIST;
    for (int i = 0; i < markers.Count(); ++i) {
        if (markers.GetType(i) == 0xE1 && FindXmpPacket(markers.GetPayload(i))) {
            LoadXmpFromApp1(markers.GetPayload(i), rec);
            return;
        }
    }
}

// Offset and length of a directory's JPEG image: JPEGInterchangeFormat (513/514), or a single
// strip of a JPEG-compressed directory (259 = 6 or 7; 273/279), as raw files store previews.
std::span<const uint8_t> DirectoryJpeg(std::span<const uint8_t> tiff, TByteReader& r, uint64_t ifd)
{
    const auto count = r.U16(ifd);
    if (!count)
        return {};
    uint64_t jif = 0, jifLength = 0, strip = 0, stripLength = 0, compression = 0;
    int strips = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t e = ifd + 2 + 12ull * i;
        const auto tag = r.U16(e), type = r.U16(e + 2);
        const auto n = r.U32(e + 4);
        if (!tag || !type || !n)
            break;
        // A single SHORT sits in the first two bytes of the value field in either byte order.
        const uint64_t value = *type == 3 ? r.U16(e + 8).value_or(0) : r.U32(e + 8).value_or(0);
        switch (*tag) {
        case 259:
            compression = value;
            break;
        case 273:
            strip = value;
            strips = int(std::min<uint32_t>(*n, 2));
            break;
        case 279:
            stripLength = value;
            break;
        case 513:
            jif = value;
            break;
        case 514:
            jifLength = value;
            break;
        default:
            break;
        }
    }
    uint64_t off = 0, length = 0;
    if (jif > 0 && jifLength > 0) {
        off = jif, length = jifLength;
    } else if ((compression == 6 || compression == 7) && strips == 1 && stripLength > 0) {
        off = strip, length = stripLength;
    }
    if (length == 0 || !r.InRange(off, length))
        return {};
    return tiff.subspan(size_t(off), size_t(length));
}

void PickRawThumbnail(std::span<const uint8_t> tiff, TIOParamsVals& rec)
{
    const std::span<const uint8_t> first = TiffDirectoryJpeg(tiff, 0);
    const std::span<const uint8_t> second = TiffDirectoryJpeg(tiff, 1);
    int firstWidth = 0, secondWidth = 0;
    const bool haveFirst = FitsThumbnail(first, &firstWidth);
    const bool haveSecond = FitsThumbnail(second, &secondWidth);
    if (haveFirst && (!haveSecond || firstWidth < secondWidth))
        rec.EXIF_BITMAP.Data.assign(first.begin(), first.end());
    else if (haveSecond && (!haveFirst || secondWidth < firstWidth))
        rec.EXIF_BITMAP.Data.assign(second.begin(), second.end());
    else if (haveFirst)
        rec.EXIF_BITMAP.Data.assign(first.begin(), first.end()); // same width: the first one
}

} // namespace

std::span<const uint8_t> TiffDirectoryJpeg(std::span<const uint8_t> tiff, int directoryIndex)
{
    TByteReader r(tiff);
    if (r.Matches(0, "MM"))
        r.SetOrder(TByteOrder::BigEndian);
    else if (!r.Matches(0, "II"))
        return {};
    auto ifd = r.U32(4);
    std::set<uint64_t> visited;
    for (int i = 0; ifd && *ifd != 0 && i <= directoryIndex; ++i) {
        if (!visited.insert(*ifd).second)
            return {};
        if (i == directoryIndex)
            return DirectoryJpeg(tiff, r, *ifd);
        const auto count = r.U16(*ifd);
        if (!count)
            return {};
        ifd = r.U32(*ifd + 2 + 12ull * *count);
    }
    return {};
}

bool LoadExifFromApp1(std::span<const uint8_t> payload, TIOParamsVals& record)
{
    return LoadExifBlock(payload, record, true);
}

namespace {

bool LoadExifBlock(std::span<const uint8_t> payload, TIOParamsVals& record, bool keepForSave)
{
    if (!IsExifApp1(payload.data(), payload.size()))
        return false;
    const std::span<const uint8_t> tiff = payload.subspan(6);
    TIOParamsVals temp;
    record.EXIF_BITMAP.Clear();
    // A malformed block gives what was read before the fault; the APP1 still counts as the Exif block.
    ReadTiffMetadata(tiff, temp, keepForSave);
    CopyExifFields(std::move(temp), record);
    record.EXIF_HASEXIF = true;
    // Only the compressed bytes are kept; they are decoded (and turned) when the thumbnail is shown,
    // so a save writes back the file's own thumbnail.
    const std::span<const uint8_t> thumbnail = TiffDirectoryJpeg(tiff, 1);
    if (FitsThumbnail(thumbnail))
        record.EXIF_BITMAP.Data.assign(thumbnail.begin(), thumbnail.end());
    return true;
}

} // namespace

std::optional<size_t> FindXmpPacket(std::span<const uint8_t> payload)
{
    if (payload.size() < 30)
        return std::nullopt;
    if (std::memcmp(payload.data(), XmpNamespace.data(), 24) != 0)
        return std::nullopt;
    const auto nul = std::find(payload.begin(), payload.end(), uint8_t(0));
    if (nul == payload.end())
        return std::nullopt;
    return size_t(nul - payload.begin()) + 1;
}

bool LoadXmpFromApp1(std::span<const uint8_t> payload, TIOParamsVals& record)
{
    const auto start = FindXmpPacket(payload);
    if (!start)
        return false;
    record.XMP_INFO.assign(reinterpret_cast<const char*>(payload.data()) + *start, payload.size() - *start);
    return true;
}

int64_t FindTiffHeader(TImageSource& source, uint64_t start)
{
    // In pieces, stopping at the first header (most raw files have it within their first bytes); each
    // piece repeats the last 7 bytes of the one before, so a header across the seam is found.
    uint8_t piece[TiffHeaderPiece];
    for (uint64_t from = 0; from + 8 <= TiffHeaderSearch;) {
        const size_t got = source.ReadAt(start + from, piece,
                                         size_t(std::min<uint64_t>(sizeof piece, TiffHeaderSearch - from)));
        for (size_t i = 0; i + 8 <= got; ++i) {
            const uint8_t* p = piece + i;
            const bool ii = p[0] == 'I' && p[1] == 'I', mm = p[0] == 'M' && p[1] == 'M';
            if (!ii && !mm)
                continue;
            const TByteReader r(p, 8, ii ? TByteOrder::LittleEndian : TByteOrder::BigEndian);
            const uint16_t magic = *r.U16(2);
            const int32_t offset = *r.S32(4);
            if (offset >= 0 && uint64_t(offset) < source.Size() && IsTiffMagic(magic))
                return int64_t(start + from + i);
        }
        if (got < sizeof piece)
            break;
        from += sizeof piece - 7;
    }
    return -1;
}

bool LoadExifFromRawStream(TImageSource& source, uint64_t headerPos, TIOParamsVals& record)
{
    record.EXIF_BITMAP.Clear();
    // The directories, their values and the thumbnails only, not the raw image data.
    const std::span<const uint8_t> tiff = FetchTiffStructure(source, headerPos);
    if (tiff.empty())
        return true;
    TIOParamsVals temp;
    ReadTiffMetadata(tiff, temp);
    CopyExifFields(std::move(temp), record);
    record.EXIF_HASEXIF = true;
    PickRawThumbnail(tiff, record);
    return true;
}

bool ReadJpegWith(TImageSource& source, const TJpegHeaderParse& parse, TIOParamsVals& rec,
                  TBasicFormatParams& details, bool* exif)
{
    if (exif)
        *exif = false;
    rec.JPEG_WARNINGTOT = 0;
    rec.JPEG_WARNINGCODE = 0;
    const std::optional<uint64_t> start = FindSoi(source);
    if (!start)
        return false;

    TJpegHeader header;
    const bool ok = parse(*start, header);
    rec.JPEG_WARNINGTOT = header.WarningCount;
    rec.JPEG_WARNINGCODE = header.LastWarning;
    if (!ok)
        return false;
    rec.WIDTH = header.Width;
    rec.HEIGHT = header.Height;
    FillFormat(details, header);
    SetDpiFromJfif(rec, header);

    rec.JPEG_MARKERLIST.Clear();
    bool firstApp0 = true;
    for (TJpegSegment& s : header.Segments) {
        if (s.Type == 0xE0 && firstApp0) {
            firstApp0 = false; // the writer makes its own JFIF segment
            continue;
        }
        rec.JPEG_MARKERLIST.Add(s.Type, std::move(s.Payload));
    }

    rec.IPTC_INFO.LoadFromApp13Markers(rec.JPEG_MARKERLIST);
    const bool tookExif = TakeExif(rec, header);
    TakeXmp(rec);
    // What a save compares the fields with: the values as this read leaves them, the JFIF density
    // included. With an Exif block the record works them out when first asked.
    if (!tookExif)
        rec.SetExifReadValues(ExifFieldValues(rec));
    if (exif)
        *exif = tookExif;
    return true;
}

bool ReadJpegParams(TImageSource& source, TIOParamsVals& rec, TBasicFormatParams& details)
{
    return ReadJpegWith(
        source, [&](uint64_t start, TJpegHeader& header) { return JpegScanHeader(source, start, header); },
        rec, details);
}
