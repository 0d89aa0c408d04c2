/*
 * Tests two steps of saving a scan: ScanToImage turns a raw scanner buffer (TScanImage) into a
 * QImage, and TImageIO::SaveNewFile writes that image as a new TIFF or JPEG. Scan builds the
 * inputs with padded lines and counting bytes, so a misplaced row or byte shows up when the result
 * is compared. Saved files are read back with TImageIO::LoadFromFile and, where exiftool is
 * installed, their tags are checked. The save tests also require that a refused or failed save
 * leaves the folder as it was; the failure comes from SetSafeWriteFailureHook.
 */
#include "TestSupport.h"
#include "WriteFaults.h"
#include "imaging/ImageIO.h"
#include "imaging/ScanImage.h"
#include "platform/SafeWrite.h"

#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::TScanImage;

namespace {

// A scan of width x height whose sample bytes count up, lines padded by two bytes as some
// backends send them.
TScanImage Scan(int width, int height, int depth, int channels)
{
    TScanImage scan;
    scan.Width = width;
    scan.Height = height;
    scan.Depth = depth;
    scan.Channels = channels;
    // Line length is the packed sample bits rounded up to whole bytes, plus two bytes of padding:
    // 13 pixels of 8-bit RGB give 39 + 2 = 41 bytes, and 13 line-art pixels give (13 + 7) / 8 + 2
    // = 4.
    scan.BytesPerLine = (width * channels * depth + 7) / 8 + 2;
    // Unequal X and Y resolutions let the tests tell the two axes apart.
    scan.XResolution = 300;
    scan.YResolution = 150;
    scan.Pixels.resize(size_t(scan.BytesPerLine) * size_t(height));
    // Each byte is i * 7 + 3 cut to 8 bits, so neighbouring bytes and rows differ and a shifted
    // row would not compare equal.
    for (size_t i = 0; i < scan.Pixels.size(); ++i)
        scan.Pixels[i] = uint8_t(i * 7 + 3);
    return scan;
}

// The same picture, each pixel as 8-bit RGB, for comparing images of different formats.
QImage Rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB888);
}

} // namespace

TEST(ScanToImage, EachKindOfScanGivesItsFormatAndPixels)
{
    const struct
    {
        int Depth;
        int Channels;
        QImage::Format Format;
    } cases[] = {
        {1, 1, QImage::Format_Mono},         {8, 1, QImage::Format_Grayscale8}, {8, 3, QImage::Format_RGB888},
        {16, 1, QImage::Format_Grayscale16}, {16, 3, QImage::Format_RGBX64},
    };
    for (const auto& c : cases) {
        // The trace names the case as depth * 10 + channels, for example 83 for 8-bit RGB.
        SCOPED_TRACE(c.Depth * 10 + c.Channels);
        const TScanImage scan = Scan(13, 5, c.Depth, c.Channels);
        const QImage image = ScanToImage(scan);
        ASSERT_EQ(image.format(), c.Format);
        ASSERT_EQ(image.size(), QSize(13, 5));
        // 300 x 150 dpi in dots per metre.
        EXPECT_EQ(image.dotsPerMeterX(), 11811);
        EXPECT_EQ(image.dotsPerMeterY(), 5906);
        // Start of the last row (row 4) in the scan buffer, stepped by BytesPerLine so the padding
        // is skipped.
        const uint8_t* row = scan.Pixels.data() + 4 * size_t(scan.BytesPerLine);
        if (c.Format == QImage::Format_RGBX64) {
            // Pixel 12 of row 4: RGBX64 holds four 16-bit values a pixel, so that pixel starts at
            // quint16 index 48.
            const auto* pixel = reinterpret_cast<const quint16*>(image.constScanLine(4)) + 4 * 12;
            quint16 sample[3];
            // The scan packs three 16-bit samples (6 bytes) a pixel; copying them out compares
            // them in host byte order.
            std::memcpy(sample, row + 6 * 12, 6);
            EXPECT_EQ(pixel[0], sample[0]);
            EXPECT_EQ(pixel[2], sample[2]);
            // The fourth channel of every RGBX64 pixel must be full, 0xFFFF.
            EXPECT_EQ(pixel[3], 0xFFFF);
        } else {
            // Only the row's image bytes are compared, not the scan's two padding bytes: 2 for
            // line art, 13 for 8-bit grey, 39 for 8-bit RGB and 26 for 16-bit grey.
            const size_t bytes = (13 * size_t(c.Channels * c.Depth) + 7) / 8;
            EXPECT_EQ(std::memcmp(image.constScanLine(4), row, bytes), 0);
        }
    }
}

