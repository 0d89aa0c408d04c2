#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/TiffSave.h"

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
