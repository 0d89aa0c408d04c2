/*
 * Turns file bytes into text, choosing the encoding by byte-order mark, then strict UTF-8, then a
 * fallback decoder. Also reads a file's bytes, optionally capped at a size.
 */
#include "platform/TextDecode.h"

#include <QFile>
#include <QStringDecoder>

namespace platform {

QString DecodeMarkedText(const QByteArray& bytes, QStringConverter::Flags utf16Flags,
                         TUnmarkedDecoder unmarked)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE, utf16Flags)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE, utf16Flags)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // A decoder object is used instead of fromUtf8 so that hasError can tell whether any byte was
    // invalid. fromUtf8 would replace such bytes without saying so.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return unmarked ? unmarked(bytes) : QString::fromLatin1(bytes);
}

bool ReadFileBytes(const QString& path, QByteArray& bytes, QString* error, qint64 maxBytes)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace platform
