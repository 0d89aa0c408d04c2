/*
 * Fills the format-specific fields of TImageFormatParams from a file's raw bytes for GIF, BMP,
 * icon and cursor, TGA and PNM files. ReadFormatDetails picks one reader by format and hands it a
 * little-endian TByteReader, whose reads come back empty past the end. Each reader stops at the
 * first read it cannot make and keeps the fields it has already set. Fields a reader does not
 * reach stay as the caller passed them.
 */
#include "imaging/FormatDetails.h"

#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "metadata/ByteReader.h"

namespace {

// Icon and cursor directories list at most this many images for the panel.
constexpr int MaxIconImages = 16;

QColor ColorAt(const TByteReader& r, uint64_t table, int entries, int index)
{
    // An index outside the table or a triple cut off by the end of the file gives black rather
    // than failing. For example, index 5 reads the three bytes at table + 15.
    if (index < 0 || index >= entries)
        return QColor(0, 0, 0);
    const uint64_t at = table + 3ull * uint64_t(index);
    const auto red = r.U8(at), green = r.U8(at + 1), blue = r.U8(at + 2);
    return red && green && blue ? QColor(*red, *green, *blue) : QColor(0, 0, 0);
}

QString Latin1(std::span<const uint8_t> bytes)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The data sub-blocks from pos on, joined; pos ends after the terminator. False when they run
// past the end.
bool ReadSubBlocks(const TByteReader& r, uint64_t& pos, std::string* data)
{
    // Each sub-block is a size byte followed by that many bytes, and a size of 0 ends the list.
    for (;;) {
        const auto size = r.U8(pos);
        if (!size)
            return false;
        // pos steps past the size byte before the zero test, so on success it points just after
        // the terminator.
        ++pos;
        if (*size == 0)
            return true;
        const auto block = r.Bytes(pos, *size);
        if (!block)
            return false;
        if (data)
            data->append(reinterpret_cast<const char*>(block->data()), block->size());
        pos += *size;
    }
}

void ReadGif(const TByteReader& r, int imageIndex, TImageFormatParams& f)
{
    if (const auto signature = r.String(0, 6))
        f.GIF_VERSION = QString::fromLatin1(signature->c_str());
    const auto width = r.U16(6), height = r.U16(8);
    const auto flags = r.U8(10), background = r.U8(11), ratio = r.U8(12);
    if (!width || !height || !flags || !background || !ratio)
        return;
    f.GIF_WINWIDTH = *width;
    f.GIF_WINHEIGHT = *height;
    f.GIF_RATIO = *ratio;
    const bool globalTable = *flags & 0x80;
    // The low three bits give the size: 2 << 7 is 256 entries and 2 << 0 is 2. The table starts at
    // 13, after the 6-byte signature and the 7-byte screen descriptor.
    const int globalEntries = globalTable ? 2 << (*flags & 7) : 0;
    if (globalTable)
        f.Background = ColorAt(r, 13, globalEntries, *background);
    uint64_t pos = 13 + 3ull * uint64_t(globalEntries);

    // The graphic control extension applies to the image that follows it.
    int image = 0;
    bool transparent = false;
    int transparentIndex = 0, delay = 0;
    for (;;) {
        const auto introducer = r.U8(pos);
        if (!introducer || *introducer == 0x3B)
            return;
        if (*introducer == 0x21) {
            const auto label = r.U8(pos + 1);
            if (!label)
                return;
            pos += 2;
            std::string data;
            if (!ReadSubBlocks(r, pos, &data))
                return;
            // Control data holds the flags in byte 0 (bit 0 is transparency), a little-endian
            // delay in bytes 1 and 2, and the transparent index in byte 3. Shorter data is
            // ignored.
            if (*label == 0xF9 && data.size() >= 4) {
                transparent = data[0] & 1;
                delay = uint8_t(data[1]) | uint8_t(data[2]) << 8;
                transparentIndex = uint8_t(data[3]);
            } else if (*label == 0xFE) {
                // fromLatin1 on c_str() stops at the first NUL byte in the comment.
                f.GIF_COMMENTS << QString::fromLatin1(data.c_str()).split(QStringLiteral("\r\n"));
            }
            continue;
        }
        // Any byte other than an image descriptor, such as a damaged stream, ends the walk.
        if (*introducer != 0x2C)
            return;
        const auto x = r.U16(pos + 1), y = r.U16(pos + 3);
        const auto imageFlags = r.U8(pos + 9);
        if (!x || !y || !imageFlags)
            return;
        const bool localTable = *imageFlags & 0x80;
        const int localEntries = localTable ? 2 << (*imageFlags & 7) : 0;
        if (image == imageIndex) {
            f.GIF_XPOS = *x;
            f.GIF_YPOS = *y;
            f.GIF_INTERLACED = *imageFlags & 0x40;
            f.GIF_DELAYTIME = delay;
            f.GIF_FLAGTRANSPCOLOR = transparent;
            // A local table takes precedence over the global one. It starts right after the
            // 10-byte descriptor.
            if (transparent)
                f.GIF_TRANSPCOLOR = localTable ? ColorAt(r, pos + 10, localEntries, transparentIndex)
                                               : ColorAt(r, 13, globalEntries, transparentIndex);
            return;
        }
        // This skips the image's LZW data sub-blocks without keeping them.
        pos += 10 + 3ull * uint64_t(localEntries) + 1; // descriptor, table, LZW code size
        if (!ReadSubBlocks(r, pos, nullptr))
            return;
        ++image;
        // The control state is cleared so that one image's delay and transparency do not carry
        // over to the next image.
        transparent = false;
        delay = 0;
    }
}

void ReadBmp(const TByteReader& r, TImageFormatParams& f)
{
    // The info header size sits right after the 14-byte file header. 12 marks OS/2 1.x, 16 and 64
    // mark OS/2 2.x, and any other size is taken as version 1.
    const auto headerSize = r.U32(14);
    if (!headerSize)
        return;
    switch (*headerSize) {
    case 12:
        f.BMP_VERSION = 2;
        return; // OS/2 1.x headers have no compression field
    case 16:
    case 64:
        f.BMP_VERSION = 3;
        break;
    default:
        f.BMP_VERSION = 1;
        break;
    }
    // Offset 30 is the compression field, 16 bytes into the info header.
    const auto compression = r.U32(30);
    // 1 and 2 are 8- and 4-bit run-length encoding (OS/2 2.x: 1, 2 and 4 for 24-bit).
    f.BMP_COMPRESSION =
        compression && (*compression == 1 || *compression == 2 || (f.BMP_VERSION == 3 && *compression == 4))
            ? 1
            : 0;
}

// Bits per pixel of an icon image: the directory's count, else its own header's (PNG images and
// many old icons leave the directory's at 0).
int IconBitCount(const TByteReader& r, uint64_t entry)
{
    const auto dirBits = r.U16(entry + 6);
    if (dirBits && *dirBits)
        return *dirBits;
    const auto offset = r.U32(entry + 12);
    if (!offset)
        return 0;
    // A PNG image keeps its IHDR bit depth at byte 24 and its colour type at byte 25, after the
    // 8-byte signature, the 8-byte chunk header and the width and height.
    if (r.Matches(*offset, "\x89PNG")) {
        const auto depth = r.U8(*offset + 24), colorType = r.U8(*offset + 25);
        if (!depth || !colorType)
            return 0;
        // Channels are indexed by PNG colour type, and types 1 and 5 give 0. For example, depth 8
        // with type 6 gives 8 × 4 = 32.
        constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
        return *colorType < 7 ? *depth * channels[*colorType] : 0;
    }
    // For a bitmap image this is the bit count of its own header, 14 bytes in.
    return r.U16(*offset + 14).value_or(0);
}

void ReadIcon(const TByteReader& r, bool cursor, int imageIndex, TImageFormatParams& f)
{
    const auto count = r.U16(4);
    if (!count)
        return;
    // A cut-off entry stops the loop. Entries read so far stay in ICO_SIZES and ICO_BITCOUNT, and
    // the two lists stay the same length.
    for (int i = 0; i < *count && i < MaxIconImages; ++i) {
        const uint64_t entry = 6 + 16ull * uint64_t(i);
        const auto width = r.U8(entry), height = r.U8(entry + 1);
        if (!width || !height)
            return;
        // 0 stands for 256.
        f.ICO_SIZES.push_back(QSize(*width ? *width : 256, *height ? *height : 256));
        // Cursors push 0 because their entry holds the hot spot where an icon holds the bit count.
        f.ICO_BITCOUNT.push_back(cursor ? 0 : IconBitCount(r, entry));
        if (cursor && i == imageIndex) {
            // A cursor keeps its hot spot where an icon has planes and bit count.
            f.CUR_XHOTSPOT = r.U16(entry + 4).value_or(0);
            f.CUR_YHOTSPOT = r.U16(entry + 6).value_or(0);
        }
    }
}

QString FixedText(const TByteReader& r, uint64_t off, uint64_t size)
{
    const auto bytes = r.Bytes(off, size);
    if (!bytes)
        return {};
    // The text runs to the first NUL, or the whole field if there is none. Past the end of the
    // file it is empty.
    const auto nul = std::find(bytes->begin(), bytes->end(), uint8_t(0));
    return Latin1(bytes->first(size_t(nul - bytes->begin()))).trimmed();
}

void ReadTga(const TByteReader& r, TImageFormatParams& f)
{
    const auto idLength = r.U8(0), type = r.U8(2), descriptor = r.U8(17);
    const auto x = r.U16(8), y = r.U16(10);
    if (!idLength || !type || !x || !y || !descriptor)
        return;
    // Types 9 and up are the run-length encoded variants, and 3 and 11 are the grayscale ones.
    f.TGA_COMPRESSED = *type >= 9;
    f.TGA_GRAYLEVEL = *type == 3 || *type == 11;
    f.TGA_XPOS = *x;
    f.TGA_YPOS = *y;
    f.TGA_DESCRIPTOR = *descriptor;
    // The image ID follows the 18-byte header.
    f.TGA_IMAGENAME = FixedText(r, 18, *idLength);

    // Version 2 files end with a footer that points at the extension area.
    constexpr uint64_t FooterSize = 26;
    // The size test keeps the offsets size − 26 and size − 18 from wrapping below zero.
    if (r.Size() < FooterSize || !r.Matches(r.Size() - 18, "TRUEVISION-XFILE."))
        return;
    const auto extension = r.U32(r.Size() - FooterSize);
    // An extension offset of 0 means there is no extension area. An area that does not fit its 495
    // bytes in the file is skipped.
    if (!extension || *extension == 0 || !r.InRange(*extension, 495))
        return;
    const uint64_t e = *extension;
    f.TGA_AUTHOR = FixedText(r, e + 2, 41);
    const auto month = r.U16(e + 367), day = r.U16(e + 369), year = r.U16(e + 371);
    if (month && day && year)
        f.TGA_DATE = QDate(*year, *month, *day); // invalid (all 0) when the file has no date
    const auto key = r.U32(e + 470);
    // The key colour is read as a 32-bit value, with red in bits 16–23, green in bits 8–15 and
    // blue in the low byte.
    if (key)
        f.Background = QColor(int(*key >> 16 & 0xFF), int(*key >> 8 & 0xFF), int(*key & 0xFF));
    const auto aspectNum = r.U16(e + 474), aspectDen = r.U16(e + 476);
    // A zero denominator leaves the ratio as it was instead of dividing by zero.
    if (aspectNum && aspectDen && *aspectDen)
        f.TGA_ASPECTRATIO = double(*aspectNum) / *aspectDen;
    const auto gammaNum = r.U16(e + 478), gammaDen = r.U16(e + 480);
    if (gammaNum && gammaDen && *gammaDen)
        f.TGA_GAMMA = double(*gammaNum) / *gammaDen;
}

// Comments of a PNM header: "#" to the end of the line, anywhere before the last header number.
void ReadPxm(const TByteReader& r, TImageFormatParams& f)
{
    // "P1" and "P4" have no maximum value: their headers end after the height.
    const auto kind = r.U8(1);
    if (!kind)
        return;
    // For example, "P6" has width, height and maximum, which is three numbers.
    const int numbers = *kind == '1' || *kind == '4' ? 2 : 3;
    int seen = 0;
    bool inNumber = false;
    // The walk stops as soon as the last number's first digit is seen, so comments after that
    // point are not read.
    for (uint64_t pos = 2; pos < r.Size() && seen < numbers;) {
        const uint8_t c = *r.U8(pos);
        if (c == '#') {
            uint64_t end = pos + 1;
            while (end < r.Size() && *r.U8(end) != '\n' && *r.U8(end) != '\r')
                ++end;
            // The comment runs from after "#" up to the line end, or the end of the file.
            f.PXM_COMMENTS << Latin1(*r.Bytes(pos + 1, end - pos - 1)).trimmed();
            pos = end;
            // A comment also ends any number it interrupts, so digits after it start a new number.
            inNumber = false;
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        if (digit && !inNumber)
            ++seen;
        inNumber = digit;
        ++pos;
    }
}

} // namespace

void ReadFormatDetails(int format, std::span<const uint8_t> file, int imageIndex, TImageFormatParams& params)
{
    const TByteReader r(file, TByteOrder::LittleEndian);
    switch (format) {
    case FormatGif:
        ReadGif(r, imageIndex, params);
        break;
    case FormatBmp:
        ReadBmp(r, params);
        break;
    case FormatIco:
    case FormatCur:
        ReadIcon(r, format == FormatCur, imageIndex, params);
        break;
    case FormatTga:
        ReadTga(r, params);
        break;
    case FormatPxm:
        ReadPxm(r, params);
        break;
    // Other formats leave params unchanged.
    default:
        break;
    }
}
