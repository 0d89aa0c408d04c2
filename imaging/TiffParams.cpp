#include "imaging/TiffParams.h"

#include "imaging/BasicFormatParams.h"
#include "imaging/ImageIOSource.h"
#include "imaging/TiffMetadata.h"
#include "metadata/IOParams.h"
#include "metadata/TiffChainGuard.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTree.h"
#include "metadata/TiffWalkBudget.h"

#include <algorithm>
#include <cstdarg>
#include <span>
#include <tiffio.h>

namespace {

using TTiffStream = TTiffFile::TStream;

tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* s = static_cast<TTiffStream*>(h);
    if (size <= 0)
        return 0;
    const size_t got = s->Source->ReadAt(s->Pos, buf, size_t(size));
    s->Pos += got;
    return tmsize_t(got);
}

tmsize_t StreamWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t StreamSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<TTiffStream*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->Pos;
    else if (whence == SEEK_END)
        base = s->Source->Size();
    s->Pos = base + off;
    return s->Pos;
}

int StreamClose(thandle_t)
{
    return 0;
}

toff_t StreamSize(thandle_t h)
{
    return static_cast<TTiffStream*>(h)->Source->Size();
}

int StreamMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void StreamUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages go nowhere: a bad file is reported by the result, not on the console.
int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TCodeMap
{
    uint16_t Tiff; // the TIFF tag's value
    int Panel;     // the number the information panel shows
};

// Compression (259) to the panel's numbering; anything else is 11, "unknown".
constexpr TCodeMap CompressionCodes[] = {
    {COMPRESSION_NONE, 0},      {COMPRESSION_CCITTRLE, 1}, {COMPRESSION_CCITTFAX3, 2},
    {COMPRESSION_CCITTFAX4, 4}, {COMPRESSION_LZW, 5},      {COMPRESSION_OJPEG, 6},
    {COMPRESSION_JPEG, 7},      {COMPRESSION_PACKBITS, 8}, {COMPRESSION_ADOBE_DEFLATE, 9},
    {COMPRESSION_DEFLATE, 10},
};
constexpr int UnknownCompression = 11;

// Photometric interpretation (262) to the panel's numbering; CIELab (8) is the panel's 7, and the
// interpretations it has no name for (ICC Lab, LogLuv, colour filter arrays) are -1.
constexpr TCodeMap PhotometricCodes[] = {
    {PHOTOMETRIC_MINISWHITE, 0}, {PHOTOMETRIC_MINISBLACK, 1}, {PHOTOMETRIC_RGB, 2},
    {PHOTOMETRIC_PALETTE, 3},    {PHOTOMETRIC_MASK, 4},       {PHOTOMETRIC_SEPARATED, 5},
    {PHOTOMETRIC_YCBCR, 6},      {PHOTOMETRIC_CIELAB, 7},
};

int PanelCode(std::span<const TCodeMap> table, uint16_t value, int other)
{
    for (const TCodeMap& row : table)
        if (row.Tiff == value)
            return row.Panel;
    return other;
}

void FillFormat(TBasicFormatParams& f, TIFF* tif)
{
    uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_RGB,
             planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        f.TIFF_PHOTOMETINTERPRET = PanelCode(PhotometricCodes, photometric, -1);
    f.BitsPerSample = bps;
    f.SamplesPerPixel = spp;
    f.TIFF_COMPRESSION = PanelCode(CompressionCodes, compression, UnknownCompression);
    if (compression == COMPRESSION_CCITTFAX3) {
        uint32_t options = 0;
        if (TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options) && (options & GROUP3OPT_2DENCODING))
            f.TIFF_COMPRESSION = 3;
    }
    f.TIFF_PLANARCONF = planar;
    float xres = 0, yres = 0, xpos = 0, ypos = 0;
    const bool haveRes =
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    if (TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos))
        f.TIFF_XPOS = RoundToEven(double(xpos) * (haveRes ? xres : 1));
    if (TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos))
        f.TIFF_YPOS = RoundToEven(double(ypos) * (haveRes ? yres : 1));
    uint16_t page = 0, pages = 0;
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages)) {
        f.TIFF_PAGENUMBER = page;
        f.TIFF_PAGECOUNT = pages;
    }
    if (compression == COMPRESSION_JPEG) {
        int quality = 0;
        if (TIFFGetField(tif, TIFFTAG_JPEGQUALITY, &quality))
            f.TIFF_JPEGQUALITY = quality;
    }
}

// Values larger than this are image data, not metadata the readers keep.
constexpr uint64_t MaxFetchedValue = 16u << 20;
constexpr int MaxFetchDepth = 8;
constexpr uint16_t TypeIfd = 13;
constexpr uint16_t PointerTags[] = {330, 34665, 34853, 40965};
constexpr uint16_t TagJpegOffset = 513, TagJpegLength = 514;

class TStructureFetch
{
public:
    TStructureFetch(TImageSource& source, uint64_t base, TByteOrder order)
        : source_(source), base_(base), order_(order), budget_(source.Size())
    {
    }

    void Chain(uint64_t first, int depth)
    {
        for (uint64_t at = first, index = 0; at != 0; ++index) {
            const uint64_t pos = base_ + at;
            if (index > 0 && (!source_.Fetch(pos, 2 + 12) || !chain_.MayFollow(View(), pos)))
                break;
            const uint64_t next = Directory(at, depth, depth == 0 && index < 2);
            chain_.Take(View(), base_, pos, View().U16(pos).value_or(0));
            at = next;
        }
    }

private:
    TByteReader View() const { return TByteReader(source_.Fetched(), order_); }

