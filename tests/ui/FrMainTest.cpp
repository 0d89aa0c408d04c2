/*
 * Tests the main frame's info panel against small image files built here in six formats: JPEG,
 * TIFF, PNG, GIF, BMP and ICO. Some are assembled byte by byte, others through libpng or Qt. Each
 * test writes a file to a temporary directory with a fixed write time and loads its parameters
 * into DM->ImageMain with MakeCurrent. Only then does it ask a TFrMain for its info lines, grid,
 * histogram or print grid. The fixture installs its own TDM as the global DM and pins the time
 * zone and locale, so dates and numbers format the same on every machine.
 */
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "base/MultiLang.h"
#include "base/qmIniRegistry.h"
#include "core/InfoLines.h"
#include "core/ViewState.h"
#include "core/qmDm.h"
#include "core/qmUtils.h"
#include "ui/qmFrMain.h"
#include "widgets/AdvPanel.h"
#include "widgets/GlowButton.h"
#include "widgets/HistogramBox.h"
#include "widgets/PrintGridTable.h"

#include <QBuffer>
#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <png.h>
#include <turbojpeg.h>

using imgfix::TBytes;

// gtest picks up this overload when it prints QString values in failed comparisons, so they appear
// as quoted text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Writes little-endian, low byte first, as GIF and ICO headers need: 0x0102 becomes 02 01.
void Put16(TBytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Two Put16 calls with the low half first give four little-endian bytes.
void Put32(TBytes& b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

TBytes ToBytes(const QByteArray& a)
{
    return TBytes(a.begin(), a.end());
}

// 4 x 2 RGB, one PackBits strip, a document name and page 1 of 3.
TBytes TiffFixture()
{
    using namespace imgfix;
    // Eight pixels for the 4 x 2 image, three bytes each, with red rising by 30 per pixel (0 to
    // 210).
    TBytes pixels;
    for (int i = 0; i < 8; ++i)
        Append(pixels, {uint8_t(i * 30), 0, 0});
    // A PackBits header byte n means n + 1 literal bytes follow, so 24 pixel bytes take header 23.
    TBytes strip{uint8_t(pixels.size() - 1)}; // PackBits: one literal run
    Append(strip, pixels);
    // BitsPerSample as three SHORTs of 8, stored as little-endian byte pairs.
    TEntry bits{258, 3, 3, {8, 0, 8, 0, 8, 0}};
    // PageNumber holds two SHORTs, 0 and 3, which the panel shows as TIFF_PageNumber=0 and
    // TIFF_PageCount=3.
    TEntry page{297, 3, 2, {0, 0, 3, 0}};
    // Width 4, height 2, compression 32773 (PackBits), photometric 2 (RGB), 3 samples, 2 rows per
    // strip, 150/1 resolution in inches (unit 2) and planar configuration 1.
    return BuildTiff(
        {{{Short(256, 4), Short(257, 2), bits, Short(259, 32773), Short(262, 2), Ascii(269, "Scan"),
           TEntry{273, 4, 1, {}}, Short(277, 3), Short(278, 2), TEntry{279, 4, 1, {}}, Rational(282, 150, 1),
           Rational(283, 150, 1), Short(284, 1), Short(296, 2), page},
          strip}});
}

// libpng write callback: appends each block of output to the TBytes registered as the io pointer.
void PngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<TBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// 8 x 8 interlaced RGB with a background colour and two text chunks.
TBytes PngFixture()
{
    TBytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, nullptr);
    // 8 x 8 pixels, 8 bits per sample, RGB, Adam7 interlacing, which the panel reports as
    // "Interlaced".
    png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 background{};
    background.red = 10;
    background.green = 20;
    background.blue = 30;
    // This colour comes back as PNG_Background=(10,20,30)-RGB.
    png_set_bKGD(png, info, &background);
    // Writable char arrays, because png_text takes non-const key and text pointers.
    char title[] = "Title", titleText[] = "Lake, at dawn", author[] = "Author", authorText[] = "Mo";
    png_text texts[2] = {};
    const std::pair<char*, char*> pairs[2] = {{title, titleText}, {author, authorText}};
    for (int i = 0; i < 2; ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = pairs[i].first;
        texts[i].text = pairs[i].second;
        // The length is given explicitly for uncompressed text; the values come back in key order
        // as PNG_TextKeys and PNG_TextValues.
        texts[i].text_length = std::strlen(pairs[i].second);
    }
    png_set_text(png, info, texts, 2);
    png_write_info(png, info);
    // Every row is mid-grey: 24 bytes, that is 8 pixels of 3 samples.
    std::vector<uint8_t> row(8 * 3, 0x80);
    // With interlace handling on, libpng wants every row once per pass (7 for Adam7) and picks out
    // the pixels each pass needs.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < 8; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    // Frees both the write and info structs; the bytes already sit in out.
    png_destroy_write_struct(&png, &info);
    return out;
}

// LZW codes of 3 bits, least significant bit first; a clear code before every pixel keeps the
// code width at 3.
TBytes GifPixels(int count)
{
    // acc holds bits not yet written; bits counts how many of them are pending.
    TBytes data;
    uint32_t acc = 0;
    int bits = 0;
    // ORs each 3-bit code in above the pending bits and flushes whole bytes from the bottom. For
    // example, codes 4, 0, 4 give acc 0x104 after 9 bits; byte 0x04 is pushed, leaving acc 1 with
    // 1 bit pending.
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += 3;
        while (bits >= 8) {
            data.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    // Per pixel, a clear code (4 for code size 2) and then colour index 0 or 1 in turn.
    for (int i = 0; i < count; ++i) {
        put(4);
        put(i % 2);
    }
    // End-of-information code 5.
    put(5);
    // Flushes a final partial byte. Four pixels take 9 codes, or 27 bits, and so 4 bytes.
    if (bits)
        data.push_back(uint8_t(acc));
    return data;
}

// GIF89a, screen 4 x 2 with a two-colour table, a comment, a transparent colour and a delay, and
// one interlaced 2 x 2 image at (1, 0).
TBytes GifFixture()
{
    // Signature and version, shown as GIF_Version=GIF89a.
    TBytes b = imgfix::Text("GIF89a");
    // The logical screen of 4 x 2 gives the panel's width, height and GIF_WinWidth/WinHeight.
    Put16(b, 4);
    Put16(b, 2);
    // Flags 0x80 set a global table whose size field 0 means 2 entries. Aspect byte 49 gives (49 +
    // 15) / 64, reported as GIF_Ratio=64/64.
    imgfix::Append(b, {0x80, 1, 49});        // global table of 2, background 1, aspect 49
    imgfix::Append(b, {0, 0, 0, 255, 0, 0}); // black, red
    // Comment extension: one sub-block of length 5 and a zero terminator. The panel shows it as
    // "hello\r\n".
    imgfix::Append(b, {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0}); // comment
    // Graphic control block of 4 bytes: flags 1 turn on transparency, delay 10 is written low byte
    // first, and index 1 is red, as is the background.
    imgfix::Append(b, {0x21, 0xF9, 4, 1, 10, 0, 1, 0});             // transparent index 1, delay 10
    // The image descriptor puts the image at left 1, top 0, with size 2 x 2, so GIF_XPos=1.
    b.push_back(0x2C);
    Put16(b, 1);
    Put16(b, 0);
    Put16(b, 2);
    Put16(b, 2);
    // Flag 0x40 marks interlacing. LZW minimum code size 2 makes clear code 4, end code 5 and the
    // first code width 3.
    imgfix::Append(b, {0x40, 2}); // interlaced, no local table; LZW code size 2
    // Four pixels for the 2 x 2 image.
    const TBytes lzw = GifPixels(4);
    // A single data sub-block: its length byte, then the few LZW bytes.
    b.push_back(uint8_t(lzw.size()));
    imgfix::Append(b, lzw);
    // A zero ends the sub-blocks; 0x3B is the trailer.
    imgfix::Append(b, {0, 0x3B});
    return b;
}

// An icon of a 16 x 16 and a 32 x 32 image, both stored as PNG (their directory entries say 32 bits).
TBytes IcoFixture()
{
    // Two opaque blue PNGs of 16 and 32 pixels square (16 << i), encoded by Qt.
    TBytes images[2];
    for (int i = 0; i < 2; ++i) {
        QImage image(16 << i, 16 << i, QImage::Format_ARGB32);
        image.fill(qRgba(0, 0, 255, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        images[i] = ToBytes(png);
    }
    TBytes b;
    // Icon header as little-endian SHORTs: reserved 0, type 1, 2 images.
    imgfix::Append(b, {0, 0, 1, 0, 2, 0});
    // Image data starts after the 6-byte header and two 16-byte directory entries, at byte 38.
    uint32_t offset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        // Width, height, colour count 0 and a reserved byte, one byte each.
        imgfix::Append(b, {uint8_t(16 << i), uint8_t(16 << i), 0, 0});
        // One plane and 32 bits per pixel, which the panel lists as ICO_BitCount 1=32, 2=32.
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, uint32_t(images[i].size()));
        Put32(b, offset);
        // Each image follows the one before, so its offset moves on by the previous size.
        offset += uint32_t(images[i].size());
    }
    for (const TBytes& image : images)
        imgfix::Append(b, image);
    return b;
}

TBytes BmpFixture()
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    // 3937 dots per metre times 0.0254 metres per inch gives 100.0 dpi.
    image.setDotsPerMeterX(3937); // 100 dpi
    image.setDotsPerMeterY(3937);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "bmp");
    return ToBytes(bytes);
}

