// The whole-file TIFF save against libtiff's own decoding and tools: pages, pixel data, colour maps and
// JPEG compression come through a metadata save unchanged; files it cannot rewrite stay untouched.
#include "imaging/TiffSave.h"

#include "../metadata/TiffFixture.h"
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "WriteFaults.h"
#include "imaging/ImageIO.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTree.h"
#include "platform/SafeWrite.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <tiffio.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The kinds of page MakeTiff writes, one directory each, covering strips, tiles, a palette and the
// compressions the save must carry through untouched.
enum class TPage
{
    RgbLzw,
    Jpeg,      // RGB samples, JPEG-compressed: tiffcmp can read it by scanlines
    JpegYCbCr, // subsampled YCbCr JPEG, the usual kind
    Palette,
    Deflate,
    PackBits,
    FaxG4, // bilevel, CCITT group 4
    Tiled, // LZW tiles of 16 x 16, partly outside the image
};

// A libtiff warning handler that prints nothing; TIFFSetWarningHandler is process-wide, so it
// stays in force after it is set.
void Silence(const char*, const char*, va_list) {}

// A TIFF written by libtiff with one directory per page kind, in either byte order.
void MakeTiff(const fs::path& path, bool bigEndian, const std::vector<TPage>& pages)
{
    TIFFSetWarningHandler(Silence);
    // "wb" and "wl" fix big- or little-endian byte order, the MM and II that the traces name.
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    ASSERT_NE(tif, nullptr);
    int n = 0;
    for (TPage kind : pages) {
        const bool jpeg = kind == TPage::Jpeg || kind == TPage::JpegYCbCr;
        // JPEG pages are 64 x 48, whole 16-pixel blocks; the others are 33 x 17, so that rows,
        // strips and tiles end part way.
        const uint32_t w = jpeg ? 64 : 33, h = jpeg ? 48 : 17;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        // Eight bits a sample for every kind; the fax page overrides this below.
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Page n of pages.size(), counted from 0, so each page's numbers differ.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, n, int(pages.size()));
        // A different Artist on each page shows which page's metadata a save changed.
        TIFFSetField(tif, TIFFTAG_ARTIST, ("old artist " + std::to_string(n)).c_str());
        std::vector<uint8_t> row;
        if (kind == TPage::FaxG4) {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            // The whole fax page is one strip, and each row is (33 + 7) / 8 = 5 bytes of one-bit
            // samples.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
            row.resize((w + 7) / 8);
        } else if (kind == TPage::Tiled) {
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // 16 x 16 tiles over 33 x 17 pixels: columns at x 0, 16 and 32 and rows at y 0 and 16
            // make six tiles, most reaching past the image.
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            std::vector<uint8_t> tile(16 * 16 * 3);
            for (uint32_t y = 0; y < h; y += 16)
                for (uint32_t x = 0; x < w; x += 16) {
                    for (size_t i = 0; i < tile.size(); ++i)
                        tile[i] = uint8_t(i * 3 + x * 7 + y * 5 + size_t(n) * 40);
                    ASSERT_GT(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
                }
        } else if (kind == TPage::Palette) {
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
            std::vector<uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 256; ++i) {
                // The colour map is 16-bit, and multiplying by 257 stretches 0..255 to 0..65535;
                // red rises, green falls and blue steps by 7.
                r[size_t(i)] = uint16_t(i * 257);
                g[size_t(i)] = uint16_t((255 - i) * 257);
                b[size_t(i)] = uint16_t((i * 7 % 256) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            row.resize(w);
        } else {
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            if (jpeg) {
                TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                             kind == TPage::Jpeg ? PHOTOMETRIC_RGB : PHOTOMETRIC_YCBCR);
                // With JPEGCOLORMODE_RGB, libtiff takes RGB rows and converts them to YCbCr
                // itself.
                if (kind == TPage::JpegYCbCr)
                    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                // Strips of 16 rows, a whole number of JPEG block rows.
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
            } else {
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                TIFFSetField(tif, TIFFTAG_COMPRESSION,
                             kind == TPage::Deflate    ? COMPRESSION_ADOBE_DEFLATE
                             : kind == TPage::PackBits ? COMPRESSION_PACKBITS
                                                       : COMPRESSION_LZW);
                // Strips of five rows: 17 rows make three full strips and one of two rows.
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
            }
            row.resize(3 * w);
        }
        // Tiled pages were already written tile by tile, so they skip the scanline loop.
        for (uint32_t y = 0; y < h && kind != TPage::Tiled; ++y) {
            // Row bytes vary with column, row and page; for example, byte 0 of row 1 on page 2 is
            // 0 + 11 + 80 = 91.
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = uint8_t(x * 5 + y * 11 + size_t(n) * 40);
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
        // Ends this page's directory; the next pass of the loop fills a new one.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
        ++n;
    }
    TIFFClose(tif);
}

// Every page decoded to RGBA by libtiff.
std::vector<std::vector<uint32_t>> DecodePages(const fs::path& path)
{
    TIFFSetWarningHandler(Silence);
    std::vector<std::vector<uint32_t>> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return pages;
    // Walks only the main chain of directories, so SubIFDs are never decoded.
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> pixels(size_t(w) * h);
        // The final 0 lets libtiff go on past errors; a page it cannot decode becomes an empty
        // vector, so pages still line up by index.
        if (!TIFFReadRGBAImage(tif, w, h, pixels.data(), 0))
            pixels.clear();
        pages.push_back(std::move(pixels));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// An old-style JPEG TIFF as older scanners and cameras wrote it: the whole JPEG stream is both the
// JPEGInterchangeFormat and the one strip, YCbCr with ReferenceBlackWhite 0 255 128 255 128 255.
std::vector<uint8_t> OldStyleJpegTiff()
{
    const std::vector<uint8_t> jpeg = imgfix::EncodeJpeg(64, 48, qRgb(30, 160, 90));
    // build places the strip and the JPEG stream at offset at; the directory's size does not
    // depend on that value.
    const auto build = [&](uint32_t at) {
        tifffixture::TiffBuilder b;
        // 64 x 48, 8 bits in each of three samples, and Compression 6 with Photometric 6:
        // old-style JPEG in YCbCr.
        b.Long(0, 256, {64})
            .Long(0, 257, {48})
            .Short(0, 258, {8, 8, 8})
            .Short(0, 259, {6})
            .Short(0, 262, {6});
        b.AtOffset(0, 273, TiffLong, 1, at).Short(0, 277, {3}).Long(0, 278, {48});
        b.Long(0, 279, {uint32_t(jpeg.size())}).Short(0, 284, {1}).Ascii(0, 315, "old artist");
        // JPEGProc (512) is set to 1, and the interchange format gets the same offset and length
        // as the strip.
        b.Short(0, 512, {1}).AtOffset(0, 513, TiffLong, 1, at).Long(0, 514, {uint32_t(jpeg.size())});
        // YCbCr subsampling of 2 x 2, then the reference black and white as six rationals.
        b.Short(0, 530, {2, 2}).Rational(0, 532, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}});
        return b.Build();
    };
    // The first build only measures the directory bytes; the second points the strip and
    // interchange format right after them.
    std::vector<uint8_t> file = build(uint32_t(build(0).size()));
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    return file;
}

// Every entry of every directory, (directory, tag) -> (type, count, value bytes), leaving out the
// offsets that a new layout changes.
using TEntryMap = std::map<std::pair<size_t, uint16_t>, std::tuple<uint16_t, uint32_t, std::vector<uint8_t>>>;
TEntryMap Entries(const fs::path& path)
{
    constexpr uint16_t Offsets[] = {273, 324, 513, 519, 520, 521, 330, 34665, 34853, 40965};
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    TTiffTree tree;
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; an unreadable file gives an empty or partial map.
    EXPECT_TRUE(ReadTiffTree(TByteReader(bytes), 0, {}, tree));
    TEntryMap map;
    // Type, count and raw value bytes together form the value, so a change of type or of a value's
    // bytes shows up.
    for (size_t d = 0; d < tree.Dirs.size(); ++d)
        for (const TTiffTreeEntry& e : tree.Dirs[d].Entries)
            if (std::find(std::begin(Offsets), std::end(Offsets), e.Tag) == std::end(Offsets))
                map[{d, e.Tag}] = {e.Type, e.Count, e.Value};
    return map;
}

// Decoded pixels of every page compared by libtiff's own tools, as a user would check them.
bool ToolsSeeTheSamePixels(const fs::path& a, const fs::path& b)
{
    // Without both tools the check passes, so the test still runs where libtiff's tools are not
    // installed.
    if (!testsupport::HaveProgram("tiff2rgba") || !testsupport::HaveProgram("tiffcmp"))
        return true;
    // Each file is first turned into an uncompressed RGBA TIFF beside it, so that tiffcmp compares
    // decoded pixels rather than compressed bytes.
    const fs::path ra = a.string() + ".rgba.tif", rb = b.string() + ".rgba.tif";
    return testsupport::RunProgram({"tiff2rgba", "-c", "none", a.string(), ra.string()}) == 0 &&
           testsupport::RunProgram({"tiff2rgba", "-c", "none", b.string(), rb.string()}) == 0 &&
           testsupport::RunProgram({"tiffcmp", "-t", ra.string(), rb.string()}) == 0;
}

void ReadRecord(const fs::path& path, int page, TIOParamsVals& record)
{
    // The page index is set before the read, so the record is filled from that page.
    record.SetImageIndex(page);
    // FILENAME names the file for the in-place writers, which take the path from the record.
    record.FILENAME = QString::fromStdString(path.string()).toStdU16String();
    // The record is filled from the file's bytes in memory.
    ASSERT_TRUE(ReadTiffStream(testsupport::ReadFileBytes(path), record));
}

// A 2 x 1 grey page whose strip follows its directories; more adds the entries and directories a case
// needs, after the image tags.
std::vector<uint8_t> GreyPage(bool big, const std::function<void(tifffixture::TiffBuilder&)>& more)
{
    // Two builds, as in OldStyleJpegTiff: the first measures the directories, the second points
    // the strip at the end.
    const auto build = [&](uint32_t at) {
        tifffixture::TiffBuilder b(big);
        b.Long(0, 256, {2}).Long(0, 257, {1}).Short(0, 258, {8}).Short(0, 259, {1}).Short(0, 262, {1});
        // One strip holding one row of two bytes.
        b.AtOffset(0, 273, TiffLong, 1, at).Short(0, 277, {1}).Long(0, 278, {1}).Long(0, 279, {2});
        b.Ascii(0, 315, "old artist");
        more(b);
        return b.Build();
    };
    std::vector<uint8_t> file = build(uint32_t(build(0).size()));
    // The two grey samples, 10 and 20, decode as 0xFF0A0A0A and 0xFF141414 in libtiff's packed
    // ABGR.
    file.insert(file.end(), {10, 20});
    return file;
}

// exiftool's warnings and errors about a file (a bad directory, a bad format), one per line; empty
// when it has none or exiftool is not installed.
std::string ExiftoolWarnings(const fs::path& path)
{
    std::string out;
    // -a keeps repeated messages and -s3 prints values alone.
    testsupport::RunProgram({"exiftool", "-a", "-s3", "-Warning", "-Error", path.string()}, &out);
    return out;
}

} // namespace

