/*
 * Reads a file's record: TIFF files through a full load at a small requested size, all others
 * through a parameters-only read.
 */
#include "core/FileRecord.h"

#include "imaging/ImageIO.h"

bool ReadFileRecord(const QString& path, TImageIO& image)
{
    image.Params.JPEG_ENABLEADJUSTORIENTATION = true;
    if (TImageIO::ContentFormatOf(path) == FormatTiff) {
        image.Params.WIDTH = 100;
        image.Params.HEIGHT = 100;
        return image.LoadFromFile(path);
    }
    return image.ReadParamsFromFile(path);
}