TBytes JpegFixture()
{
    using namespace imgfix;
    // A 64 x 48 image at quality 90 with an APP1 (0xE1) Exif segment and a COM (0xFE) segment.
    // These come back as "Marker 0=Exif" and "Marker 1=hello".
    return BuildJpeg(EncodeJpeg(64, 48, qRgb(200, 40, 40), 90),
                     {{0xE1, ExifWithThumbnail(0, 0, 72)}, {0xFE, Text("hello")}});
}

// A fixed time zone and locale: the panel shows the file's times and sizes in the user's formats.
class FrMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old TZ is kept so TearDown can restore it; tzset makes the C runtime re-read the
        // variable.
        savedTz_ = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        savedLocale_ = QLocale();
        // The C locale fixes number and date text, for example "1 Jan 2022".
        QLocale::setDefault(QLocale::c());
        // The test's own TDM becomes the global DM for the test's length; the previous pointer is
        // kept.
        dm_ = std::make_unique<TDM>(nullptr, QString());
        savedDm_ = DM;
        DM = dm_.get();
    }

    void TearDown() override
    {
        // The global pointer is restored before dm_ is destroyed, so DM never points at a freed
        // object.
        DM = savedDm_;
        dm_.reset();
        QLocale::setDefault(savedLocale_);
        // A TZ that was unset before is unset again, not set to an empty value.
        if (savedTz_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz_);
        tzset();
    }

    QString Write(const std::string& name, const TBytes& bytes)
    {
        const auto path = dir_ / name;
        testsupport::WriteFileBytes(path, bytes);
        // Midnight: the write time shows as a date alone.
        TFileTimes times;
        times.Access = times.Write = 132854688000000000ull; // 2022-01-01 00:00:00 UTC
        // Times are set after the bytes are written, because writing the file would move them
        // again.
        WriteFileTimes(QString::fromStdString(path.string()), times);
        return QString::fromStdString(path.string());
    }

    // Loads path as the current image (parameters only, as the main window does for a file).
    void MakeCurrent(const QString& path)
    {
        // A fatal assertion inside a helper only leaves the helper, so the calling test goes on
        // after a failed load.
        ASSERT_TRUE(DM->ImageMain.ReadParamsFromFile(path)) << path.toStdString();
    }

    // The general lines that depend on the machine (size text, creation time) are taken as they are.
    static QStringList Stable(QStringList lines)
    {
        // The creation time is whenever the test wrote the file, so only the line's name is
        // compared.
        for (QString& line : lines)
            if (line.startsWith("CreateTime="))
                line = "CreateTime=?";
        return lines;
    }

    // Written files go here; the expected Filepath lines are this directory's path.
    testsupport::TempDir dir_;
    std::unique_ptr<TDM> dm_;
    TDM* savedDm_ = nullptr;
    QByteArray savedTz_;
    QLocale savedLocale_;
};

} // namespace