TEST(TiffSaveTest, PagesAndPixelsSurviveAMetadataSave)
{
    QString error;
    testsupport::TempDir dir;
    const std::vector<TPage> pages = {TPage::RgbLzw, TPage::Jpeg, TPage::Palette};
    // Each byte order, with each of the three pages saved in turn.
    for (bool big : {false, true}) {
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(std::string(big ? "MM" : "II") + " page " + std::to_string(page));
            const fs::path original = dir / "original.tif", saved = dir / "saved.tif";
            // A fresh original every pass, so that earlier saves do not carry over.
            MakeTiff(original, big, pages);
            fs::copy_file(original, saved, fs::copy_options::overwrite_existing);

            TIOParamsVals record;
            ReadRecord(saved, page, record);
            EXPECT_EQ(record.EXIF_ARTIST, "old artist " + std::to_string(page));
            // Exif, GPS and IPTC are all edited at once on the chosen page.
            record.EXIF_HASEXIF = true;
            record.EXIF_ARTIST = "new artist";
            record.EXIF_EXPOSURETIME = 0.004;
            record.EXIF_GPSLATITUDEREF = "N";
            record.EXIF_GPSLATITUDEDEGREES = 48;
            record.IPTC_INFO.AddText(2, 25, "keyword");
            ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(saved.string()), nullptr, error));

            // libtiff must decode every page, edited or not, to the same pixels as before.
            const auto before = DecodePages(original), after = DecodePages(saved);
            ASSERT_EQ(after.size(), pages.size());
            EXPECT_EQ(after, before);
            for (int other = 0; other < 3; ++other) {
                TIOParamsVals back;
                ReadRecord(saved, other, back);
                // Every page still reports three images, so the chain of pages survived.
                EXPECT_EQ(back.TIFF_IMAGECOUNT, 3);
                if (other == page) {
                    EXPECT_EQ(back.EXIF_ARTIST, "new artist");
                    EXPECT_EQ(back.EXIF_EXPOSURETIME, 0.004);
                    EXPECT_EQ(back.EXIF_GPSLATITUDEDEGREES, 48.0);
                    EXPECT_EQ(back.IPTC_INFO.GetText(back.IPTC_INFO.IndexOf(2, 25)), "keyword");
                } else {
                    EXPECT_EQ(back.EXIF_ARTIST, "old artist " + std::to_string(other));
                }
            }
            if (testsupport::HaveProgram("tiffcmp")) {
                // tiffcmp must first accept a file as equal to itself, or its verdict on the saved
                // file would mean nothing.
                ASSERT_EQ(testsupport::RunProgram({"tiffcmp", original.string(), original.string()}), 0);
                EXPECT_EQ(testsupport::RunProgram({"tiffcmp", original.string(), saved.string()}), 0);
            }
            if (testsupport::HaveProgram("tiffinfo")) {
                std::string info;
                EXPECT_EQ(testsupport::RunProgram({"tiffinfo", saved.string()}, &info), 0);
                size_t directories = 0;
                // Counts tiffinfo's directory headers by searching again from just past each one
                // found.
                for (size_t at = info.find("=== TIFF directory"); at != std::string::npos;
                     at = info.find("=== TIFF directory", at + 1))
                    ++directories;
                EXPECT_EQ(directories, 3u);
                // The JPEG page is still JPEG-compressed and the palette page keeps its colour
                // map.
                EXPECT_NE(info.find("Compression Scheme: JPEG"), std::string::npos);
                EXPECT_NE(info.find("Color Map"), std::string::npos);
            }
        }
    }
}

