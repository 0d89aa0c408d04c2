/*
 * Checks ReadFormatDetails, which reads the header fields of one image index out of raw bytes into
 * a TImageFormatParams for the given format. Each fixture is built byte by byte here: a Targa with
 * an extension area and footer, a two-image cursor, bitmap headers of several sizes, a pixmap with
 * comments, and a small GIF. Fields that are not found keep their defaults, and the tests use this
 * to tell which parts were read. The last test runs the readers on every prefix of a file but
 * checks results only for the whole file and one cut.
 */
#include "imaging/FormatDetails.h"

#include "ImagingFixtures.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"

#include <gtest/gtest.h>

using imgfix::Append;
using imgfix::TBytes;

namespace {

// Little-endian, low byte first.
void Put16(TBytes& b, uint16_t v)
{
    Append(b, {uint8_t(v), uint8_t(v >> 8)});
}

// A fresh TImageFormatParams on each call, so anything not read keeps its default, such as an
// empty TGA_AUTHOR.
TImageFormatParams Details(int format, const TBytes& bytes, int index = 0)
{
    TImageFormatParams f;
    ReadFormatDetails(format, bytes, index, f);
    return f;
}

// A Targa 2.0 file: 2 x 1 true colour, image id "pic", and an extension area with author, date,
// key colour, aspect ratio and gamma.
TBytes TgaWithExtension()
{
    // Id length 3, no colour map, image type 10, then five colour-map bytes, all zero.
    TBytes b{3, 0, 10, 0, 0, 0, 0, 0};
    Put16(b, 5); // x origin
    Put16(b, 7); // y origin
    Put16(b, 2);
    Put16(b, 1);
    // 24 bits per pixel; the descriptor 0x20 is what TGA_DESCRIPTOR must report.
    Append(b, {24, 0x20});
    Append(b, imgfix::Text("pic"));
    Append(b, {2, 0, 0, 0, 255, 255, 255}); // one RLE packet of two pixels
    // The extension area starts right after the pixel data, and the footer records this offset.
    const uint32_t extension = uint32_t(b.size());
    TBytes e(495, 0);
    // The area's own size field, 0x01EF = 495, little-endian.
    e[0] = 0xEF;
    e[1] = 0x01;
    const std::string author = "Ann";
    std::copy(author.begin(), author.end(), e.begin() + 2);
    const uint16_t stamp[3] = {3, 14, 2021}; // month, day, year
    for (int i = 0; i < 3; ++i) {
        // Month, day and year as 16-bit words from offset 367, read back as 14 March 2021.
        e[size_t(367 + 2 * i)] = uint8_t(stamp[i]);
        e[size_t(368 + 2 * i)] = uint8_t(stamp[i] >> 8);
    }
    const uint8_t key[4] = {0x30, 0x20, 0x10, 0xFF}; // B, G, R, A of 0xFF102030
    std::copy(key, key + 4, e.begin() + 470);
    // Ratio 3/2 = 1.5 and gamma 22/10 = 2.2, each stored as two 16-bit words with the numerator
    // first.
    const uint8_t ratio[4] = {3, 0, 2, 0}, gamma[4] = {22, 0, 10, 0};
    std::copy(ratio, ratio + 4, e.begin() + 474);
    std::copy(gamma, gamma + 4, e.begin() + 478);
    Append(b, e);
    // The footer holds four bytes of extension offset, four zero bytes of developer offset, then
    // the 17-character signature and a NUL: 26 bytes in all, which the test trims off whole.
    Append(b, {uint8_t(extension), uint8_t(extension >> 8), 0, 0, 0, 0, 0, 0});
    Append(b, imgfix::Text("TRUEVISION-XFILE."));
    b.push_back(0);
    return b;
}

} // namespace

TEST(FormatDetails, TargaHeaderAndExtensionArea)
{
    const TImageFormatParams f = Details(FormatTga, TgaWithExtension());
    EXPECT_TRUE(f.TGA_COMPRESSED);
    EXPECT_FALSE(f.TGA_GRAYLEVEL);
    EXPECT_EQ(f.TGA_XPOS, 5);
    EXPECT_EQ(f.TGA_YPOS, 7);
    EXPECT_EQ(f.TGA_DESCRIPTOR, 0x20);
    EXPECT_EQ(f.TGA_IMAGENAME, "pic");
    EXPECT_EQ(f.TGA_AUTHOR, "Ann");
    EXPECT_EQ(f.TGA_DATE, QDate(2021, 3, 14));
    EXPECT_EQ(f.Background, QColor(0x10, 0x20, 0x30));
    EXPECT_DOUBLE_EQ(f.TGA_ASPECTRATIO, 1.5);
    EXPECT_DOUBLE_EQ(f.TGA_GAMMA, 2.2);

    // Without the footer only the header counts; an extension offset past the end is ignored.
    TBytes noFooter = TgaWithExtension();
    noFooter.resize(noFooter.size() - 26);
    EXPECT_EQ(Details(FormatTga, noFooter).TGA_AUTHOR, QString());
    TBytes farOffset = TgaWithExtension();
    // Raises the third byte of the extension offset to 0x7F, which puts the offset at 0x7F0000 or
    // more, far past the end; the header's image id is still read.
    farOffset[farOffset.size() - 26 + 2] = 0x7F;
    EXPECT_EQ(Details(FormatTga, farOffset).TGA_AUTHOR, QString());
    EXPECT_EQ(Details(FormatTga, farOffset).TGA_IMAGENAME, "pic");
}

