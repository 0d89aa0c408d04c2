// The 8-bit texts. IPTC texts without a declared encoding are read and written in the code page
// Windows-1252, as a lossless table of our own (metadata/IptcCharset.h): every byte maps to one
// character and back, the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to
// the control characters of the same number, so that no byte is lost on the way through. Exif ASCII
// texts are UTF-8 or Latin-1 (metadata/Utf8.h).
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString AnsiToText(std::string_view bytes);
// Characters the code page lacks become "?".
std::string TextToAnsi(const QString& text);
// True when the code page holds every character of the text.
bool FitsAnsi(const QString& text);

// An Exif ASCII text (Utf8OrLatin1ToUtf16): every panel, search, export and sheet reads one through this.
QString ExifAsciiToText(std::string_view bytes);
// Its bytes (Utf16ToUtf8OrLatin1): never a "?" for a character Latin-1 lacks.
std::string TextToExifAscii(const QString& text);