TEST(TiffSaveTest, ExiftoolReadsTheSavedMetadata)
{
    QString error;
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    const fs::path path = dir / "one.tif", original = dir / "original.tif";
    // A big-endian file with one subsampled YCbCr JPEG page.
    MakeTiff(path, true, {TPage::JpegYCbCr});
    fs::copy_file(path, original);
    TIOParamsVals record;
    ReadRecord(path, 0, record);
    record.EXIF_HASEXIF = true;
    record.EXIF_ARTIST = "Artist";
    record.EXIF_MAKE = "Make";
    record.EXIF_BRIGHTNESSVALUE = -1.5;
    ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));
    std::string out;
    // -n prints numbers unconverted, so Compression shows as 7 and PageNumber as the stored 0 1.
    testsupport::RunProgram({"exiftool", "-n", "-s", "-s", "-Artist", "-Make", "-BrightnessValue",
                             "-Compression", "-PageNumber", path.string()},
                            &out);
    // In the order exiftool meets them in the file.
    EXPECT_EQ(out, "Artist: Artist\nMake: Make\nBrightnessValue: -1.5\nCompression: 7\nPageNumber: 0 1\n");
    // The save must keep the pixels and exactly one page.
    EXPECT_EQ(DecodePages(path), DecodePages(original));
    EXPECT_EQ(DecodePages(path).size(), 1u);
}

TEST(TiffSaveTest, FilesItCannotRewriteStayUntouched)
{
    QString error;
    testsupport::TempDir dir;
    const fs::path good = dir / "good.tif";
    MakeTiff(good, false, {TPage::RgbLzw});
    const std::vector<uint8_t> goodBytes = testsupport::ReadFileBytes(good);

    // The strip offsets of the only page point past the end of the file.
    std::vector<uint8_t> stripsOutside = goodBytes;
    {
        TIOParamsVals probe;
        TTIFFDirContext c;
        c.Stream = TByteReader(stripsOutside);
        int walked = 0;
        // Loads the first directory from the offset in header bytes 4 to 7.
        ASSERT_TRUE(LoadIfd(0, *c.Stream.U32(4), c, walked));
        const int i = FindTag(273, c);
        ASSERT_GE(i, 0);
        const TTIFFEntry& e = c.Entries[size_t(i)];
        // A value stands inline in the entry when it fits in four bytes, otherwise at the offset
        // the entry holds; 17 rows in strips of five give four offsets, too many for the entry, so
        // this is the table.
        const uint64_t at = e.Size() <= 4 ? c.EntryTablePos + 12ull * uint64_t(i) + 8 : e.Value;
        // In little-endian order byte 3 is the top byte of the first offset, which now points at
        // least 0x7F000000 bytes in, past the end.
        stripsOutside[at + 3] = 0x7F;
    }
    // A page with a size but no image data.
    std::vector<uint8_t> noStrips = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 8,
                                     0,   0,   0,  1, 1, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    const struct
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Page;
    } cases[] = {
        {"not a TIFF", {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'}, 0},
        {"page past the end of the chain", goodBytes, 1},
        {"strips outside the file", stripsOutside, 0},
        {"no image data", noStrips, 0},
        {"empty file", {}, 0},
    };
    // Each case must be refused, with the bytes on disk exactly as written; the same path is
    // reused for every case.
    for (const auto& c : cases) {
        const fs::path path = dir / "case.tif";
        testsupport::WriteFileBytes(path, c.Bytes);
        TIOParamsVals record;
        // The page index is set without reading the file, since none of these files can be read.
        record.SetImageIndex(c.Page);
        record.EXIF_HASEXIF = true;
        record.EXIF_ARTIST = "x";
        EXPECT_FALSE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error)) << c.Name;
        EXPECT_EQ(testsupport::ReadFileBytes(path), c.Bytes) << c.Name;
    }
    TIOParamsVals none;
    // A file that does not exist is refused too.
    EXPECT_FALSE(SaveTiffFile(none, QString::fromStdString((dir / "missing.tif").string()), nullptr, error));
}