TEST_F(FrMainTest, LinesOfEachFormat)
{
    // One file per format, with the full line list expected after the Filename and Filepath lines.
    struct Case
    {
        const char* File;
        TBytes Bytes;
        QStringList Expected; // after Filepath; FileSize is filled in below
    } cases[] = {
        {"photo.jpg",
         JpegFixture(),
         {"Filetype=JPEG Bitmap (JPG) YCbCr",
          "Width=64 pixels",
          "Height=48 pixels",
          "FileSize",
          "CreateTime=?",
          "WriteTime=1 Jan 2022",
          "Bitspersample=8",
          "Samplesperpixel=3",
          "Dpi=72 pixels",
          "JPEG_Info=*",
          "JPEG_ColorSpace=YCbCr",
          "JPEG_DCTMethod=Slow",
          "JPEG_OptimalHuffman=Standard table",
          "JPEG_Progressive=No",
          "JPEG_Quality=90 percent",
          "JPEG_Scale=Full size",
          "JPEG_WarningTot=0",
          "JPEG_WarningCode=",
          "JPEG_OriginalWidth=64 pixels",
          "JPEG_OriginalHeight=48 pixels",
          "JPEG_Smooth=0",
          "Marker 0=Exif",
          "Marker 1=hello"}},
        {"scan.tif",
         TiffFixture(),
         {"Filetype=TIFF Bitmap (TIF) PackBits RLE",
          "Width=4 pixels",
          "Height=2 pixels",
          "FileSize",
          "CreateTime=?",
          "WriteTime=1 Jan 2022",
          "Bitspersample=8",
          "Samplesperpixel=3",
          "Dpi=150 pixels",
          "TIFF_Info=*",
          "TIFF_Compression=RLE compression",
          "TIFF_DocumentName=Scan",
          "TIFF_EnableAdjustOrientation=No",
          "TIFF_ImageIndex=0",
          "TIFF_ImageCount=1",
          "TIFF_PageCount=3",
          "TIFF_PageNumber=0",
          "TIFF_PhotometInterpret=RGB",
          "TIFF_PlanarConf=1",
          "TIFF_XPos=0",
          "TIFF_YPos=0",
          "TIFF_Orientation=1",
          "TIFF_JPEGQuality=0"}},
        {"lake.png",
         PngFixture(),
         {"Filetype=Portable Network Graphics (PNG) Interlaced", "Width=8 pixels", "Height=8 pixels",
          "FileSize", "CreateTime=?", "WriteTime=1 Jan 2022", "Bitspersample=8", "Samplesperpixel=3",
          "Dpi=300 pixels", "PNG_Info=*", "PNG_Background=(10,20,30)-RGB", "PNG_Compression=0",
          "PNG_Interlaced=Yes", "PNG_Filter=NONE", "PNG_TextKeys=Title,Author",
          "PNG_TextValues=\"Lake, at dawn\",Mo"}},
        {"anim.gif",
         GifFixture(),
         {"Filetype=CompuServe Bitmap (GIF) Interlaced",
          "Width=4 pixels",
          "Height=2 pixels",
          "FileSize",
          "CreateTime=?",
          "WriteTime=1 Jan 2022",
          "Bitspersample=8",
          "Samplesperpixel=3",
          "Dpi=300 pixels",
          "GIF_Info=*",
          "GIF_Background=(255,0,0)-RGB",
          "GIF_Comments=hello\r\n",
          "GIF_DelayTime=10/100s",
          "GIF_FlagTranspColor=Yes",
          "GIF_ImageIndex=0",
          "GIF_ImageCount=1",
          "GIF_Interlaced=Yes",
          "GIF_Ratio=64/64",
          "GIF_TranspColor=(255,0,0)-RGB",
          "GIF_Version=GIF89a",
          "GIF_WinHeight=2",
          "GIF_WinWidth=4",
          "GIF_XPos=1",
          "GIF_YPos=0"}},
        {"green.bmp",
         BmpFixture(),
         {"Filetype=Windows Bitmap (BMP) ver.3", "Width=5 pixels", "Height=3 pixels", "FileSize",
          "CreateTime=?", "WriteTime=1 Jan 2022", "Bitspersample=8", "Samplesperpixel=3", "Dpi=100 pixels",
          "BMP_Info=*", "BMP_Compression=UNCOMPRESSED", "BMP_HandleTransparency=No", "BMP_Version=BM3"}},
        {"app.ico",
         IcoFixture(),
         {"Filetype=Windows Icon (ICO)", "Width=16 pixels", "Height=16 pixels", "FileSize", "CreateTime=?",
          "WriteTime=1 Jan 2022", "Bitspersample=8", "Samplesperpixel=3", "Dpi=300 pixels", "ICO_Info=*",
          "ICO_Background=(0,0,0)-RGB",
          "ICO_BitCount=1=32, 2=32, 3=0, 4=0, 5=0, 6=0, 7=0, 8=0, 9=0, 10=0, 11=0, 12=0, 13=0, 14=0, 15=0, "
          "16=0",
          "ICO_ImageIndex=0",
          "ICO_Sizes=1=16x16, 2=32x32, 3=0x0, 4=0x0, 5=0x0, 6=0x0, 7=0x0, 8=0x0, 9=0x0, 10=0x0, 11=0x0, "
          "12=0x0, "
          "13=0x0, 14=0x0, 15=0x0, 16=0x0"}},
    };
    // One frame serves every case, so each list must reflect only the image made current just
    // before.
    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    for (Case& c : cases) {
        SCOPED_TRACE(c.File);
        const QString path = Write(c.File, c.Bytes);
        MakeCurrent(path);
        // Every list starts with the file's name and its directory.
        QStringList expected{QString("Filename=") + c.File,
                             "Filepath=" + QString::fromStdString(dir_.path().string())};
        for (QString line : c.Expected)
            expected << (line == "FileSize" ? "FileSize=" + FileSizeToText(path) : line);
        QStringList lines;
        // true asks for the format-specific lines as well as the general ones.
        frame->BuildInfoList(lines, true);
        EXPECT_EQ(Stable(lines), expected);

        QStringList general;
        frame->BuildInfoList(general, false);
        // false gives only the 11 general lines: Filename, Filepath, Filetype, Width, Height,
        // FileSize, CreateTime, WriteTime, Bitspersample, Samplesperpixel and Dpi.
        EXPECT_EQ(Stable(general), expected.mid(0, 11));
    }
}

