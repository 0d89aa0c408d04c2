#include "imaging/CodecTiff.h"

#include "imaging/ImageIO.h"
#include "imaging/TiffParams.h"

#include <tiffio.h>

namespace {

// Largest image decoded whole: 2^28 pixels (1 GiB of RGBA).
constexpr uint64_t MaxPixels = uint64_t(1) << 28;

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
    TTiffFile tiff(source);
    if (!tiff.ReadParams(io.Params, io.Format))
        return false;
    if (request.ParamsOnly)
        return true;
    return DecodeRgba(io, tiff.Handle(), tiff.Width(), tiff.Height());
}
