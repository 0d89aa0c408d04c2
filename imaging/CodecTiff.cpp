#include "imaging/CodecTiff.h"

#include "imaging/ImageIO.h"
#include "imaging/TiffParams.h"

#include <algorithm>
#include <tiffio.h>

namespace {

// Largest image decoded whole: 2^28 pixels (1 GiB of RGBA).
constexpr uint64_t MaxPixels = uint64_t(1) << 28;

// Rows decoded per call: whole strips or tile rows, about a hundredth of the image, so that
// progress moves in small steps and no strip or tile is decoded twice.
uint32_t RowsPerStep(TIFF* tif, uint32_t height)
{
    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, std::max<uint32_t>(height, 1));
    const uint32_t hundredth = height / 100;
    return std::max(unit, hundredth / unit * unit);
}

// The image as RGBA, decoded a band of strips or tiles at a time and in the file's own row order
// (asking for the file's orientation turns nothing; turning is ours to do).
bool ReadRgbaBands(TIFF* tif, uint32_t width, uint32_t height, uint32_t* raster, uint16_t orientation,
                   TLoadProgress* progress)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return false;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 0, message))
        return false;
    img.req_orientation = orientation;
    const uint32_t step = RowsPerStep(tif, height);
    bool ok = true;
    for (uint32_t row = 0; ok && row < height; row += step) {
        const uint32_t rows = std::min(step, height - row);
        img.row_offset = int(row);
        img.col_offset = 0;
        ok = TIFFRGBAImageGet(&img, raster + uint64_t(row) * width, width, rows) != 0;
        if (progress)
            progress->ReportFraction(double(row + rows), double(height));
    }
    TIFFRGBAImageEnd(&img);
    return ok;
}

bool DecodeRgba(TImageIO& io, TIFF* tif, uint32_t width, uint32_t height, TLoadProgress* progress)
{
    if (uint64_t(width) * height > MaxPixels)
        return false;
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        return false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!ReadRgbaBands(tif, width, height, reinterpret_cast<uint32_t*>(image.bits()), orientation, progress))
        return false;
    if (io.Params.TIFF_ENABLEADJUSTORIENTATION)
        image = ApplyExifOrientation(image, orientation);
    io.Bitmap = image;
    return true;
}

} // namespace

bool ReadTiffFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    if (request.ParamsOnly)
        return ReadTiffParams(source, io.Params, io.Format);
    TTiffFile tiff(source);
    if (!tiff.ReadParams(io.Params, io.Format))
        return false;
    return DecodeRgba(io, tiff.Handle(), tiff.Width(), tiff.Height(), request.Progress);
}