TEST_F(FrMainTest, ProgressiveJpegWithOptimisedTablesAndWarnings)
{
    using namespace imgfix;
    // 32 x 32 at quality 75 with 4:4:4 sampling and progressive coding; the panel reports optimal
    // Huffman tables for it.
    TBytes progressive = EncodeJpeg(32, 32, qRgb(10, 200, 10), 75, TJSAMP_444, TJFLAG_PROGRESSIVE);
    // Stray bytes before a marker: libjpeg warns with EXTRANEOUS_DATA.
    TBytes stray = EncodeJpeg(16, 16);
    // FF DB starts a quantisation table segment.
    const uint8_t dqt[] = {0xFF, 0xDB};
    const auto at = std::search(stray.begin(), stray.end(), std::begin(dqt), std::end(dqt));
    ASSERT_NE(at, stray.end());
    // Three stray bytes before that marker make libjpeg raise a single EXTRANEOUS_DATA warning.
    stray.insert(at, {1, 2, 3});

    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    QStringList lines;
    MakeCurrent(Write("progressive.jpg", progressive));
    frame->BuildInfoList(lines, true);
    EXPECT_TRUE(lines.contains("JPEG_Progressive=Yes"));
    EXPECT_TRUE(lines.contains("JPEG_OptimalHuffman=Optimal Huffman table"));
    EXPECT_TRUE(lines.contains("JPEG_Quality=75 percent"));

    lines.clear();
    MakeCurrent(Write("stray.jpg", stray));
    frame->BuildInfoList(lines, true);
    EXPECT_TRUE(lines.contains("JPEG_WarningTot=1")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("JPEG_WarningCode=EXTRANEOUS_DATA"));
}

