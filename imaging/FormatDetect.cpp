/*
 * Recognizes the built-in formats from a file's first bytes or from its extension, and decides
 * which one a file is read as. DetectFormatFromContent tries exact byte signatures first and only
 * then the header plausibility tests for formats without a real signature.
 * BuiltInFormatOfExtension scans the same BuiltIns table that BuiltInFormats hands to the
 * registry. ChooseFileFormat then weighs the extension's registered format against the content's.
 */
#include "imaging/FormatDetect.h"

#include <algorithm>
#include <iterator>

namespace {

// False when head is shorter than sig, so a truncated file never matches; std::equal runs only
// once the length is known to suffice.
bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> sig)
{
    return head.size() >= sig.size() && std::equal(sig.begin(), sig.end(), head.begin());
}

// Little-endian: bytes 0x34 0x12 at off give 0x1234. The caller must have checked that off + 1
// lies inside b.
uint16_t Le16(std::span<const uint8_t> b, size_t off)
{
    return uint16_t(b[off] | b[off + 1] << 8);
}

// Targa has no signature: accept a header whose fields all hold values the format allows.
bool LooksLikeTga(std::span<const uint8_t> h)
{
    // 18 bytes is the fixed Targa header. The offsets below are its colour-map type (1), image
    // type (2), map specification (3 to 7), width (12), height (14), depth (16) and descriptor
    // (17).
    if (h.size() < 18)
        return false;
    const uint8_t mapType = h[1], type = h[2], depth = h[16];
    if (mapType > 1)
        return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    // Colour-mapped types 1 and 9 need a colour map, and every other type must have none.
    if ((type == 1 || type == 9) != (mapType == 1))
        return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return false;
    if (mapType == 0 && (h[3] | h[4] | h[5] | h[6] | h[7]) != 0)
        return false;
    // A zero width or height, or either of the descriptor's top two bits set, rejects the header.
    return Le16(h, 12) > 0 && Le16(h, 14) > 0 && (h[17] & 0xC0) == 0;
}

// Type 0 wireless bitmap: type byte 0, fixed header 0, then width and height as multi-byte
// numbers (7 bits a byte, high bit = more follows).
bool LooksLikeWbmp(std::span<const uint8_t> h)
{
    if (h.size() < 4 || h[0] != 0 || h[1] != 0)
        return false;
    size_t pos = 2;
    // Width and height are read in turn, with pos carrying on from the first into the second.
    // Example: bytes 0x81 0x48 give (1 << 7) | 0x48 = 200.
    for (int field = 0; field < 2; ++field) {
        uint32_t value = 0;
        int bytes = 0;
        for (;;) {
            // Running off the head or needing a fifth byte rejects the file, so value holds at
            // most 28 bits and cannot overflow.
            if (pos >= h.size() || ++bytes > 4)
                return false;
            const uint8_t b = h[pos++];
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        if (value == 0 || value > 65535)
            return false;
    }
    return true;
}

// PCX has no signature beyond its first byte: the header's fixed fields must hold values the format
// allows, and the window must not be reversed.
bool LooksLikePcx(std::span<const uint8_t> h)
{
    // 66 bytes reach the plane count at offset 65.
    if (h.size() < 66 || h[0] != 0x0A)
        return false;
    const uint8_t version = h[1], encoding = h[2], bits = h[3], planes = h[65];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)
        return false;
    if (encoding > 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) || planes < 1 || planes > 4)
        return false;
    // The window is Xmin, Ymin, Xmax, Ymax at offsets 4, 6, 8 and 10; equal bounds, a one-pixel
    // image, still pass.
    return Le16(h, 8) >= Le16(h, 4) && Le16(h, 10) >= Le16(h, 6);
}

bool IsPnmSpace(uint8_t c)
{
    // A comment may follow the magic number directly, so "#" counts as a separator here.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#';
}

// Listed in ascending format number. The registry's Fill keeps this order and takes each first
// extension as the default, so every entry needs at least one.
constexpr TBuiltInFormat BuiltIns[] = {
    {FormatTiff, "TIFF Bitmap", "tif tiff"},
    {FormatGif, "CompuServe Bitmap", "gif"},
    {FormatJpeg, "JPEG Bitmap", "jpg jpeg jpe jif jfif"},
    {FormatPcx, "PaintBrush", "pcx"},
    {FormatBmp, "Windows Bitmap", "bmp dib"},
    {FormatIco, "Windows Icon", "ico"},
    {FormatCur, "Windows Cursor", "cur"},
    {FormatPng, "Portable Network Graphics", "png"},
    {FormatTga, "Targa Bitmap", "tga targa vda icb vst"},
    {FormatPxm, "Portable Pixmap, GreyMap, BitMap", "pxm pbm pgm ppm pnm"},
    {FormatJp2, "JPEG2000", "jp2"},
    {FormatJ2k, "JPEG2000 Code Stream", "j2k j2c jpc"},
    {FormatWbmp, "Wireless Bitmap", "wbmp"},
    {FormatDcx, "Multipage PaintBrush", "dcx"},
    {FormatPsd, "Photoshop Document", "psd"},
    {FormatDicom, "DICOM Medical Image", "dcm dicom dic"},
};

} // namespace