// The page's own PageNumber was copied with the image tags and the record's added beside it: two
// entries with one tag. The record's numbers win when it has them; else the stored ones stay.
TEST(TiffSaveTest, PageNumberIsWrittenOnce)
{
    QString error;
    testsupport::TempDir dir;
    const struct
    {
        const char* Name;
        int32_t Number, Count;
        uint16_t Expected[2];
    } cases[] = {
        {"record without page numbers", -1, -1, {1, 3}},
        {"record with the stored numbers", 1, 3, {1, 3}},
        {"record with other numbers", 4, 7, {4, 7}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "pages.tif";
        // Three pages; page 1 stores PageNumber 1 of 3.
        MakeTiff(path, false, {TPage::RgbLzw, TPage::PackBits, TPage::Deflate});
        TIOParamsVals record;
        ReadRecord(path, 1, record);
        // ResetMetadata clears what was read, then the Artist and the page numbers are set afresh;
        // -1 stands for a record without page numbers.
        record.ResetMetadata();
        record.EXIF_HASEXIF = true;
        record.EXIF_ARTIST = "artist";
        record.TIFF_PAGENUMBER = c.Number;
        record.TIFF_PAGECOUNT = c.Count;
        ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error)) << c.Name;

        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
        TTiffTree tree;
        // Reads back the saved file and searches its main directory for tag 297 (PageNumber).
        ASSERT_TRUE(ReadTiffTree(TByteReader(bytes), 0, {1, -1, false}, tree)) << c.Name;
        std::vector<std::vector<uint8_t>> pageNumbers;
        for (const TTiffTreeEntry& e : tree.Dirs[size_t(tree.Main)].Entries)
            if (e.Tag == 297)
                pageNumbers.push_back(e.Value);
        ASSERT_EQ(pageNumbers.size(), 1u) << c.Name;
        // PageNumber is two little-endian SHORTs; values under 256 give the low byte then 0, so 1
        // of 3 is {1, 0, 3, 0}.
        const std::vector<uint8_t> expected = {uint8_t(c.Expected[0]), 0, uint8_t(c.Expected[1]), 0};
        EXPECT_EQ(pageNumbers[0], expected) << c.Name;
    }
}

TEST(TiffSaveTest, DocumentAndPageNamesEndInTheirNul)
{
    QString error;
    // An ASCII value's count includes its NUL, also when the text is short enough to stand inline.
    testsupport::TempDir dir;
    // Three name lengths: "Leo" with its NUL is four bytes and fits inline, "abcd" with its NUL
    // needs five and does not, and the long name is stored elsewhere too.
    for (const std::string name : {"Leo", "abcd", "a longer name"}) {
        const fs::path path = dir / "named.tif";
        MakeTiff(path, false, {TPage::RgbLzw});
        TIOParamsVals record;
        ReadRecord(path, 0, record);
        record.ResetMetadata();
        record.TIFF_DOCUMENTNAME = name;
        record.TIFF_PAGENAME = name;
        ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error)) << name;

        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
        TTiffTree tree;
        ASSERT_TRUE(ReadTiffTree(TByteReader(bytes), 0, {0, -1, false}, tree)) << name;
        std::string expected = name;
        expected += '\0';
        // 269 is DocumentName and 285 is PageName.
        for (const uint16_t tag : {269, 285}) {
            const auto& entries = tree.Dirs[size_t(tree.Main)].Entries;
            const auto e = std::find_if(entries.begin(), entries.end(),
                                        [&](const TTiffTreeEntry& x) { return x.Tag == tag; });
            ASSERT_NE(e, entries.end()) << name << " " << tag;
            // The count must include the closing NUL.
            EXPECT_EQ(e->Count, expected.size()) << name << " " << tag;
            EXPECT_EQ(std::string(e->Value.begin(), e->Value.end()), expected) << name << " " << tag;
        }
    }
}

TEST(TiffSaveTest, InPlaceWritersReplaceTheFileOrLeaveIt)
{
    QString error;
    testsupport::TempDir dir;
    const fs::path path = dir / "raw.tif";
    MakeTiff(path, true, {TPage::RgbLzw});
    TIOParamsVals record;
    ReadRecord(path, 0, record);
    record.EXIF_ARTIST = "New artist!!"; // 12 letters and the NUL fill the 13-byte "old artist 0"
    record.IPTC_INFO.AddText(2, 25, "kw");
    QString cut;
    // Rewrites the Exif of the file named by FILENAME in place; cut must stay empty for an Artist
    // of this size.
    ASSERT_TRUE(WriteExifIntoTiffFile(record, nullptr, cut, error));
    EXPECT_TRUE(cut.isEmpty()) << cut.toStdString();
    ASSERT_TRUE(WriteIptcIntoTiffFile(record, nullptr, error));
    TIOParamsVals back;
    ReadRecord(path, 0, back);
    EXPECT_EQ(back.EXIF_ARTIST, "New artist!!");
    EXPECT_EQ(back.IPTC_INFO.GetText(back.IPTC_INFO.IndexOf(2, 25)), "kw");
    // After both in-place writes the file still has one decodable page.
    EXPECT_EQ(DecodePages(path).size(), 1u);

    // A failing replace leaves the file as it was and reports it.
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);
    record.EXIF_ARTIST = "Another one!!";
    // Every write step fails, so the replace does not happen and the bytes must stay.
    testsupport::SetSafeWriteFailureHook([](int) { return false; });
    EXPECT_FALSE(WriteExifIntoTiffFile(record, nullptr, cut, error));
    testsupport::SetSafeWriteFailureHook({});
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);

    // A FILENAME in a folder that does not exist: both writers must fail, since they take the path
    // from the record.
    record.FILENAME = u"/nonexistent/folder/file.tif";
    EXPECT_FALSE(WriteExifIntoTiffFile(record, nullptr, cut, error));
    EXPECT_FALSE(WriteIptcIntoTiffFile(record, nullptr, error));
}