TEST_F(FrMainTest, ShowCurrentFillsTheGridWithHeadingsOverBothColumns)
{
    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    // The grid stays hidden until something has been shown.
    EXPECT_TRUE(frame->StrGrid->isHidden());
    MakeCurrent(Write("photo.jpg", JpegFixture()));
    frame->ShowCurrent();
    QStringList lines;
    frame->BuildInfoList(lines, true);
    QTableWidget* grid = frame->StrGrid;
    EXPECT_FALSE(grid->isHidden());
    // The grid has one row per info line.
    ASSERT_EQ(grid->rowCount(), lines.size());
    // Heading lines such as "JPEG_Info=*" span both columns; ordinary rows such as Filename keep
    // one cell per column.
    const int heading = int(lines.indexOf("JPEG_Info=*"));
    ASSERT_GT(heading, 0);
    EXPECT_EQ(grid->columnSpan(heading, 0), 2);
    EXPECT_EQ(grid->columnSpan(0, 0), 1);
    // Row 1, column 1 holds the Filepath value.
    EXPECT_EQ(grid->item(1, 1)->text(), QString::fromStdString(dir_.path().string()));

    // Hints: column 0 the field's description (its name without field-name texts), column 1 the
    // value or "not assigned".
    const int warningCode = int(lines.indexOf("JPEG_WarningCode="));
    EXPECT_EQ(frame->GridHint(warningCode, 1).Text, "cap_not_assigned");
    EXPECT_EQ(frame->GridHint(warningCode, 0).Text, "JPEG_WarningCode");
    EXPECT_EQ(frame->GridHint(0, 1).Title, "Filename");
    EXPECT_EQ(frame->GridHint(0, 1).Text, "photo.jpg");

    // Clearing empties the value cells but keeps the rows.
    frame->ClearValues();
    EXPECT_EQ(grid->item(0, 1)->text(), QString());
    EXPECT_EQ(grid->rowCount(), lines.size());
    // Hiding and showing the panel act on the grid and the histogram panel together.
    frame->HidePanel();
    EXPECT_TRUE(grid->isHidden() && frame->plHistogram->isHidden());
    frame->ShowPanel();
    EXPECT_FALSE(grid->isHidden() || frame->plHistogram->isHidden());
}