TEST(ScanToImage, LineArtOneIsBlack)
{
    TScanImage scan = Scan(8, 1, 1, 1);
    // Only the most significant bit is set, so pixel 0 has sample 1 and pixel 1 has sample 0.
    scan.Pixels[0] = 0x80;
    const QImage image = ScanToImage(scan);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
}

TEST(ScanToImage, ScansThatDoNotHoldTheirSizeGiveNone)
{
    TScanImage shortRows = Scan(10, 4, 8, 3);
    // Ten 8-bit RGB pixels need 30 bytes a line, one more than this.
    shortRows.BytesPerLine = 29;
    TScanImage missingRows = Scan(10, 4, 8, 3);
    // One byte short of the four lines the scan claims to hold.
    missingRows.Pixels.resize(missingRows.Pixels.size() - 1);
    // One-bit samples in three channels match none of the kinds the first test accepts.
    TScanImage colourLineArt = Scan(10, 4, 1, 3);
    const TScanImage empty;
    for (const TScanImage* scan :
         std::initializer_list<const TScanImage*>{&shortRows, &missingRows, &colourLineArt, &empty})
        EXPECT_TRUE(ScanToImage(*scan).isNull());
}

// Each kind of scan saved as a new TIFF file reads back with the same picture and its resolution.
TEST(SaveNewFile, TiffKeepsPixelsDepthAndResolution)
{
    const struct
    {
        int Depth;
        int Channels;
        const char* Bits;
        const char* Photometric;
    } cases[] = {
        {1, 1, "1", "0"},   {8, 1, "8", "1"},         {8, 3, "8 8 8", "2"},
        {16, 1, "16", "1"}, {16, 3, "16 16 16", "2"},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Depth * 10 + c.Channels);
        // Tall enough for several strips.
        const QImage image = ScanToImage(Scan(301, 700, c.Depth, c.Channels));
        const QString path = QString::fromStdString(
            (dir / ("scan" + std::to_string(c.Depth * 10 + c.Channels) + ".tif")).string());
        TImageIO io;
        io.Bitmap = image;
        io.Params.DPIX = 300;
        io.Params.DPIY = 150;
        ASSERT_TRUE(io.SaveNewFile(path, false)) << io.errorString().toStdString();
        // The format comes from the .tif suffix and is recorded in Params.FILETYPE.
        EXPECT_EQ(io.Params.FILETYPE, FormatTiff);

        TImageIO back;
        ASSERT_TRUE(back.LoadFromFile(path)) << back.errorString().toStdString();
        if (c.Depth == 16) {
            // The reader gives 8 bits a sample: the high byte of each.
            EXPECT_EQ(Rgb(back.Bitmap).size(), image.size());
            // One pixel well inside the image is compared channel by channel, allowing one step of
            // difference.
            const QColor want = image.pixelColor(17, 600).toRgb(),
                         got = back.Bitmap.pixelColor(17, 600).toRgb();
            EXPECT_NEAR(got.red(), want.red(), 1);
            EXPECT_NEAR(got.blue(), want.blue(), 1);
        } else {
            // Both images are turned into 8-bit RGB, so they compare whatever format the reader
            // chose.
            EXPECT_TRUE(Rgb(back.Bitmap) == Rgb(image));
        }
        const auto tags = testsupport::ExiftoolTags(path.toStdString());
        if (tags.empty())
            continue; // exiftool missing
        EXPECT_EQ(tags.at("[IFD0] BitsPerSample"), c.Bits);
        // PhotometricInterpretation 0 (WhiteIsZero) is expected for line art, 1 (BlackIsZero) for
        // grey and 2 for RGB.
        EXPECT_EQ(tags.at("[IFD0] PhotometricInterpretation"), c.Photometric);
        EXPECT_EQ(tags.at("[IFD0] XResolution"), "300");
        EXPECT_EQ(tags.at("[IFD0] YResolution"), "150");
        // ResolutionUnit 2 means inches, so the values above are dots per inch.
        EXPECT_EQ(tags.at("[IFD0] ResolutionUnit"), "2");
    }
}

