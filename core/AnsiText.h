// The 8-bit code page that texts without a declared encoding are read and written in, Windows-1252,
// as a lossless table of our own (metadata/IptcCharset.h): every byte maps to one character and
// back, the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the control
// characters of the same number, so that no byte is lost on the way through.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString AnsiToText(std::string_view bytes);
// Characters the code page lacks become "?".
std::string TextToAnsi(const QString& text);
// True when the code page holds every character of the text.
bool FitsAnsi(const QString& text);