TEST_F(FrMainTest, HistogramComesFromTheSuppliedThumbnailElseOneDecodedOffTheWindowThread)
{
    // A 360 x 120 white picture; its histogram thumbnail is expected at 120 x 40, with the 3:1
    // shape kept.
    QImage wide(360, 120, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "png");
    const QString widePath = Write("wide.png", ToBytes(png));
    MakeCurrent(widePath);

    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    // The decode waits until the test lets it go: ShowCurrent must not wait with it.
    QSemaphore go;
    // Atomic, because the decode thread writes it and the test thread reads it.
    std::atomic<QThread*> decodedOn = nullptr;
    frame->DecodeThumbnail = [&](const QString& path, QString& reason) {
        decodedOn = QThread::currentThread();
        go.acquire();
        // The real thumbnail maker is used for the wide file; any other path decodes to an empty
        // image.
        return path == widePath ? TFrMain::MakeHistogramThumbnail(path, reason) : QImage();
    };
    QSignalSpy shown(frame.get(), &TFrMain::HistogramShown);
    frame->ShowCurrent();
    EXPECT_TRUE(frame->HistogramPending());
    // While the decode waits, the histogram has no counts.
    EXPECT_EQ(frame->HistogramBox1->Histogram().Gray[255], 0u);
    EXPECT_FALSE(frame->StrGrid->isHidden());
    go.release();
    // QSignalSpy::wait runs the event loop for up to 10 s, so the result queued from the decode
    // thread can arrive.
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_NE(decodedOn.load(), QThread::currentThread());
    EXPECT_FALSE(frame->HistogramPending());
    EXPECT_EQ(frame->Thumbnail.size(), QSize(120, 40));
    EXPECT_EQ(frame->Thumbnail.format(), QImage::Format_RGB888);
    const THistogram& made = frame->HistogramBox1->Histogram();
    // 120 x 40 = 4800 white pixels, all in grey bin 255.
    EXPECT_EQ(made.Gray[255], 120u * 40u);
    EXPECT_EQ(made.Gray[0], 0u); // no black padding

    // A supplied thumbnail is counted at once, without a decode.
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    frame->Thumbnail = red;
    // false starts no decode: the supplied 10 x 10 red thumbnail is counted at once, 100 pixels in
    // red bin 255, after conversion to RGB888.
    frame->AttachHistogram(false);
    EXPECT_FALSE(frame->HistogramPending());
    EXPECT_EQ(frame->Thumbnail.format(), QImage::Format_RGB888);
    EXPECT_EQ(frame->HistogramBox1->Histogram().Red[255], 100u);
}

TEST_F(FrMainTest, AHistogramOfAFileNoLongerShownIsDropped)
{
    QImage white(30, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "png");
    const QString first = Write("first.png", ToBytes(png));
    const QString second = Write("second.png", ToBytes(png));

    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    QSemaphore go;
    QImage blue(10, 10, QImage::Format_RGB888);
    blue.fill(Qt::blue);
    // The first file's decode blocks until released and returns white; any other file returns 10 x
    // 10 blue at once.
    frame->DecodeThumbnail = [&](const QString& path, QString&) {
        if (path == first) {
            go.acquire();
            return white;
        }
        return blue;
    };
    QSignalSpy shown(frame.get(), &TFrMain::HistogramShown);
    MakeCurrent(first);
    frame->ShowCurrent();
    // The second file becomes current while the first decode is still blocked.
    MakeCurrent(second);
    frame->ShowCurrent();
    // The first decode is let go only after the second file is current.
    go.release();
    ASSERT_TRUE(shown.wait(10000));
    // Only the second file's picture is shown, however the two decodes end.
    EXPECT_EQ(frame->HistogramBox1->Histogram().Blue[255], 100u);
    // No white counts, so the first file's result was not shown.
    EXPECT_EQ(frame->HistogramBox1->Histogram().Gray[255], 0u);
    frame.reset(); // waits for the first decode
    // Even after the first decode ends, during destruction, no second HistogramShown signal
    // arrives.
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(FrMainTest, TheViewersWholePictureMakesTheHistogramInViewerMode)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "png");
    const QString path = Write("shown.png", ToBytes(png));
    MakeCurrent(path);

    TViewState view;
    view.ViewerMode = true;
    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    // In viewer mode the frame takes its histogram from the viewer's whole picture.
    frame->SetViewState(&view);
    int decodes = 0;
    // Counts decodes; the test expects none, since the thumbnail and the whole picture cover the
    // histogram.
    frame->DecodeThumbnail = [&](const QString&, QString&) {
        ++decodes;
        return QImage();
    };
    QImage thumb(4, 4, QImage::Format_RGB888);
    thumb.fill(Qt::white);
    frame->Thumbnail = thumb;
    QSignalSpy shown(frame.get(), &TFrMain::HistogramShown);
    frame->ShowCurrent();
    // Until the whole picture is there, the thumbnail's histogram stands; nothing is decoded for it.
    EXPECT_EQ(frame->HistogramBox1->Histogram().Gray[255], 16u);

    QImage whole(300, 200, QImage::Format_RGB32);
    whole.fill(Qt::green);
    // A picture for a path other than the current file is ignored and starts nothing.
    frame->WholePictureShown(QStringLiteral("/elsewhere/other.png"), whole); // not the current file
    EXPECT_FALSE(frame->HistogramPending());
    frame->WholePictureShown(path, whole);
    ASSERT_TRUE(shown.wait(10000));
    // 300 x 200 = 60000 green pixels, counted from the whole picture.
    EXPECT_EQ(frame->HistogramBox1->Histogram().Green[255], 300u * 200u);
    EXPECT_EQ(frame->HistogramBox1->Histogram().Gray[255], 0u);
    EXPECT_EQ(decodes, 0);
    // Outside viewer mode the whole picture is not the histogram's.
    view.ViewerMode = false;
    // Once viewer mode is off, even the current file's picture starts no histogram.
    frame->WholePictureShown(path, small);
    EXPECT_FALSE(frame->HistogramPending());
}

