// The character sets of IPTC texts: the 8-bit code page that a block without a declaration is read in
// (Windows-1252, which older files use) and UTF-8, which a block declares with its envelope
// dataset 1:90 holding ESC % G. Changing a block to UTF-8 re-encodes the texts it keeps, so that no
// reader mis-decodes them under the new declaration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TIPTCInfoList;

// The code page's character for a byte: Latin-1 but for 0x80..0x9F; the five bytes the code page
// leaves undefined map to the control characters of the same number, so every byte has one.
char16_t Windows1252Char(uint8_t byte);
// The byte for a character; none for a character the code page lacks.
std::optional<uint8_t> Windows1252Byte(char32_t c);
// Bytes of the code page as UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

// True when the list's dataset 1:90 declares UTF-8.
bool DeclaresUtf8(const TIPTCInfoList& list);
// Makes the list declare UTF-8: 1:90 becomes ESC % G (added after the other envelope datasets when
// missing), and every text dataset of the application record whose bytes are not UTF-8 already is
// re-encoded from the code page. Binary datasets (record version, rasterised caption, preview) stay.
void DeclareUtf8(TIPTCInfoList& list);
