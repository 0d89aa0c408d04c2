// Which format number a file gets: content signatures, the extension's format, plug-ins.
#include "imaging/CodecRaw.h"
#include "imaging/ImageIO.h"
#include "ImagingFixtures.h"
#include "TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace imgfix;

namespace {

// Restores the built-in formats whatever a test registered or removed.
struct TRegistryGuard
{
    // Resetting in the destructor restores the shared registry even when an ASSERT ends the test
    // early, so later tests again see only the built-in formats.
    ~TRegistryGuard() { TFormatRegistry::Instance().ResetToBuiltIns(); }
};

// Encodes the image in memory with Qt's writer for the named format and copies the bytes it
// produced, giving a genuine file head for the signature table.
TBytes QtEncoded(const char* format, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return TBytes(bytes.begin(), bytes.end());
}

// The kind byte lands at offset 2 of the directory header, the only byte that differs between the
// icon (1) and cursor (2) rows below.
TBytes IconBytes(uint8_t kind)
{
    // ICONDIR with one 16 x 16 entry: enough for the signature.
    return {0, 0, kind, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
}

} // namespace

// Only the leading bytes go to DetectFormatFromContent, with no file name, so each result rests on
// the signature alone; a row's Name is streamed into its failure message.
TEST(FormatRegistry, ContentSignatures)
{
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const struct
    {
        const char* Name;
        TBytes Head;
        int Format;
    } rows[] = {
        {"TIFF II", {'I', 'I', 42, 0, 8, 0, 0, 0}, FormatTiff},
        {"TIFF MM", {'M', 'M', 0, 42, 0, 0, 0, 8}, FormatTiff},
        {"BigTIFF is not read", {'I', 'I', 43, 0, 8, 0, 0, 0}, FormatUnknown},
        {"JPEG", EncodeJpeg(8, 8), FormatJpeg},
        {"PNG", QtEncoded("PNG", small), FormatPng},
        {"GIF", Text("GIF89a\x04\x00\x04\x00"), FormatGif},
        {"BMP", QtEncoded("BMP", small), FormatBmp},
        {"PPM", QtEncoded("PPM", small), FormatPxm},
        {"icon", IconBytes(1), FormatIco},
        {"cursor", IconBytes(2), FormatCur},
        {"JP2 box", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, FormatJp2},
        {"J2K code stream", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F}, FormatJ2k},
        {"text", Text("hello, this is not an image"), FormatUnknown},
        {"empty", {}, FormatUnknown},
        {"SOI without a marker after it", {0xFF, 0xD8, 0x00}, FormatUnknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DetectFormatFromContent(row.Head), row.Format) << row.Name;
}

// ReadParamsFromFile's choice: a plug-in's extension wins; else the content must agree with the
// extension's format, except icons and cursors, which take the extension's format.
TEST(FormatRegistry, FileFormatCombinesContentAndExtension)
{
    // The guard is needed because this test unregisters built-in formats and registers a plug-in
    // library in the process-wide registry.
    TRegistryGuard guard;
    testsupport::TempDir dir;
    const TBytes jpeg = EncodeJpeg(8, 8);
    const TBytes tiff = BuildTiff({{{Short(256, 8), Short(257, 8)}, {}}});
    const struct
    {
        const char* Name;
        TBytes Content;
        int Format;
    } rows[] = {
        {"a.jpg", jpeg, FormatJpeg},        {"b.JPEG", jpeg, FormatJpeg},
        {"c.tif", jpeg, FormatUnknown},     {"d.xyz", jpeg, FormatUnknown},
        {"e", jpeg, FormatUnknown},         {"f.jpg", Text("not an image at all"), FormatUnknown},
        {"g.tiff", tiff, FormatTiff},       {"h.ico", IconBytes(1), FormatIco},
        {"i.cur", IconBytes(1), FormatCur}, {"j.xyz", IconBytes(2), FormatUnknown},
        {"k.nef", tiff, FormatUnknown}, // no raw plug-in registered yet
    };
    // Worked cases: "c.tif" holds a valid JPEG yet gives FormatUnknown because the content
    // disagrees with the extension's format; "i.cur" holds icon bytes of kind 1 yet gives
    // FormatCur because icons take the extension's format; "e" has no extension and gives
    // FormatUnknown.
    for (const auto& row : rows) {
        testsupport::WriteFileBytes(dir / row.Name, row.Content);
        EXPECT_EQ(TImageIO::FileFormatOf(QString::fromStdString((dir / row.Name).string())), row.Format)
            << row.Name;
    }
    // An empty path and a file that does not exist both give FormatUnknown.
    EXPECT_EQ(TImageIO::FileFormatOf(QString()), FormatUnknown);
    EXPECT_EQ(TImageIO::FileFormatOf(QString::fromStdString((dir / "missing.jpg").string())), FormatUnknown);

    // The main window's set-up: drop 15 and 20, then the plug-in libraries in the design's order.
    TFormatRegistry& registry = TFormatRegistry::Instance();
    registry.Unregister(FormatVideo);
    registry.Unregister(FormatCameraRaw);
    // The expected results fix which of the three registrations succeed here; only the second one
    // adds formats, checked below.
    EXPECT_FALSE(RegisterPluginLibrary("jbiglib.dll"));
    EXPECT_TRUE(RegisterPluginLibrary("dcrawlib.dll"));
    EXPECT_FALSE(RegisterPluginLibrary("imagemagick.dll"));
    // The lookup accepts ".NEF" with a dot and upper case as well as plain "crw"; the plug-in
    // gives NEF 4097 marked TIFF-structured and crw 4096 not so marked.
    const auto tiffRaw = registry.ForExtension(".NEF");
    ASSERT_TRUE(tiffRaw);
    EXPECT_EQ(tiffRaw->Number, 4097);
    EXPECT_TRUE(tiffRaw->TiffStructured);
    ASSERT_TRUE(registry.ForExtension("crw"));
    EXPECT_EQ(registry.ForExtension("crw")->Number, 4096);
    EXPECT_FALSE(registry.ForExtension("crw")->TiffStructured);

    // The same k.nef that gave FormatUnknown above now gets the plug-in's number, because a
    // plug-in's extension is consulted before the content.
    EXPECT_EQ(TImageIO::FileFormatOf(QString::fromStdString((dir / "k.nef").string())), 4097);
    testsupport::WriteFileBytes(dir / "l.nef", jpeg);
    EXPECT_EQ(TImageIO::FileFormatOf(QString::fromStdString((dir / "l.nef").string())), 4097)
        << "a plug-in's extension wins over the content";

    // Unregister reports true only while the format is still registered, so the second call
    // reports false.
    EXPECT_TRUE(registry.Unregister(FormatJpeg));
    EXPECT_FALSE(registry.Unregister(FormatJpeg));
    // a.jpg still holds a valid JPEG, but with its extension's format gone the file gets
    // FormatUnknown and the extension is no longer readable.
    EXPECT_EQ(TImageIO::FileFormatOf(QString::fromStdString((dir / "a.jpg").string())), FormatUnknown);
    EXPECT_FALSE(registry.CanReadExtension("jpg"));
}

TEST(FormatRegistry, UnregisteredFormatReadsNothing)
{
    TRegistryGuard guard;
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.jpg",
                                BuildJpeg(EncodeJpeg(8, 8), {{0xE1, ExifWithThumbnail(16, 16)}}));
    const QString path = QString::fromStdString((dir / "a.jpg").string());
    TImageIO io;
    // The first read, with the JPEG reader still registered, proves the file does carry Exif data,
    // so the later false check means something.
    ASSERT_TRUE(io.ReadParamsFromFileFormat(path, FormatJpeg));
    ASSERT_TRUE(io.Params.EXIF_HASEXIF);
    TFormatRegistry::Instance().Unregister(FormatJpeg);
    // The same TImageIO is reused: after the reader is removed, the earlier Exif must be cleared,
    // while the requested number and the path are still recorded.
    io.ReadParamsFromFileFormat(path, FormatJpeg);
    EXPECT_EQ(io.Params.FILETYPE, FormatJpeg) << "no reader: nothing read, the number stays";
    EXPECT_FALSE(io.Params.EXIF_HASEXIF);
    EXPECT_EQ(io.Params.FILENAME, path.toStdU16String());
}
