// UTF-8 and UTF-16 for code without Qt: IPTC blocks, the Exif user comment, the readers' file names
// and the test tools' output all convert through these.
#pragma once

#include <string>
#include <string_view>

// Appends c as UTF-8; a surrogate or a value past U+10FFFF is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// Well-formed UTF-8: no stray or overlong sequences, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view bytes);

// UTF-8 as UTF-16; each byte that starts no well-formed sequence reads as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

// UTF-16 as UTF-8; a surrogate without its partner reads as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
