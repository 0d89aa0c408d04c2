// UTF-8 and UTF-16 for code without Qt: IPTC blocks, the Exif user comment and ASCII texts, the
// readers' file names and the test tools' output all convert through these.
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

// An 8-bit text that declares no character set (an Exif ASCII value): UTF-8 when its bytes are
// well-formed UTF-8, as other tools write text beyond ASCII there, else Latin-1, as older files hold it.
std::u16string Utf8OrLatin1ToUtf16(std::string_view bytes);

// The bytes that read back as text through Utf8OrLatin1ToUtf16: Latin-1 when it holds every character
// and its bytes do not read as other characters in UTF-8 ("\u00C3\u00A9" would read as one), else UTF-8.
std::string Utf16ToUtf8OrLatin1(std::u16string_view text);
