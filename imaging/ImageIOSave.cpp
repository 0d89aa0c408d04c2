#include "FormatRegistry.h"
#include "ImageIO.h"
#include "TiffSave.h"

#include <QFileInfo>

bool TImageIO::SaveToFile(const QString& path)
{
    const auto format = TFormatRegistry::Instance().ForExtension(QFileInfo(path).suffix());
    if (!format)
        return false;
    switch (format->Number) {
    case FormatJpeg:
        return SaveJpegFile(path);
    case FormatTiff:
        return SaveTiffFile(Params, path);
    default:
        return false;
    }
}
