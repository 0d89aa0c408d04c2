/*
 * Writes Bitmap and the record's metadata to a new file whose format is picked by the path's
 * extension. JPEG goes through EncodeJpegFile, TIFF through WriteTiffImage, and any other format
 * fails with a reason. The bytes are then written by platform::WriteNewFile, and Outcome keeps the
 * result and the reason for a failure.
 */
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegRewrite.h"
#include "imaging/TiffEncode.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"

#include <QFileInfo>

bool TImageIO::SaveNewFile(const QString& path, bool replace)
{
    const auto format = TFormatRegistry::Instance().ForExtension(QFileInfo(path).suffix());
    // An extension with no registered format gives FormatUnknown, which reaches the default
    // branch.
    const int number = format ? format->Number : FormatUnknown;
    std::vector<uint8_t> bytes;
    QString why;
    bool encoded = false;
    switch (number) {
    case FormatJpeg:
        encoded = EncodeJpegFile(*this, bytes, why);
        break;
    case FormatTiff:
        encoded = WriteTiffImage(bytes, Bitmap, Params, why);
        break;
    default:
        why = QStringLiteral("images cannot be saved in files of this type");
        break;
    }
    if (!encoded)
        return Outcome(false, why);
    std::string unwritten;
    if (!platform::WriteNewFile(platform::LocalPath(path), bytes, replace, &unwritten))
        return Outcome(false, QString::fromStdString(unwritten));
    // This runs only after the write succeeds, so a failed save leaves FILENAME and FILETYPE as
    // they were.
    Params.FILENAME = path.toStdU16String();
    Params.FILETYPE = number;
    return Outcome(true, {});
}
