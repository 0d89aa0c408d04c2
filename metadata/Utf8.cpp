/*
 * Converts text between UTF-8 and UTF-16, and chooses between UTF-8 and Latin-1 for 8-bit text.
 * DecodeAt is the only validator: IsUtf8 walks it across the bytes, and Utf8ToUtf16 turns each
 * byte it rejects into U+FFFD. AppendUtf8 is the encoder behind Utf16ToUtf8. Both Latin-1
 * functions hinge on IsUtf8, so a text written as Latin-1 is one that IsUtf8 rejects, and it reads
 * back as Latin-1.
 */
#include "metadata/Utf8.h"

#include <cstdint>
#include <utility>

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The character of the well-formed sequence at bytes[at], and its length; length 0 when there is none.
std::pair<char32_t, size_t> DecodeAt(std::string_view bytes, size_t at)
{
    const auto b = uint8_t(bytes[at]);
    if (b < 0x80)
        return {b, 1};
    size_t n = 0;
    char32_t c = 0, least = 0;
    // The lead byte fixes the length and the least code point that length may carry; a
    // continuation byte (10xxxxxx) or a byte from 0xF8 up matches no branch.
    if ((b & 0xE0) == 0xC0)
        n = 2, c = b & 0x1F, least = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, c = b & 0x0F, least = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, c = b & 0x07, least = 0x10000;
    else
        return {0, 0};
    // A sequence cut off by the end of the text fails here.
    if (bytes.size() - at < n)
        return {0, 0};
    for (size_t k = 1; k < n; ++k) {
        const auto next = uint8_t(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong and out-of-range forms fail here: C0 80 decodes to 0, below 0x80; F4 90 80 80
    // decodes to 0x110000.
    if (c < least || c > 0x10FFFF || IsSurrogate(c))
        return {0, 0};
    return {c, n};
}

} // namespace

void AppendUtf8(std::string& out, char32_t c)
{
    if (IsSurrogate(c) || c > 0x10FFFF)
        c = Replacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool IsUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = DecodeAt(bytes, i).second;
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto [c, n] = DecodeAt(bytes, i);
        if (n == 0) {
            out += char16_t(Replacement);
            // Only one byte is skipped, so the next byte may still start a sequence: E2 41 gives
            // U+FFFD, then 'A'.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after subtracting 0x10000; the top bits 0x3D give D83D and the
            // low 10 bits 0x200 give DE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        AppendUtf8(out, c); // a lone surrogate becomes U+FFFD there
    }
    return out;
}

std::u16string Utf8OrLatin1ToUtf16(std::string_view bytes)
{
    if (IsUtf8(bytes))
        return Utf8ToUtf16(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        out += char16_t(uint8_t(b));
    return out;
}

std::string Utf16ToUtf8OrLatin1(std::u16string_view text)
{
    std::string latin1;
    latin1.reserve(text.size());
    for (const char16_t c : text) {
        // A character above 0xFF has no Latin-1 byte, so the whole text goes out as UTF-8.
        if (c > 0xFF)
            return Utf16ToUtf8(text);
        latin1 += char(c);
    }
    return IsUtf8(latin1) ? Utf16ToUtf8(text) : latin1;
}
