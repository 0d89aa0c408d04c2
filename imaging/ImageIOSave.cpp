#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/TiffSave.h"

#include <QFileInfo>

bool TImageIO::SaveToFile(const QString& path)
{
    const auto format = TFormatRegistry::Instance().ForExtension(QFileInfo(path).suffix());
    switch (format ? format->Number : FormatUnknown) {
    case FormatJpeg:
        return SaveJpegFile(path);
    case FormatTiff:
        return Outcome(SaveTiffFile(Params, path), "the TIFF file cannot be written");
    default:
        return Outcome(false, "metadata cannot be saved in files of this type");
    }
}
