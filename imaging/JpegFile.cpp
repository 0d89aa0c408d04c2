/*
 * Reads a JPEG for the registry. A parameters-only request walks the segments only. A load that
 * asks for the Exif thumbnail shows it when one decodes. Otherwise the load decodes through
 * ReadJpegWith, which fills the record as the parameters read does.
 */
#include "imaging/JpegFile.h"

#include "imaging/CodecJpeg.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegMetaReader.h"

bool ReadJpegFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    TIOParamsVals& rec = io.Params;
    if (request.ParamsOnly)
        return ReadJpegParams(source, rec, io.Format);

    if (rec.JPEG_GETEXIFTHUMBNAIL) {
        if (!ReadJpegParams(source, rec, io.Format))
            return false;
        if (!rec.EXIF_BITMAP.Empty()) {
            io.Bitmap = io.ExifThumbnail();
            if (!io.Bitmap.isNull())
                return true;
        }
        // No usable thumbnail: the image itself, read again from the start.
    }

    bool exif = false;
    // The decode is ReadJpegWith's header parse, so it fills the header and Bitmap at the target
    // size together.
    const auto decode = [&](uint64_t start, TJpegHeader& header) {
        return JpegDecode(source, start, request.TargetWidth, request.TargetHeight, io.Bitmap, header,
                          nullptr, true, request.Progress);
    };
    if (!ReadJpegWith(source, decode, rec, io.Format, &exif))
        return false;
    // The image is turned only when this read loaded an Exif block.
    if (exif && rec.JPEG_ENABLEADJUSTORIENTATION && !io.Bitmap.isNull())
        io.Bitmap = ApplyExifOrientation(io.Bitmap, rec.EXIF_ORIENTATION);
    return true;
}