TEST_F(FrMainTest, AnUnreadableFileShowsOnlyItsOwnLinesAndNoHistogram)
{
    QImage white(16, 16, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "png");
    MakeCurrent(Write("good.png", ToBytes(png)));
    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    frame->Thumbnail = white;
    frame->ShowCurrent();
    // 16 x 16 = 256 white pixels from the supplied thumbnail.
    ASSERT_EQ(frame->HistogramBox1->Histogram().Gray[255], 256u);

    // A zero-byte file cannot be read, so the parameter load reports failure.
    const QString empty = Write("empty.jpg", {});
    EXPECT_FALSE(DM->ImageMain.ReadParamsFromFile(empty));
    frame->Thumbnail = QImage();
    frame->ShowCurrent();
    QStringList shown;
    // Rebuilds "name=value" from each row's stored field name and its value cell, which may be
    // null.
    for (int row = 0; row < frame->StrGrid->rowCount(); ++row)
        shown << frame->StrGrid->item(row, 0)->data(Qt::UserRole).toString() + "=" +
                     (frame->StrGrid->item(row, 1) ? frame->StrGrid->item(row, 1)->text() : QString());
    EXPECT_EQ(shown.mid(0, 3),
              (QStringList{"Filename=empty.jpg", "Filepath=" + QString::fromStdString(dir_.path().string()),
                           "Filetype=This file cannot be read or is damaged."}));
    // Beyond the first three rows, only the file-system lines (size and times) may appear.
    for (const QString& line : shown)
        EXPECT_TRUE(line.startsWith("FileSize=") || line.startsWith("CreateTime=") ||
                    line.startsWith("WriteTime=") || shown.indexOf(line) < 3)
            << line.toStdString();
    EXPECT_FALSE(frame->HistogramPending());
    // The earlier file's histogram is cleared, not left standing.
    EXPECT_EQ(frame->HistogramBox1->Histogram().Gray[255], 0u);
}