// A file whose IPTC declares its character set (1:90) keeps the envelope record first after an
// edit, by both TIFF writers; exiftool's validation checks the record sequence.
TEST(TiffSaveTest, IptcRecordsStayInSequence)
{
    QString error;
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    const struct
    {
        const char* Name;
        bool InPlace;
    } cases[] = {{"whole save", false}, {"in place", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = dir / "iptc.tif";
        // Each case starts from a new file.
        fs::remove(path);
        MakeTiff(path, false, {TPage::RgbLzw});
        // exiftool writes the character set (record 1, dataset 90) and City (record 2, dataset 90)
        // into the file's IPTC.
        ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                           "-IPTC:CodedCharacterSet=UTF8", "-IPTC:City=Ulm", path.string()}),
                  0);
        TIOParamsVals record;
        ReadRecord(path, 0, record);
        TIPTCInfoList edited;
        // Copies every dataset except City, then appends a new City at the end of the list.
        for (int i = 0; i < record.IPTC_INFO.Count(); ++i)
            if (record.IPTC_INFO.GetRecord(i) != 2 || record.IPTC_INFO.GetDataset(i) != 90)
                edited.AddText(record.IPTC_INFO.GetRecord(i), record.IPTC_INFO.GetDataset(i),
                               record.IPTC_INFO.GetText(i));
        edited.AddText(2, 90, "Köln");
        record.IPTC_INFO.Assign(&edited);
        // The same edited record goes through either the whole-file save or the in-place IPTC
        // writer.
        ASSERT_TRUE(c.InPlace ? WriteIptcIntoTiffFile(record, nullptr, error)
                              : SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));
        std::string out;
        testsupport::RunProgram({"exiftool", "-validate", "-warning", "-a", "-s", "-s", "-s", path.string()},
                                &out);
        // exiftool's validation reports IPTC records that are out of sequence, and none may
        // appear.
        EXPECT_EQ(out.find("out of sequence"), std::string::npos) << out;
        // The new City must read back exactly, non-ASCII letter included.
        testsupport::RunProgram({"exiftool", "-s", "-s", "-s", "-IPTC:City", path.string()}, &out);
        EXPECT_EQ(out, "Köln\n");
    }
}

TEST(TiffSaveTest, SubDirectoriesAndLaterPagesAreCarriedOver)
{
    QString error;
    // Page 0 with a reduced-resolution SubIFD, page 1 after it; each a 2 x 1 grey image of its own.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        tifffixture::TiffBuilder b(big);
        // AddIfd returns the new directories' indexes, 1 for the SubIFD and 2 for page 1, which
        // the descriptions below carry.
        const int sub = b.AddIfd(), page1 = b.AddIfd();
        for (int ifd : {0, sub, page1}) {
            b.Long(ifd, 256, {2})
                .Long(ifd, 257, {1})
                .Short(ifd, 258, {8})
                .Short(ifd, 259, {1})
                .Short(ifd, 262, {1});
            // Strip offset 0 for now; the real offsets are patched in after the build.
            b.Long(ifd, 273, {0}).Short(ifd, 277, {1}).Long(ifd, 278, {1}).Long(ifd, 279, {2});
            b.Ascii(ifd, 270, "directory " + std::to_string(ifd));
        }
        // Directory 0 points at the SubIFD through tag 330, and at page 1 as its next directory.
        b.SubIfd(0, 330, sub).Next(0, page1);
        // Pixel data last, strip offsets pointed at it.
        tifffixture::Bytes file = b.Build();
        // Pixel data starts at the end of the built file, two bytes each for page 0, the SubIFD
        // and page 1.
        const uint32_t pixels = uint32_t(file.size());
        file.insert(file.end(), {10, 20, 30, 40, 50, 60});
        for (int ifd : {0, sub, page1}) {
            TTIFFDirContext c;
            c.Stream = TByteReader(file);
            c.LittleEndian = !big;
            int walked = 0;
            // The header's first-directory offset, read in the file's byte order; the SubIFD's
            // position is found differently below.
            const uint32_t at = ifd == sub ? 0 : *TByteReader(file, c.Order()).U32(4);
            if (ifd == sub) {
                TTIFFDirContext parent = c;
                LoadIfd(0, *TByteReader(file, c.Order()).U32(4), parent, walked);
                // The SubIFD is found through the value of directory 0's tag 330.
                LoadIfd(0, uint32_t(ReadTagInteger(parent, 330, 0)), c, walked);
            } else {
                // Page 1 is loaded as index 1 of the main chain, starting from the first
                // directory.
                LoadIfd(ifd == 0 ? 0 : 1, at, c, walked);
            }
            const int i = FindTag(273, c);
            // Each directory's strip offset: pixels + 0 for page 0, + 2 for the SubIFD and + 4 for
            // page 1, encoded in the file's byte order by the builder.
            const auto v = b.U32(pixels + uint32_t(ifd == 0 ? 0 : ifd == sub ? 2 : 4));
            // The single LONG stands inline, in the value field 8 bytes into the entry.
            std::copy(v.begin(), v.end(),
                      file.begin() + ptrdiff_t(c.EntryTablePos + 12ull * uint64_t(i) + 8));
        }
        testsupport::TempDir dir;
        const fs::path path = dir / "sub.tif";
        testsupport::WriteFileBytes(path, file);

        TIOParamsVals record;
        ReadRecord(path, 0, record);
        record.EXIF_HASEXIF = true;
        record.EXIF_ARTIST = "saved";
        ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));

        TIOParamsVals first, subImage, second;
        ReadRecord(path, 0, first);
        // Setting TIFF_SUBINDEX before the read selects SubIFD 0 of page 0 instead of the page
        // itself.
        subImage.TIFF_SUBINDEX = 0;
        ReadRecord(path, 0, subImage);
        ReadRecord(path, 1, second);
        EXPECT_EQ(first.EXIF_ARTIST, "saved");
        // Two pages in the main chain; the SubIFD is not counted.
        EXPECT_EQ(first.TIFF_IMAGECOUNT, 2);
        EXPECT_EQ(subImage.TIFF_IMAGEDESCRIPTION, "directory 1");
        EXPECT_EQ(second.TIFF_IMAGEDESCRIPTION, "directory 2");
        // libtiff decodes only the main chain: page 0's samples 10 and 20 and page 1's 50 and 60,
        // without the SubIFD's 30 and 40.
        const std::vector<std::vector<uint32_t>> expected = {{0xFF0A0A0A, 0xFF141414},
                                                             {0xFF323232, 0xFF3C3C3C}};
        EXPECT_EQ(DecodePages(path), expected);
    }
}