TEST(FormatDetails, CursorHotSpotOfTheChosenImage)
{
    // Reserved 0, type 2 and two entries. Each 16-byte entry below carries the hot spot where an
    // icon entry would hold planes and bit count.
    TBytes cur{0, 0, 2, 0, 2, 0};
    for (int i = 0; i < 2; ++i) {
        Append(cur, {32, 32, 0, 0});
        Put16(cur, uint16_t(3 + i)); // hot spot x
        Put16(cur, uint16_t(9 + i)); // hot spot y
        Append(cur, {0, 0, 0, 0, 0, 0, 0, 0});
    }
    // Index 1 picks the second entry, whose hot spot is 3 + 1 and 9 + 1; ICO_SIZES still lists
    // both entries.
    const TImageFormatParams f = Details(FormatCur, cur, 1);
    EXPECT_EQ(f.CUR_XHOTSPOT, 4);
    EXPECT_EQ(f.CUR_YHOTSPOT, 10);
    EXPECT_EQ(f.ICO_SIZES.size(), 2u);
}

TEST(FormatDetails, BitmapVersionsAndCompression)
{
    struct Row
    {
        const char* Name;
        uint32_t HeaderSize;
        uint32_t Compression;
        int Version;
        int Compressed;
    } rows[] = {
        {"Windows 3", 40, 0, 1, 0},  {"RLE8", 40, 1, 1, 1}, {"RLE4", 40, 2, 1, 1},
        {"bit fields", 40, 3, 1, 0}, {"V5", 124, 0, 1, 0},  {"OS/2 1.x", 12, 1, 2, 0},
        {"OS/2 2.x", 64, 4, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // The info header's size sits at byte 14 and the compression at byte 30. The 12-byte OS/2
        // 1.x header ends at byte 26, so its compression byte of 1 is not counted. For OS/2 2.x, 4
        // counts as compressed, while bit fields (3) do not.
        TBytes b(54, 0);
        b[0] = 'B';
        b[1] = 'M';
        b[14] = uint8_t(row.HeaderSize);
        b[30] = uint8_t(row.Compression);
        const TImageFormatParams f = Details(FormatBmp, b);
        EXPECT_EQ(f.BMP_VERSION, row.Version);
        EXPECT_EQ(f.BMP_COMPRESSION, row.Compressed);
    }
}

TEST(FormatDetails, PixmapCommentsEndWithTheHeader)
{
    const TBytes b = imgfix::Text("P6\n# made by hand\n2 # width\n1\n255\n#not a comment: pixel data");
    // Comments run from '#' to the end of the line, including one after a value mid-line. Once
    // maxval 255 and its newline are read, the rest is pixel data.
    EXPECT_EQ(Details(FormatPxm, b).PXM_COMMENTS, QStringList({"made by hand", "width"}));
}

// Every prefix of a well-formed file gives a partial result and reads nothing beyond its end.
TEST(FormatDetails, TruncatedHeadersGivePartialResults)
{
    TBytes gif = imgfix::Text("GIF89a");
    // A 4 x 2 screen whose flags 0x80 give a global table of two colours (six bytes).
    Append(gif, {4, 0, 2, 0, 0x80, 1, 0, 0, 0, 0, 255, 0, 0});
    // A comment "hi", then a graphic control block with delay 10.
    Append(gif, {0x21, 0xFE, 2, 'h', 'i', 0, 0x21, 0xF9, 4, 1, 10, 0, 1, 0});
    // An image descriptor at (1, 0), 2 x 2, with flags 0x40 for interlaced, then one LZW block and
    // the trailer.
    Append(gif, {0x2C, 1, 0, 0, 0, 2, 0, 2, 0, 0x40, 2, 1, 0x44, 0, 0x3B});
    const struct
    {
        int Format;
        TBytes Bytes;
    } files[] = {{FormatGif, gif}, {FormatTga, TgaWithExtension()}};
    for (const auto& file : files) {
        // Prefixes of 0 to size - 1 bytes go through the file's own reader and the ICO and pixmap
        // readers; the results are discarded.
        for (size_t n = 0; n < file.Bytes.size(); ++n) {
            const TBytes cut(file.Bytes.begin(), file.Bytes.begin() + long(n));
            Details(file.Format, cut, 0);
            Details(FormatIco, cut, 0);
            Details(FormatPxm, cut, 0);
        }
    }
    const TImageFormatParams whole = Details(FormatGif, gif);
    EXPECT_EQ(whole.GIF_COMMENTS, QStringList({"hi"}));
    EXPECT_EQ(whole.GIF_DELAYTIME, 10);
    EXPECT_TRUE(whole.GIF_INTERLACED);
    // Cut inside the image descriptor: the screen and the comment are read, the image's fields not.
    const TImageFormatParams cut = Details(FormatGif, TBytes(gif.begin(), gif.begin() + 34));
    EXPECT_EQ(cut.GIF_WINWIDTH, 4);
    EXPECT_EQ(cut.GIF_COMMENTS, QStringList({"hi"}));
    EXPECT_FALSE(cut.GIF_INTERLACED);
}