    // Fetches one directory and what its entries point at; the offset of the next one, 0 where the
    // walk ends.
    uint64_t Directory(uint64_t offset, int depth, bool withJpeg)
    {
        const uint64_t pos = base_ + offset;
        source_.Fetch(pos, 2);
        const auto count = View().U16(pos);
        if (!count || *count == 0)
            return 0;
        const auto fit = budget_.Enter(offset, pos + 2, *count);
        if (!fit)
            return 0;
        source_.Fetch(pos + 2, 12ull * *count + 4);
        std::optional<uint64_t> jpegOffset, jpegLength;
        for (uint32_t i = 0; i < *fit; ++i) {
            const TByteReader r = View();
            const uint64_t at = pos + 2 + 12ull * i;
            const auto tag = r.U16(at), type = r.U16(at + 2);
            const auto n = r.U32(at + 4), value = r.U32(at + 8);
            if (!value)
                break;
            const uint64_t size = uint64_t(*n) * (*type == TypeIfd ? 4 : TIFFTypeSize(*type));
            // A value past the budget is not fetched, and pointers in it are not followed.
            const bool fetched = size > 4 && size <= MaxFetchedValue && budget_.TakeValueBytes(size);
            if (fetched)
                source_.Fetch(base_ + *value, size);
            if (*tag == TagJpegOffset)
                jpegOffset = *value;
            if (*tag == TagJpegLength)
                jpegLength = *value;
            const bool pointer =
                std::find(std::begin(PointerTags), std::end(PointerTags), *tag) != std::end(PointerTags);
            if ((pointer || *type == TypeIfd) && depth < MaxFetchDepth &&
                (*type == TiffLong || *type == TypeIfd) && (size <= 4 || fetched))
                for (uint32_t k = 0; k < *n && 4ull * k < size; ++k) {
                    const auto sub = size <= 4 ? value : View().U32(base_ + *value + 4ull * k);
                    if (sub && *sub)
                        Chain(*sub, depth + 1);
                }
        }
        if (withJpeg && jpegOffset && jpegLength && *jpegLength <= MaxFetchedValue &&
            budget_.TakeValueBytes(*jpegLength))
            source_.Fetch(base_ + *jpegOffset, *jpegLength);
        const auto next = View().U32(pos + 2 + 12ull * *count);
        return next ? *next : 0;
    }

    TImageSource& source_;
    uint64_t base_;
    TByteOrder order_;
    TTiffWalkBudget budget_;
    TTiffChainGuard chain_;
};

} // namespace

std::span<const uint8_t> FetchTiffStructure(TImageSource& source, uint64_t headerPos)
{
    if (!source.Fetch(headerPos, 8))
        return {};
    TByteReader header(source.Fetched());
    if (header.Matches(headerPos, "MM"))
        header.SetOrder(TByteOrder::BigEndian);
    const auto first = header.U32(headerPos + 4);
    if (first)
        TStructureFetch(source, headerPos, header.Order()).Chain(*first, 0);
    // A maker note may keep data past its own byte count; what its offsets reach is known once the
    // note is read, and may lead further.
    for (int pass = 0; pass < 4; ++pass) {
        TTiffTree tree;
        TTiffTreeOptions options;
        options.ValueBudget = source.BytesRead();
        ReadTiffTree(TByteReader(source.Fetched()), headerPos, options, tree);
        const auto& note = tree.MakerNote;
        const uint64_t before = source.BytesRead();
        if (note.Dir < 0 || note.Reach.empty())
            break;
        source.Fetch(headerPos + note.Offset, note.Reach.size());
        if (source.BytesRead() == before)
            break;
    }
    const std::span<const uint8_t> view = source.Fetched();
    return headerPos <= view.size() ? view.subspan(size_t(headerPos)) : std::span<const uint8_t>();
}

TTiffFile::TTiffFile(TImageSource& source) : stream_{&source}
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    tif_.reset(TIFFClientOpenExt("tiff", "rm", &stream_, StreamRead, StreamWrite, StreamSeek, StreamClose,
                                 StreamSize, StreamMap, StreamUnmap, options));
    TIFFOpenOptionsFree(options);
}

TTiffFile::~TTiffFile() = default;

void TTiffFile::TCloser::operator()(TIFF* tif) const
{
    TIFFClose(tif);
}

bool TTiffFile::ReadParams(TIOParamsVals& rec, TBasicFormatParams& details)
{
    TIFF* tif = tif_.get();
    if (!tif)
        return false;
    const int index = std::max(0, rec.TIFF_IMAGEINDEX);
    // The open has read the first directory already; reading it again would cost as much as the open.
    if (TIFFCurrentDirectory(tif) != tdir_t(index) && !TIFFSetDirectory(tif, tdir_t(index)))
        return false;
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    rec.WIDTH = int(width);
    rec.HEIGHT = int(height);
    FillFormat(details, tif);

    // Only the directories and their values: a 300 MB scan is not read whole to show its metadata.
    // The page count is the metadata reader's, whose walk is bounded; libtiff's would follow a
    // damaged chain through the pixel data.
    if (!ReadTiffMetadata(FetchTiffStructure(*stream_.Source, 0), rec))
        return false;
    // The metadata reader may have taken another directory's size; the codec's is the image's.
    rec.WIDTH = int(width);
    rec.HEIGHT = int(height);
    width_ = width;
    height_ = height;
    return width != 0 && height != 0;
}

bool ReadTiffParams(TImageSource& source, TIOParamsVals& rec, TBasicFormatParams& details)
{
    return TTiffFile(source).ReadParams(rec, details);
}