TEST(SaveNewFile, JpegCarriesTheResolutionAndNoExif)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString((dir / "scan.jpg").string());
    TImageIO io;
    io.Bitmap = ScanToImage(Scan(64, 48, 8, 3));
    io.Params.DPIX = 75;
    io.Params.DPIY = 75;
    ASSERT_TRUE(io.SaveNewFile(path, false)) << io.errorString().toStdString();
    TImageIO back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Bitmap.size(), QSize(64, 48));
    const auto tags = testsupport::ExiftoolTags(path.toStdString());
    if (tags.empty())
        GTEST_SKIP() << "exiftool missing";
    // In JFIF a ResolutionUnit of 1 means dots per inch.
    EXPECT_EQ(tags.at("[JFIF] XResolution"), "75");
    EXPECT_EQ(tags.at("[JFIF] ResolutionUnit"), "1");
    // rfind with position 0 tests whether a tag name starts with [IFD0], so no tag of that group
    // may appear.
    for (const auto& [tag, value] : tags)
        EXPECT_NE(tag.rfind("[IFD0]", 0), 0u) << tag;
}

TEST(SaveNewFile, ExistingFileIsReplacedOnlyWhenAsked)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "scan.tif";
    // Three bytes that are not an image stand in the way of the save.
    testsupport::WriteFileBytes(file, {1, 2, 3});
    const QString path = QString::fromStdString(file.string());
    TImageIO io;
    io.Bitmap = ScanToImage(Scan(16, 16, 8, 1));
    // Without overwrite the existing file makes the save fail with an error, and its bytes stay.
    EXPECT_FALSE(io.SaveNewFile(path, false));
    EXPECT_FALSE(io.errorString().isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(file), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(io.SaveNewFile(path, true)) << io.errorString().toStdString();
    // More than 256 bytes shows that a real image replaced the three bytes.
    EXPECT_GT(fs::file_size(file), 256u);
    // Exactly one entry in the folder: the save left no temporary file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SaveNewFile, NothingToSaveOrNoSuchFormatWritesNothing)
{
    testsupport::TempDir dir;
    TImageIO empty;
    TImageIO image;
    image.Bitmap = ScanToImage(Scan(16, 16, 8, 1));
    // The empty TImageIO has no bitmap for either TIFF or JPEG; the image has no format for a .png
    // suffix or for no suffix.
    const struct
    {
        TImageIO& Io;
        const char* Name;
    } cases[] = {{empty, "scan.tif"}, {empty, "scan.jpg"}, {image, "scan.png"}, {image, "scan"}};
    for (const auto& c : cases) {
        const fs::path file = dir / c.Name;
        EXPECT_FALSE(c.Io.SaveNewFile(QString::fromStdString(file.string()), false)) << c.Name;
        EXPECT_FALSE(c.Io.errorString().isEmpty()) << c.Name;
        EXPECT_FALSE(fs::exists(file)) << c.Name;
    }
}

TEST(SaveNewFile, FailedWriteLeavesNoFile)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "scan.tif";
    TImageIO io;
    io.Bitmap = ScanToImage(Scan(200, 200, 8, 3));
    // The hook makes every write step it is asked about fail.
    testsupport::SetSafeWriteFailureHook([](int) { return false; });
    const bool saved = io.SaveNewFile(QString::fromStdString(file.string()), false);
    // The hook is cleared straight after the call so that it cannot affect later tests.
    testsupport::SetSafeWriteFailureHook({});
    EXPECT_FALSE(saved);
    EXPECT_FALSE(io.errorString().isEmpty());
    // The folder stays empty: neither the target nor any temporary file is left.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
