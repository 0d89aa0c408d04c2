/*
 * Converts between QString and 8-bit bytes, character for byte, through the Windows-1252 table of
 * IptcCharset.h, and hands Exif ASCII texts to the UTF-8-or-Latin-1 helpers.
 */
#include "core/AnsiText.h"

#include "metadata/IptcCharset.h"
#include "metadata/Utf8.h"

#include <algorithm>

QString AnsiToText(std::string_view bytes)
{
    // One character per byte, so the text is as long as the byte count.
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    for (size_t i = 0; i < bytes.size(); ++i)
        text[qsizetype(i)] = QChar(Windows1252Char(uint8_t(bytes[i])));
    return text;
}

std::string TextToAnsi(const QString& text)
{
    std::string bytes;
    bytes.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A surrogate pair is one character beyond the code page and gives a single "?", not two.
        // A lone surrogate goes to the table and gives "?" when the table has no byte for it.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // one character outside the code page, one "?"
            bytes.push_back('?');
            continue;
        }
        bytes.push_back(char(Windows1252Byte(c).value_or('?')));
    }
    return bytes;
}

bool FitsAnsi(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return Windows1252Byte(c.unicode()).has_value(); });
}

QString ExifAsciiToText(std::string_view bytes)
{
    return QString::fromStdU16String(Utf8OrLatin1ToUtf16(bytes));
}

std::string TextToExifAscii(const QString& text)
{
    return Utf16ToUtf8OrLatin1(text.toStdU16String());
}