// The corpus TIFF files saved with a new Artist: every other tag exiftool lists stays, and libtiff
// decodes the same pixels. A short Artist stands inline in its entry, so the save appends nothing but
// the directory.
TEST(TiffSaveTest, CorpusFilesKeepTheirTagsAndPixels)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    for (const char* name : {"Arbitro.tiff", "Jobagent.tiff"})
        for (const std::string artist : {"Quillon test artist", "X"}) {
            SCOPED_TRACE(std::string(name) + " / " + artist);
            // The copy from the previous pass is removed, so every pass starts from the unchanged
            // corpus file.
            fs::remove(dir / name);
            const fs::path path = testsupport::CopyCorpusFile(name, dir.path());
            if (path.empty())
                GTEST_SKIP() << "no corpus";
            const fs::path original = dir / (std::string("original-") + name);
            fs::copy_file(path, original, fs::copy_options::overwrite_existing);
            TIOParamsVals record;
            ReadRecord(path, 0, record);
            record.EXIF_ARTIST = artist;
            QString error;
            ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error))
                << error.toStdString();
            EXPECT_EQ(DecodePages(path), DecodePages(original));

            // The file-system and exiftool's own groups change with every copy.
            const auto tags = [](const fs::path& file) {
                auto map = testsupport::ExiftoolTags(file);
                std::erase_if(map, [](const auto& kv) {
                    return kv.first.rfind("[System]", 0) == 0 || kv.first.rfind("[ExifTool]", 0) == 0;
                });
                return map;
            };
            const auto before = tags(original), after = tags(path);
            // A missing Artist counts as empty and fails the comparison.
            EXPECT_EQ(after.count("[IFD0] Artist") ? after.at("[IFD0] Artist") : "", artist);
            for (const auto& [key, value] : before) {
                if (key == "[IFD0] Artist")
                    continue;
                const auto it = after.find(key);
                // Every tag exiftool saw before, apart from Artist, must still be there with the
                // same value; tags the save adds are not checked.
                EXPECT_TRUE(it != after.end() && it->second == value) << key << " : " << value;
            }
        }
}

TEST(TiffSaveTest, ARecordSavesAgainWithoutReadingTheFileAnew)
{
    testsupport::TempDir dir;
    const fs::path tiff = dir / "page.tif";
    MakeTiff(tiff, true, {TPage::JpegYCbCr});
    const QString path = QString::fromStdString(tiff.string());
    TImageIO io;
    // The record is read once; the second save uses it as the first save left it, without reading
    // the changed file again.
    ASSERT_TRUE(io.ReadParamsFromFile(path));
    io.Params.EXIF_ARTIST = "Saved by name";
    QString error;
    ASSERT_TRUE(SaveTiffFile(io.Params, path, nullptr, error)) << error.toStdString();
    io.Params.EXIF_COPYRIGHT = "Second save";
    ASSERT_TRUE(SaveTiffFile(io.Params, path, nullptr, error)) << error.toStdString();
    TImageIO back;
    ASSERT_TRUE(back.ReadParamsFromFile(path));
    EXPECT_EQ(back.Params.EXIF_ARTIST, "Saved by name");
    EXPECT_EQ(back.Params.EXIF_COPYRIGHT, "Second save");
}

// A metadata save of each kind of image data: pixels decode the same on every page, the entries of
// the other pages come through bit for bit, and so do the saved page's entries that were not edited
// (old-style JPEG keeps its ReferenceBlackWhite as the four whole numbers it was).
TEST(TiffSaveTest, EveryKindOfImageDataKeepsPixelsAndTags)
{
    testsupport::TempDir dir;
    const struct
    {
        const char* Name;
        bool BigEndian;
        std::vector<TPage> Pages;
        int SavedPage;
    } cases[] = {
        {"deflate", false, {TPage::Deflate}, 0},
        {"packbits", false, {TPage::PackBits}, 0},
        {"ccitt g4", false, {TPage::FaxG4}, 0},
        {"tiled", false, {TPage::Tiled}, 0},
        {"two pages, the second saved", false, {TPage::Deflate, TPage::FaxG4}, 1},
        {"big-endian", true, {TPage::Tiled, TPage::PackBits, TPage::JpegYCbCr}, 1},
        {"old-style jpeg", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path original = dir / "original.tif", saved = dir / "saved.tif";
        // An empty page list stands for the old-style JPEG file.
        if (c.Pages.empty())
            testsupport::WriteFileBytes(original, OldStyleJpegTiff());
        else
            MakeTiff(original, c.BigEndian, c.Pages);
        fs::copy_file(original, saved, fs::copy_options::overwrite_existing);
        TIOParamsVals record;
        ReadRecord(saved, c.SavedPage, record);
        record.EXIF_ARTIST = "new artist";
        QString error;
        ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(saved.string()), nullptr, error))
            << error.toStdString();

        const auto before = DecodePages(original), after = DecodePages(saved);
        // The original must decode, with a non-empty first page, so that equal results are not two
        // failures.
        ASSERT_FALSE(before.empty());
        EXPECT_FALSE(before.front().empty());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(ToolsSeeTheSamePixels(original, saved));
        TIOParamsVals back;
        ReadRecord(saved, c.SavedPage, back);
        EXPECT_EQ(back.EXIF_ARTIST, "new artist");

        const TEntryMap old = Entries(original), now = Entries(saved);
        for (const auto& [key, value] : old) {
            // Only the saved page's Artist (315) may differ; position tags are already left out of
            // both maps.
            if (key == std::pair<size_t, uint16_t>{size_t(c.SavedPage), uint16_t(315)})
                continue;
            const auto it = now.find(key);
            // Every other entry of every directory must keep its type, count and bytes exactly.
            EXPECT_TRUE(it != now.end() && it->second == value)
                << "directory " << key.first << " tag " << key.second;
        }
        // The old directory and its values are gone, not just unlinked.
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(saved);
        // The old-style file's Artist has no page number after it.
        const std::string oldArtist =
            c.Pages.empty() ? "old artist" : "old artist " + std::to_string(c.SavedPage);
        // The old Artist text appears nowhere in the bytes, so the old directory was not left
        // behind as unreferenced data.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), oldArtist.begin(), oldArtist.end()), bytes.end());
    }
}