std::span<const TBuiltInFormat> BuiltInFormats()
{
    return BuiltIns;
}

int DetectFormatFromContent(std::span<const uint8_t> h)
{
    // Order matters: the exact signatures come first and the three header tests last, so a file
    // with a real signature is never taken for PCX, Targa or wireless bitmap.
    if (StartsWith(h, {'I', 'I', 42, 0}) || StartsWith(h, {'M', 'M', 0, 42}))
        return FormatTiff;
    if (StartsWith(h, {0xFF, 0xD8, 0xFF}))
        return FormatJpeg;
    if (StartsWith(h, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return FormatPng;
    if (StartsWith(h, {'G', 'I', 'F', '8', '7', 'a'}) || StartsWith(h, {'G', 'I', 'F', '8', '9', 'a'}))
        return FormatGif;
    if (StartsWith(h, {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return FormatJp2;
    if (StartsWith(h, {0xFF, 0x4F, 0xFF, 0x51}))
        return FormatJ2k;
    // "BM" alone is too weak. The 32-bit little-endian size of the header that follows the 14-byte
    // file header must also be one of the known sizes, e.g. 40.
    if (StartsWith(h, {'B', 'M'}) && h.size() >= 18) {
        const uint32_t headerSize = uint32_t(h[14] | h[15] << 8 | h[16] << 16 | uint32_t(h[17]) << 24);
        if (headerSize == 12 || headerSize == 16 || headerSize == 40 || headerSize == 52 ||
            headerSize == 56 || headerSize == 64 || headerSize == 108 || headerSize == 124)
            return FormatBmp;
    }
    // Icon and cursor share a six-byte header: two zero bytes, a 16-bit type of 1 or 2, and a
    // non-zero image count at offset 4. It is tested before the wireless bitmap, whose test also
    // accepts two leading zeros.
    if (h.size() >= 6 && h[0] == 0 && h[1] == 0 && h[3] == 0 && Le16(h, 4) > 0) {
        if (h[2] == 1)
            return FormatIco;
        if (h[2] == 2)
            return FormatCur;
    }
    if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && IsPnmSpace(h[2]))
        return FormatPxm;
    if (StartsWith(h, {0xB1, 0x68, 0xDE, 0x3A}))
        return FormatDcx;
    if (StartsWith(h, {'8', 'B', 'P', 'S', 0, 1}))
        return FormatPsd;
    if (h.size() >= 132 && std::equal(h.begin() + 128, h.begin() + 132, "DICM"))
        return FormatDicom;
    if (LooksLikePcx(h))
        return FormatPcx;
    if (LooksLikeTga(h))
        return FormatTga;
    if (LooksLikeWbmp(h))
        return FormatWbmp;
    return FormatUnknown;
}

std::string_view FileSuffix(std::string_view path)
{
    // Only "/" separates directories, and the dot is looked for in the file name alone. So "a.b/c"
    // has no suffix, "x.tar.gz" gives "gz" and "name." gives an empty one.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

int BuiltInFormatOfExtension(std::string_view ext)
{
    // As the registry takes an extension: blanks around it and a leading "." do not count.
    constexpr std::string_view Blanks = " \t\r\n\v\f";
    const size_t first = ext.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return FormatUnknown;
    // ext is non-empty here, so front() has a character to look at. A lone "." becomes empty and
    // gives FormatUnknown below. Example: " .JPG " becomes ".JPG", then "JPG".
    ext = ext.substr(first, ext.find_last_not_of(Blanks) - first + 1);
    if (ext.front() == '.')
        ext.remove_prefix(1);
    if (ext.empty())
        return FormatUnknown;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const TBuiltInFormat& format : BuiltIns) {
        std::string_view list = format.Extensions;
        while (!list.empty()) {
            const size_t blank = std::min(list.find(' '), list.size());
            const std::string_view candidate = list.substr(0, blank);
            // Only ext is folded to lower case, since the table is lower case already, so "JPG"
            // matches "jpg". The first format in table order whose list holds ext wins.
            if (candidate.size() == ext.size() && std::equal(ext.begin(), ext.end(), candidate.begin(),
                                                             [&](char a, char b) { return lower(a) == b; }))
                return format.Number;
            // For the last word blank equals list.size(), so the min empties list and ends the
            // loop instead of stepping past its end.
            list.remove_prefix(std::min(blank + 1, list.size()));
        }
    }
    return FormatUnknown;
}

int ChooseFileFormat(int extensionFormat, bool byPlugin, int contentFormat)
{
    if (extensionFormat != FormatUnknown && byPlugin)
        return extensionFormat;
    if (contentFormat == FormatUnknown)
        return FormatUnknown;
    // Icon or cursor content takes whatever the extension gives, including FormatUnknown when the
    // extension is unregistered.
    if (contentFormat == FormatIco || contentFormat == FormatCur)
        return extensionFormat;
    // Otherwise both must agree: a .jpg file whose content is PNG gives FormatUnknown, as does an
    // unregistered extension.
    return extensionFormat == contentFormat ? contentFormat : FormatUnknown;
}
