#include "imaging/TiffParams.h"

#include "imaging/BasicFormatParams.h"
#include "imaging/ImageIOSource.h"
#include "imaging/TiffMetadata.h"
#include "imaging/TiffPlainDirectory.h"
#include "metadata/IOParams.h"
#include "metadata/TiffChainGuard.h"
#include "metadata/TiffPointerTags.h"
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

void FillFormat(TBasicFormatParams& f, const TTiffImageFacts& facts)
{
    if (facts.Photometric)
        f.TIFF_PHOTOMETINTERPRET = PanelCode(PhotometricCodes, *facts.Photometric, -1);
    f.BitsPerSample = facts.BitsPerSample;
    f.SamplesPerPixel = facts.SamplesPerPixel;
    f.TIFF_COMPRESSION = PanelCode(CompressionCodes, facts.Compression, UnknownCompression);
    if (facts.Compression == COMPRESSION_CCITTFAX3 && facts.Group3TwoDimensional)
        f.TIFF_COMPRESSION = 3;
    f.TIFF_PLANARCONF = facts.Planar;
    const bool haveRes = facts.XResolution && facts.YResolution;
    if (facts.XPosition)
        f.TIFF_XPOS = RoundToEven(double(*facts.XPosition) * (haveRes ? *facts.XResolution : 1));
    if (facts.YPosition)
        f.TIFF_YPOS = RoundToEven(double(*facts.YPosition) * (haveRes ? *facts.YResolution : 1));
    if (facts.Page) {
        f.TIFF_PAGENUMBER = facts.Page->first;
        f.TIFF_PAGECOUNT = facts.Page->second;
    }
    if (facts.JpegQuality)
        f.TIFF_JPEGQUALITY = *facts.JpegQuality;
}

// The facts of libtiff's current directory.
TTiffImageFacts LibtiffFacts(TIFF* tif)
{
    TTiffImageFacts facts;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &facts.Width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &facts.Height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &facts.BitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &facts.SamplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &facts.Compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &facts.Planar);
    uint16_t photometric = PHOTOMETRIC_RGB;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        facts.Photometric = photometric;
    if (facts.Compression == COMPRESSION_CCITTFAX3) {
        uint32_t options = 0;
        facts.Group3TwoDimensional =
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options) && (options & GROUP3OPT_2DENCODING);
    }
    const auto getFloat = [tif](uint32_t tag, std::optional<float>& out) {
        float value = 0;
        if (TIFFGetField(tif, tag, &value))
            out = value;
    };
    getFloat(TIFFTAG_XRESOLUTION, facts.XResolution);
    getFloat(TIFFTAG_YRESOLUTION, facts.YResolution);
    getFloat(TIFFTAG_XPOSITION, facts.XPosition);
    getFloat(TIFFTAG_YPOSITION, facts.YPosition);
    uint16_t page = 0, pages = 0;
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages))
        facts.Page = {page, pages};
    if (facts.Compression == COMPRESSION_JPEG) {
        int quality = 0;
        if (TIFFGetField(tif, TIFFTAG_JPEGQUALITY, &quality))
            facts.JpegQuality = quality;
    }
    return facts;
}

// The facts of the image directory into record and details, then the metadata from the directories
// and their values only: a 300 MB scan is not read whole to show its metadata. The page count is the
// metadata reader's, whose walk is bounded; libtiff's would follow a damaged chain through the pixel
// data. False when the metadata reader fails or the image has no size.
bool ReadWithFacts(TImageSource& source, const TTiffImageFacts& facts, TIOParamsVals& rec,
                   TBasicFormatParams& details)
{
    rec.WIDTH = int(facts.Width);
    rec.HEIGHT = int(facts.Height);
    FillFormat(details, facts);
    if (!ReadTiffMetadata(FetchTiffStructure(source, 0), rec))
        return false;
    // The metadata reader may have taken another directory's size; the codec's is the image's.
    rec.WIDTH = int(facts.Width);
    rec.HEIGHT = int(facts.Height);
    return facts.Width != 0 && facts.Height != 0;
}

// Values larger than this are image data, not metadata the readers keep.
constexpr uint64_t MaxFetchedValue = 16u << 20;
constexpr int MaxFetchDepth = 8;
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
            const uint64_t size = uint64_t(*n) * TiffValueSize(*type);
            // A value past the budget is not fetched, and pointers in it are not followed.
            const bool fetched = size > 4 && size <= MaxFetchedValue && budget_.TakeValueBytes(size);
            if (fetched)
                source_.Fetch(base_ + *value, size);
            if (*tag == TagJpegOffset)
                jpegOffset = *value;
            if (*tag == TagJpegLength)
                jpegLength = *value;
            if (LeadsToDirectories(*tag, *type) && depth < MaxFetchDepth && (size <= 4 || fetched))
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
        options.StructureOnly = true;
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
    const TTiffImageFacts facts = LibtiffFacts(tif);
    if (!ReadWithFacts(*stream_.Source, facts, rec, details))
        return false;
    width_ = facts.Width;
    height_ = facts.Height;
    return true;
}

bool ReadTiffParams(TImageSource& source, TIOParamsVals& rec, TBasicFormatParams& details)
{
    // The first page of a plainly formed file gives the same facts without libtiff's open.
    if (rec.TIFF_IMAGEINDEX <= 0)
        if (const std::optional<TTiffImageFacts> facts = ReadPlainImageDirectory(source))
            return ReadWithFacts(source, *facts, rec, details);
    return TTiffFile(source).ReadParams(rec, details);
}
