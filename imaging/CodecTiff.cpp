#include "imaging/CodecTiff.h"

#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegMetaReader.h"

#include <cstdarg>
#include <span>
#include <tiffio.h>

namespace {

// Largest image decoded whole: 2^28 pixels (1 GiB of RGBA).
constexpr uint64_t MaxPixels = uint64_t(1) << 28;

struct TTiffStream
{
    TImageSource* source;
    uint64_t pos = 0;
};

tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* s = static_cast<TTiffStream*>(h);
    if (size <= 0)
        return 0;
    const size_t got = s->source->ReadAt(s->pos, buf, size_t(size));
    s->pos += got;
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
        base = s->pos;
    else if (whence == SEEK_END)
        base = s->source->Size();
    s->pos = base + off;
    return s->pos;
}

int StreamClose(thandle_t)
{
    return 0;
}

toff_t StreamSize(thandle_t h)
{
    return static_cast<TTiffStream*>(h)->source->Size();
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

struct TTiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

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

void FillFormat(TImageIO& io, TIFF* tif)
{
    TImageFormatParams& f = io.Format;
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

bool DecodeRgba(TImageIO& io, TIFF* tif, uint32_t width, uint32_t height)
{
    if (uint64_t(width) * height > MaxPixels)
        return false;
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        return false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Asking for the file's own orientation keeps the stored row order; turning is ours to do.
    if (!TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(image.bits()), orientation,
                                   0))
        return false;
    if (io.Params.TIFF_ENABLEADJUSTORIENTATION)
        image = ApplyExifOrientation(image, orientation);
    io.Bitmap = image;
    return true;
}

} // namespace

bool ReadTiffFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    TIOParamsVals& rec = io.Params;
    TTiffStream stream{&source};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    std::unique_ptr<TIFF, TTiffCloser> tif(TIFFClientOpenExt("tiff", "rm", &stream, StreamRead, StreamWrite,
                                                             StreamSeek, StreamClose, StreamSize, StreamMap,
                                                             StreamUnmap, options));
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;

    const int index = std::max(0, rec.TIFF_IMAGEINDEX);
    if (!TIFFSetDirectory(tif.get(), tdir_t(index)))
        return false;
    uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    io.SetImageSize(int(width), int(height));
    FillFormat(io, tif.get());
    rec.SetImageCount(int(TIFFNumberOfDirectories(tif.get())));
    TIFFSetDirectory(tif.get(), tdir_t(index));

    if (!ReadTiffMetadata(source.All(), rec))
        return false;
    // The metadata reader may have taken another directory's size; the codec's is the image's.
    io.SetImageSize(int(width), int(height));
    if (width == 0 || height == 0)
        return false;
    if (request.ParamsOnly)
        return true;
    return DecodeRgba(io, tif.get(), width, height);
}