// After "delete all metadata" the GPS position, the artist and the caption are nowhere in the file's
// bytes; the file is no larger than before, and saving again gives the same bytes.
TEST(TiffSaveTest, DeletedMetadataLeavesNoTraceInTheFile)
{
    QString error;
    testsupport::TempDir dir;
    const fs::path path = dir / "private.tif";
    MakeTiff(path, false, {TPage::RgbLzw, TPage::PackBits});
    {
        TIOParamsVals record;
        ReadRecord(path, 0, record);
        record.EXIF_HASEXIF = true;
        record.EXIF_ARTIST = "Private Person";
        record.EXIF_IMAGEDESCRIPTION = "Caption of the secret place";
        record.EXIF_GPSVERSIONID = "2.2.0.0";
        record.EXIF_GPSLATITUDEREF = "N";
        record.EXIF_GPSLATITUDEDEGREES = 47.123456;
        record.EXIF_GPSMAPDATUM = "SECRET-DATUM";
        record.IPTC_INFO.AddText(2, 120, "IPTC caption of the secret place");
        ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));
    }
    const std::vector<uint8_t> withMetadata = testsupport::ReadFileBytes(path);
    const auto contains = [](const std::vector<uint8_t>& bytes, std::string_view text) {
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    };
    // 47.123456 as the writer stores it: 47123456 / 1000000.
    const uint8_t latitude[] = {0x00, 0x0A, 0xCF, 0x02};
    const std::string latitudeBytes(std::begin(latitude), std::end(latitude));
    const char* secrets[] = {"Private Person", "secret place", "SECRET-DATUM"};
    // Each planted text must be in the file before the deletion, or its absence afterwards would
    // prove nothing.
    for (const char* secret : secrets)
        ASSERT_TRUE(contains(withMetadata, secret)) << secret;

    std::vector<uint8_t> first;
    // Two deletion saves, each reading the record afresh from the file.
    for (int save = 0; save < 2; ++save) {
        TIOParamsVals record;
        ReadRecord(path, 0, record);
        record.ResetMetadata();
        ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
        for (const char* secret : secrets)
            EXPECT_FALSE(contains(bytes, secret)) << secret;
        EXPECT_FALSE(contains(bytes, latitudeBytes));
        // Deleting must not make the file grow.
        EXPECT_LE(bytes.size(), withMetadata.size());
        // The second deletion must give the same bytes as the first.
        if (save == 0)
            first = bytes;
        else
            EXPECT_EQ(bytes, first);
    }
    // Both pages still decode after the deletions.
    EXPECT_EQ(DecodePages(path).size(), 2u);
}

// A file the writer cannot take whole is refused with the reason, and never touched.
TEST(TiffSaveTest, RefusedFilesSayWhy)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "big.tif";
    // A BigTIFF header (43, offset size 8) with one directory, as libtiff writes it.
    TIFF* tif = TIFFOpen(path.c_str(), "w8");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const uint8_t row[4] = {1, 2, 3, 4};
    // const_cast because TIFFWriteScanline takes a non-const buffer.
    TIFFWriteScanline(tif, const_cast<uint8_t*>(row), 0, 0);
    TIFFClose(tif);
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);
    TIOParamsVals record;
    // Only an Artist is set; the record is never read from the BigTIFF file.
    record.EXIF_ARTIST = "x";
    QString error;
    EXPECT_FALSE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));
    // The refusal gives this exact reason.
    EXPECT_EQ(error, "BigTIFF files are not supported");
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);
}

// An Exif or GPS pointer that leads to an empty directory or past the end of the file leads to no
// directory. An edit of a field of that directory makes a new one and points at it; an edit of another
// field leaves the pointer as it is, so the save is refused, naming the directory, with the file as it
// was. Never a pointer of 0, which would lead to the header.
TEST(TiffSaveTest, ABrokenExifOrGpsPointerIsReplacedOrTheSaveRefused)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "broken.tif";
    // The Exif (34665) and GPS (34853) pointers, each broken two ways and edited two ways, in both
    // byte orders: sixteen runs.
    for (const uint16_t pointer : {34665, 34853}) {
        const bool exif = pointer == 34665;
        for (const bool empty : {true, false}) {
            for (const bool ofThatDirectory : {true, false}) {
                for (const bool big : {false, true}) {
                    SCOPED_TRACE(std::string(exif ? "Exif" : "GPS") + (empty ? " empty" : " past the end") +
                                 (ofThatDirectory ? ", its field edited" : ", Artist edited") +
                                 (big ? " (MM)" : " (II)"));
                    const std::vector<uint8_t> file = GreyPage(big, [&](tifffixture::TiffBuilder& b) {
                        // Either a directory with no entries, or a pointer value of 0x100000, far
                        // past the end of the small file.
                        if (empty)
                            b.SubIfd(0, pointer, b.AddIfd());
                        else
                            b.AtOffset(0, pointer, TiffLong, 1, 0x100000);
                    });
                    testsupport::WriteFileBytes(path, file);
                    TIOParamsVals record;
                    ReadRecord(path, 0, record);
                    record.EXIF_HASEXIF = true;
                    if (!ofThatDirectory) {
                        record.EXIF_ARTIST = "new artist";
                    } else if (exif) {
                        // An edit of a field that belongs in the Exif directory.
                        record.SetIsoSpeedRating(0, 400);
                    } else {
                        // An edit of fields that belong in the GPS directory.
                        record.EXIF_GPSLATITUDEREF = "N";
                        record.EXIF_GPSLATITUDEDEGREES = 48;
                    }
                    QString error;
                    const bool saved =
                        SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error);
                    if (!ofThatDirectory) {
                        EXPECT_FALSE(saved);
                        // The refusal names the directory and its tag.
                        EXPECT_TRUE(error.contains(exif ? "the Exif directory (tag 34665)"
                                                        : "the GPS directory (tag 34853)"))
                            << error.toStdString();
                        // The file is byte for byte as written.
                        EXPECT_EQ(testsupport::ReadFileBytes(path), file);
                        continue;
                    }
                    ASSERT_TRUE(saved) << error.toStdString();
                    TIOParamsVals back;
                    ReadRecord(path, 0, back);
                    // The Artist was not edited in these runs and keeps its stored value.
                    EXPECT_EQ(back.EXIF_ARTIST, "old artist");
                    if (exif)
                        EXPECT_EQ(back.GetIsoSpeedRating(0), 400);
                    else
                        EXPECT_EQ(back.EXIF_GPSLATITUDEDEGREES, 48.0);
                    TTiffTree tree;
                    ASSERT_TRUE(ReadTiffTree(TByteReader(testsupport::ReadFileBytes(path)), 0, {}, tree));
                    // SubDir finds a directory where the pointer now leads.
                    EXPECT_GE(tree.SubDir(0, pointer), 0);
                    // The grey page still decodes as 10 and 20.
                    EXPECT_EQ(DecodePages(path),
                              (std::vector<std::vector<uint32_t>>{{0xFF0A0A0A, 0xFF141414}}));
                    if (testsupport::HaveProgram("exiftool")) {
                        // exiftool reports no warning or error for the saved file.
                        EXPECT_EQ(ExiftoolWarnings(path), "");
                        std::string value;
                        testsupport::RunProgram(
                            {"exiftool", "-n", "-s3", exif ? "-ISO" : "-GPSLatitude", path.string()}, &value);
                        EXPECT_EQ(value, exif ? "400\n" : "48\n");
                    }
                }
            }
        }
    }
}