TEST_F(FrMainTest, ChannelButtonsAndTheTwoSettings)
{
    {
        // Both settings are stored as off before the frame is created, so it starts from a known
        // state.
        const TRegestrySettings settings;
        settings.WriteHistCollapsed(false);
        settings.WriteHistShowLabels(false);
    }
    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    THistogramBox* box = frame->HistogramBox1;
    // The default channels are red, green and blue, with no labels.
    EXPECT_EQ(box->Channels(),
              THistogramBox::ChannelRed | THistogramBox::ChannelGreen | THistogramBox::ChannelBlue);
    EXPECT_EQ(box->Labels(), 0u);
    EXPECT_FALSE(frame->plHistogram->Collapsed());

    // Each click toggles a channel: grey on, then red off.
    frame->gbtnGray->click();
    frame->gbtnRed->click();
    EXPECT_EQ(box->Channels(),
              THistogramBox::ChannelGray | THistogramBox::ChannelGreen | THistogramBox::ChannelBlue);
    frame->gbtnLables->click();
    EXPECT_EQ(box->Labels(), THistogramBox::LabelsVertical | THistogramBox::LabelsHorizontal);
    // The frame is shown at a size so the caption bar has a real geometry to click.
    frame->resize(300, 500);
    frame->show();
    QWidget* bar = frame->plHistogram->CaptionBar();
    // A click on the caption bar collapses the histogram panel.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, bar->height() / 2));
    EXPECT_TRUE(frame->plHistogram->Collapsed());
    // After the frame is destroyed, the collapsed state and label setting are found stored in the
    // settings.
    frame.reset();

    {
        const TRegestrySettings settings;
        EXPECT_TRUE(settings.ReadHistCollapsed());
        EXPECT_TRUE(settings.ReadHistShowLabels());
    }
    // A new frame reads both settings back, but not the channel choice.
    frame.reset(TFrParent::Create<TFrMain>());
    EXPECT_TRUE(frame->plHistogram->Collapsed());
    EXPECT_TRUE(frame->gbtnLables->isChecked());
    EXPECT_NE(frame->HistogramBox1->Labels(), 0u);
    // The channel choice lasts for the run only.
    EXPECT_EQ(frame->HistogramBox1->Channels(),
              THistogramBox::ChannelRed | THistogramBox::ChannelGreen | THistogramBox::ChannelBlue);
}

TEST_F(FrMainTest, PrintGridBlockAndColumns)
{
    MakeCurrent(Write("photo.jpg", JpegFixture()));
    std::unique_ptr<TFrMain> frame(TFrParent::Create<TFrMain>());
    QStringList lines;
    frame->BuildInfoList(lines, true);

    // TPrintGridTable cells are addressed as (column, row).
    TPrintGridTable block(2, 1);
    frame->AppendToPrintGrid(block, "Main Info");
    EXPECT_EQ(block.Cell(0, 1), "Main Info");
    ASSERT_FALSE(block.Merges().empty());
    const TCellMerge title = block.Merges().front();
    // The title occupies column 0, row 1 and spans 2 columns and 2 rows, so the info rows start at
    // row 3.
    EXPECT_EQ(std::make_tuple(title.Col, title.Row, title.ColSpan, title.RowSpan),
              std::make_tuple(0, 1, 2, 2));
    // One row per line with a value; the empty warning code is left out.
    EXPECT_EQ(block.RowCount(), 3 + lines.size() - 1);
    EXPECT_EQ(block.Cell(0, 3), "Filename");
    EXPECT_EQ(block.Cell(1, 3), "photo.jpg");
    int heading = -1;
    for (int row = 0; row < block.RowCount(); ++row)
        if (block.Cell(0, row) == "JPEG_Info")
            heading = row;
    ASSERT_GT(heading, 0);
    EXPECT_EQ(block.Cell(1, heading), QString());
    // The last merge is the JPEG_Info heading, spread over both columns with an empty value.
    EXPECT_EQ(block.Merges().back().Row, heading);
    EXPECT_EQ(block.Merges().back().ColSpan, 2);

    // Horizontal sheet of two files: column 0 adds the names and the title, column 1 finds the rows.
    TPrintGridTable sheet(3, 1);
    frame->AppendToPrintGridColumn(sheet, "Main Info", 0);
    // Title row 1, then the 11 general lines in rows 2 to 12, after the existing row 0: 13 rows.
    EXPECT_EQ(sheet.RowCount(), 1 + 11 + 1);
    // Column 0 of the sheet holds the title, spanning all 3 columns, and the field names.
    EXPECT_EQ(sheet.Cell(0, 1), "Main Info");
    EXPECT_EQ(sheet.Merges().front().ColSpan, 3);
    EXPECT_EQ(sheet.Cell(0, 2), "Filename");
    EXPECT_EQ(sheet.Cell(1, 2), "photo.jpg");
    // Dpi, the eleventh line, lands on row 2 + 10 = 12.
    EXPECT_EQ(sheet.Cell(0, 12), "Dpi");

    MakeCurrent(Write("second.png", PngFixture()));
    frame->AppendToPrintGridColumn(sheet, "Main Info", 1);
    // The second file finds the existing rows and adds none.
    EXPECT_EQ(sheet.RowCount(), 13);
    EXPECT_EQ(sheet.Cell(2, 2), "second.png");
    // The second file's values go in column 2, and the first file's values in column 1 stay as
    // they were.
    EXPECT_EQ(sheet.Cell(2, 12), "300 pixels");
    EXPECT_EQ(sheet.Cell(1, 12), "72 pixels");
}