// The directories behind the pointer tags that TIFF, DNG and the camera formats name besides Exif and
// GPS come through a save of another field with every value, whether the pointer is typed LONG or
// IFD (a deletion of the metadata may drop them, pointer and all); one that leads outside the file is
// not left pointing into the rearranged file: the save is refused, naming it.
TEST(TiffSaveTest, EveryDirectoryOfTheFileComesThroughASave)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "private.tif";
    // SubIFDs and four more pointer tags, each with the name the refusal message must use.
    const std::pair<uint16_t, const char*> pointers[] = {{330, "SubIFDs"},
                                                         {0x0190, "GlobalParametersIFD"},
                                                         {0x8290, "KodakIFD"},
                                                         {0x888A, "LeafSubIFD"},
                                                         {0xFE00, "KDC_IFD"}};
    for (const auto& row : pointers) {
        const uint16_t pointer = row.first;
        const char* name = row.second;
        // The pointer typed TiffLong or type 13, the TIFF IFD type.
        for (const uint16_t type : {uint16_t(TiffLong), uint16_t(13)}) {
            for (const bool big : {false, true}) {
                SCOPED_TRACE(std::string(name) + (type == 13 ? " IFD" : " LONG") + (big ? " (MM)" : " (II)"));
                const std::vector<uint8_t> file = GreyPage(big, [&](tifffixture::TiffBuilder& b) {
                    // The pointed-to directory holds two tags that no reader's table knows.
                    const int own = b.AddIfd();
                    // Tags no table knows, so that every reader shows them as stored.
                    b.Ascii(own, 0x0B0A, "a private text of the camera").Short(own, 0x0B0B, {7});
                    b.SubIfd(0, pointer, own);
                });
                std::vector<uint8_t> typed = file;
                // The pointer's type, as the camera stored it.
                TTiffTree stored;
                ASSERT_TRUE(ReadTiffTree(TByteReader(file), 0, {}, stored));
                // The pointer follows the image tags and Artist: the eleventh entry.
                const uint32_t entry = stored.Dirs[0].Offset + 2 + 12 * 10;
                ASSERT_EQ(stored.Dirs[0].Entries[10].Tag, pointer);
                // The type field is bytes 2 and 3 of the entry, written low byte first for II and
                // high byte first for MM.
                typed[entry + 2] = uint8_t(big ? 0 : type);
                typed[entry + 3] = uint8_t(big ? type : 0);
                // An edit of another field, and a deletion of the metadata, which may leave the
                // directory out, but never its pointer without it.
                for (const bool deleted : {false, true}) {
                    SCOPED_TRACE(deleted ? "deleted" : "Artist edited");
                    // Each pass rewrites the typed file, so the deletion starts from the same
                    // bytes as the edit.
                    testsupport::WriteFileBytes(path, typed);
                    TIOParamsVals record;
                    ReadRecord(path, 0, record);
                    if (deleted)
                        record.ResetMetadata();
                    else
                        record.EXIF_ARTIST = "new artist";
                    QString error;
                    ASSERT_TRUE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error))
                        << error.toStdString();
                    // Every tag exiftool reads, unknown ones included, its warnings among them.
                    std::string all;
                    const bool exiftool = testsupport::HaveProgram("exiftool");
                    if (exiftool) {
                        testsupport::RunProgram({"exiftool", "-a", "-U", "-G1", "-s", "-n", path.string()},
                                                &all);
                        EXPECT_EQ(all.find("[ExifTool]      Warning"), std::string::npos) << all;
                        EXPECT_EQ(all.find("[ExifTool]      Error"), std::string::npos) << all;
                    }
                    TTiffTree tree;
                    ASSERT_TRUE(ReadTiffTree(TByteReader(testsupport::ReadFileBytes(path)), 0, {}, tree));
                    const TTiffTreeEntry* e = tree.Dirs[0].Find(pointer);
                    // A deletion may drop the directory together with its pointer.
                    if (deleted && !e)
                        continue;
                    ASSERT_NE(e, nullptr);
                    // The pointer keeps the type it was stored with.
                    EXPECT_EQ(e->Type, type);
                    const int sub = tree.SubDir(0, pointer);
                    ASSERT_GE(sub, 0);
                    const TTiffTreeEntry* text = tree.Dirs[size_t(sub)].Find(0x0B0A);
                    ASSERT_NE(text, nullptr);
                    // The text comes back whole: 28 letters and its NUL, 29 bytes.
                    EXPECT_EQ(std::string(text->Value.begin(), text->Value.end()),
                              std::string("a private text of the camera", 29));
                    ASSERT_NE(tree.Dirs[size_t(sub)].Find(0x0B0B), nullptr);
                    EXPECT_EQ(EntryNumber(tree, *tree.Dirs[size_t(sub)].Find(0x0B0B)), 7u);
                    if (exiftool) {
                        EXPECT_NE(all.find("a private text of the camera"), std::string::npos) << all;
                        // "new artist" is present exactly when the Artist was edited rather than
                        // deleted.
                        EXPECT_EQ(all.find("new artist") != std::string::npos, !deleted);
                    }
                }
            }
        }
        // Leading outside the file: refused, the file as it was.
        const std::vector<uint8_t> outside = GreyPage(
            false, [&](tifffixture::TiffBuilder& b) { b.AtOffset(0, pointer, TiffLong, 1, 0x100000); });
        // This page's pointer holds 0x100000, past the end of the file.
        testsupport::WriteFileBytes(path, outside);
        TIOParamsVals record;
        ReadRecord(path, 0, record);
        record.EXIF_ARTIST = "new artist";
        QString error;
        EXPECT_FALSE(SaveTiffFile(record, QString::fromStdString(path.string()), nullptr, error));
        // The refusal names the directory and its tag exactly, and the file stays as written.
        EXPECT_EQ(error, QString("the %1 directory (tag %2) lies outside the file").arg(name).arg(pointer));
        EXPECT_EQ(testsupport::ReadFileBytes(path), outside);
    }
}
