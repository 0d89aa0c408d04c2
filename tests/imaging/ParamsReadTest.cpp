// The read without Qt (TParamsReader, metadump) against TImageIO: the same record and format details for
// every JPEG and TIFF file, FILETYPE 0 for the formats it does not read, and the extension rules of the
// format registry.
#include "imaging/ParamsRead.h"

#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "metadata/ExifFields.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

using namespace imgfix;
namespace fs = std::filesystem;

namespace {

// Everything a parameters-only read leaves in the record that a reader of it looks at.
void ExpectSameRecord(const TIOParamsVals& qt, const TIOParamsVals& plain)
{
    // Compares the two reads field by field, each mismatch as its own failure, so one test run
    // shows every field that differs.
    EXPECT_EQ(plain.FILETYPE, qt.FILETYPE);
    EXPECT_EQ(plain.FILENAME, qt.FILENAME);
    EXPECT_EQ(plain.WIDTH, qt.WIDTH);
    EXPECT_EQ(plain.HEIGHT, qt.HEIGHT);
    EXPECT_EQ(plain.DPIX, qt.DPIX);
    EXPECT_EQ(plain.DPIY, qt.DPIY);
    EXPECT_EQ(plain.TIFF_IMAGECOUNT, qt.TIFF_IMAGECOUNT);
    EXPECT_EQ(plain.JPEG_WARNINGTOT, qt.JPEG_WARNINGTOT);
    EXPECT_EQ(plain.JPEG_WARNINGCODE, qt.JPEG_WARNINGCODE);
    EXPECT_EQ(plain.EXIF_HASEXIF, qt.EXIF_HASEXIF);
    // ExifFieldValues turns every Exif field of a record into comparable values, so this single
    // check covers all of them.
    EXPECT_EQ(ExifFieldValues(plain), ExifFieldValues(qt));
    EXPECT_EQ(plain.EXIF_BITMAP.Data, qt.EXIF_BITMAP.Data);
    EXPECT_EQ(plain.XMP_INFO, qt.XMP_INFO);
    // Counts are asserted before the loop indexes both lists. In this void helper an ASSERT ends
    // only the helper, not the calling test.
    ASSERT_EQ(plain.IPTC_INFO.Count(), qt.IPTC_INFO.Count());
    for (int i = 0; i < qt.IPTC_INFO.Count(); ++i) {
        EXPECT_EQ(plain.IPTC_INFO.GetRecord(i), qt.IPTC_INFO.GetRecord(i));
        EXPECT_EQ(plain.IPTC_INFO.GetDataset(i), qt.IPTC_INFO.GetDataset(i));
        EXPECT_EQ(plain.IPTC_INFO.GetText(i), qt.IPTC_INFO.GetText(i));
    }
    ASSERT_EQ(plain.JPEG_MARKERLIST.Count(), qt.JPEG_MARKERLIST.Count());
    for (int i = 0; i < qt.JPEG_MARKERLIST.Count(); ++i) {
        EXPECT_EQ(plain.JPEG_MARKERLIST.GetType(i), qt.JPEG_MARKERLIST.GetType(i));
        // The four-iterator std::equal also fails when the two payloads differ in length.
        const auto a = plain.JPEG_MARKERLIST.GetPayload(i), b = qt.JPEG_MARKERLIST.GetPayload(i);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "marker " << i;
    }
}

// Packs the format details of a read into one tuple, so a single == compares them all. A mismatch
// shows only as false, not which field differs.
auto Details(const TBasicFormatParams& f)
{
    return std::tuple(f.BitsPerSample, f.SamplesPerPixel, f.JPEG_COLORSPACE, f.JPEG_DCTMETHOD,
                      f.JPEG_OPTIMALHUFFMAN, f.JPEG_PROGRESSIVE, f.JPEG_QUALITY, f.JPEG_SCALE,
                      f.JPEG_ORIGINALWIDTH, f.JPEG_ORIGINALHEIGHT, f.JPEG_SMOOTH, f.TIFF_COMPRESSION,
                      f.TIFF_PHOTOMETINTERPRET, f.TIFF_PLANARCONF, f.TIFF_XPOS, f.TIFF_YPOS,
                      f.TIFF_JPEGQUALITY, f.TIFF_PAGENUMBER, f.TIFF_PAGECOUNT);
}

} // namespace

TEST(ParamsRead, SameRecordAsImageIO)
{
    testsupport::TempDir dir;
    // The Exif block holds a make, X and Y resolutions of 300/1 and two SHORT tags, enough to fill
    // several record fields.
    const TBytes tiff = BuildTiff({{{Ascii(271, "Quillcam"), Rational(282, 300, 1), Rational(283, 300, 1),
                                     Short(296, 2), Short(274, 6)},
                                    {}}});
    // The full JPEG has a JFIF APP0, Exif and XMP APP1s, a Photoshop APP13 and a COM segment, so
    // every marker kind the record keeps appears once.
    const TBytes full = BuildJpeg(EncodeJpeg(40, 24), {{0xE0, JfifPayload(1, 96, 96)},
                                                       {0xE1, ExifPayload(tiff)},
                                                       {0xE1, XmpPayload("<x:xmpmeta/>")},
                                                       {0xED, Photoshop({{25, "harbour"}, {120, "dawn"}})},
                                                       {0xFE, Text("a comment")}});
    // Cut to 60 bytes, the file ends inside its segments; both readers must then fail or recover
    // in the same way.
    TBytes truncated = full;
    truncated.resize(60);
    // Forty zero bytes before the start marker check that both readers treat a JPEG not at offset
    // 0 the same.
    TBytes lateStart = Text(std::string(40, '\0'));
    Append(lateStart, EncodeJpeg(16, 8));
    const struct
    {
        const char* Name;
        TBytes Bytes; // none: the file is not written
        bool Written;
    } rows[] = {
        {"full.jpg", full, true},
        {"thumbnail.jpeg", BuildJpeg(EncodeJpeg(64, 48), {{0xE1, ExifWithThumbnail(32, 24, 180, 8)}}), true},
        {"truncated.jpg", truncated, true},
        {"late-start.jpg", lateStart, true},
        {"text.jpg", Text("not a JPEG at all"), true},
        {"jpeg-named.tif", full, true},
        {"no-extension", full, true},
        {"UPPER.JPG", full, true},
        {"missing.jpg", {}, false},
    };
    std::vector<fs::path> files;
    for (const auto& row : rows) {
        files.push_back(dir / row.Name);
        // missing.jpg is never written, so both readers meet an absent file.
        if (row.Written)
            testsupport::WriteFileBytes(files.back(), row.Bytes);
    }
    // Corpus files join only when the folder exists, and only with the exact extensions ".jpg" or
    // ".tiff"; the comparison is case-sensitive.
    if (fs::is_directory(testsupport::CorpusDir()))
        for (const auto& entry : fs::directory_iterator(testsupport::CorpusDir()))
            if (entry.path().extension() == ".jpg" || entry.path().extension() == ".tiff")
                files.push_back(entry.path());

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        TImageIO io;
        const bool qtRead = io.ReadParamsFromFile(QString::fromStdString(file.string()));
        TParamsReader plain;
        // Success, error text and the whole record must match even when a read fails, so failing
        // files are compared too.
        EXPECT_EQ(plain.ReadParamsFromFile(file.string()), qtRead);
        EXPECT_EQ(plain.errorString(), io.errorString().toStdString());
        ExpectSameRecord(io.Params, plain.Params);
        EXPECT_TRUE(Details(plain.Format) == Details(io.Format));
    }
}

// Formats that only the codecs with Qt read give FILETYPE 0, as a file of no known format does.
TEST(ParamsRead, OtherFormatsAreNotRead)
{
    // Qt writes a PNG that TImageIO reads but TParamsReader does not. The plain read fails with
    // FILETYPE 0 and the unknown-format message, yet fills FILENAME just as TImageIO does.
    testsupport::TempDir dir;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    const fs::path png = dir / "green.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString(png.string())));
    TParamsReader plain;
    EXPECT_FALSE(plain.ReadParamsFromFile(png.string()));
    EXPECT_EQ(plain.Params.FILETYPE, 0);
    EXPECT_EQ(plain.Params.FILENAME, io.Params.FILENAME);
    EXPECT_EQ(plain.errorString(), "not an image file of a known format");
}

// A file that is gone or cannot be opened says so through every read, whatever its extension
// promises; only a readable file that is no picture is "not an image file". The cases fail for root
// too: no permission bits are relied on.
TEST(ParamsRead, GoneOrUnreachableFilesSaySo)
{
    // The fixtures are a text file named .jpg, a folder, a link to a missing file, a link to
    // itself and a FIFO. None depends on permission bits, so they also fail when run as root.
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "notes.jpg", {'h', 'e', 'l', 'l', 'o'});
    fs::create_directory(dir / "folder.jpg");
    fs::create_symlink(dir / "nothing.jpg", dir / "dangling.jpg");
    fs::create_symlink("loop.jpg", dir / "loop.jpg");
    // A FIFO opened for reading would wait for a writer; the expected "not a regular file"
    // requires the readers to reject it before opening.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    // Strerror texts are appended, so the expected messages follow the platform's own wording.
    const std::string unreachable = "cannot be reached: ";
    const struct
    {
        const char* Name;
        fs::path Path;
        std::string Reason;
        bool Gone;
    } cases[] = {
        {"deleted", dir / "deleted.jpg", "no longer exists", true},
        {"its folder deleted", dir / "gone" / "a.jpg", "no longer exists", true},
        {"its folder now a file", dir / "notes.jpg" / "a.jpg", "no longer exists", true},
        {"a folder in its place", dir / "folder.jpg", unreachable + std::strerror(EISDIR), false},
        {"a link to nothing", dir / "dangling.jpg", unreachable + "the link leads to nothing", false},
        {"a link to itself", dir / "loop.jpg", unreachable + std::strerror(ELOOP), false},
        {"a FIFO", dir / "pipe.jpg", unreachable + "not a regular file", false},
        {"a name too long", dir / (std::string(300, 'n') + ".jpg"), unreachable + std::strerror(ENAMETOOLONG),
         false},
    };
    // A path through a missing folder and a path through a regular file both count as gone. A
    // folder, a bad link, a FIFO or a too-long name (300 characters, over Linux's 255-byte name
    // limit) count as unreachable.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const QString path = QString::fromStdString(row.Path.string());
        TImageIO params;
        EXPECT_FALSE(params.ReadParamsFromFile(path));
        EXPECT_EQ(params.errorString().toStdString(), row.Reason);
        // Asserted before dereferencing, since Unopened is optional; Gone separates vanished files
        // from unreachable ones.
        ASSERT_TRUE(params.Unopened);
        EXPECT_EQ(params.Unopened->Gone(), row.Gone);
        // A full load and the plain reader must give the very same reason as the parameters-only
        // read.
        TImageIO whole;
        EXPECT_FALSE(whole.LoadFromFile(path));
        EXPECT_EQ(whole.errorString().toStdString(), row.Reason);
        TParamsReader plain;
        EXPECT_FALSE(plain.ReadParamsFromFile(row.Path.string()));
        EXPECT_EQ(plain.errorString(), row.Reason);
    }

    // Readable, but no picture: the reader's own words, and nothing about reaching it.
    TImageIO text;
    // A readable non-picture gets the reader's unknown-format message and leaves Unopened empty.
    EXPECT_FALSE(text.ReadParamsFromFile(QString::fromStdString((dir / "notes.jpg").string())));
    EXPECT_EQ(text.errorString(), "not an image file of a known format");
    EXPECT_FALSE(text.Unopened);
    // A bare encoded JPEG with no metadata segments succeeds and also leaves Unopened empty.
    testsupport::WriteFileBytes(dir / "good.jpg", EncodeJpeg(8, 8));
    TImageIO good;
    EXPECT_TRUE(good.ReadParamsFromFile(QString::fromStdString((dir / "good.jpg").string())));
    EXPECT_FALSE(good.Unopened);
}

// The extension is taken as the registry takes it: the name's last suffix, any case, blanks and a
// leading "." ignored; a folder's dot is no suffix.
TEST(ParamsRead, ExtensionsAsTheRegistryTakesThem)
{
    // Among these are a folder with a dot ("/d.jpg/file"), a double suffix, a trailing dot, a
    // trailing blank and mixed case. For each, FileSuffix must match QFileInfo::suffix, and both
    // format lookups must agree.
    const char* paths[] = {"/a/b.jpg", "/a/B.JPEG", "x.Tif",     "/d.jpg/file", "/a/.jpg", "b.tar.gz",
                           "noext",    "/a/b.",     "b.jpg.tif", "c.PnG",       "c.jfif ", "/e/f.Jpe"};
    const TFormatRegistry& registry = TFormatRegistry::Instance();
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const QString suffix = QFileInfo(QString::fromUtf8(path)).suffix();
        EXPECT_EQ(QString::fromStdString(std::string(FileSuffix(path))), suffix);
        const auto byRegistry = registry.ForExtension(suffix);
        // Where the registry finds no format, the built-in lookup must give FormatUnknown.
        EXPECT_EQ(BuiltInFormatOfExtension(FileSuffix(path)),
                  byRegistry ? byRegistry->Number : FormatUnknown);
    }
    // Each listed extension of each built-in format is tried in four spellings: as listed, in
    // upper case, with a leading dot, and wrapped in a blank and a tab. Both lookups must return
    // that format for every spelling.
    for (const TBuiltInFormat& format : BuiltInFormats())
        for (const QString& ext : QString::fromLatin1(format.Extensions).split(' '))
            for (const QString& variant : {ext, ext.toUpper(), "." + ext, " " + ext + "\t"}) {
                SCOPED_TRACE(variant.toStdString());
                EXPECT_EQ(BuiltInFormatOfExtension(variant.toStdString()), format.Number);
                EXPECT_EQ(registry.ForExtension(variant)->Number, format.Number);
            }
}

// The same lookup as in the metadump tests: the tool sits in the test binary's folder.
fs::path Metadump()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "metadump";
}

// metadump starts as fast as a plain program only while it loads no Qt library.
TEST(MetadumpWithoutQt, LinksNoQt)
{
    // ldd lists every shared library the loader would bring in, indirect ones included, so any
    // name containing "libQt" fails the test.
    if (!fs::exists(Metadump()) || !testsupport::HaveProgram("ldd"))
        GTEST_SKIP() << "metadump not built or no ldd";
    std::string out;
    ASSERT_EQ(testsupport::RunProgram({"ldd", Metadump().string()}, &out), 0);
    EXPECT_EQ(out.find("libQt"), std::string::npos) << out;
}

// Its own text conversions: 8-bit texts that are not UTF-8 are Latin-1, XP texts are UTF-16 (a
// character outside the BMP as a surrogate pair); the JSON carries them as UTF-8.
TEST(MetadumpWithoutQt, TextsBecomeUtf8)
{
    if (!fs::exists(Metadump()))
        GTEST_SKIP() << "metadump not built";
    testsupport::TempDir dir;
    // Three code points, one of them outside the BMP, become four UTF-16 units.
    const std::u16string title = u"h\u00E9\U0001F642";
    TBytes wide;
    // Each unit is stored low byte first, with a zero unit at the end: 5 units, so the BYTE-typed
    // entry gets a count of 10.
    for (const char16_t c : title + u'\0')
        wide.insert(wide.end(), {uint8_t(c), uint8_t(c >> 8)});
    const TBytes tiff =
        BuildTiff({{{Rational(282, 72, 1), TEntry{40091, 1, uint32_t(wide.size()), wide}}, {}}});
    // The file name holds non-ASCII UTF-8 bytes, and FILENAME must return it unchanged.
    const fs::path file = dir / "t\xC3\xA9.jpg";
    // The IPTC keyword holds a byte that is not valid UTF-8, so the tool must take it as Latin-1
    // and emit its UTF-8 spelling, as the last check expects.
    testsupport::WriteFileBytes(
        file, BuildJpeg(EncodeJpeg(8, 8), {{0xE1, ExifPayload(tiff)}, {0xED, Photoshop({{25, "b\xE5t"}})}}));
    std::string out;
    ASSERT_EQ(testsupport::RunProgram({Metadump().string(), file.string()}, &out), 0);
    QJsonParseError error;
    // Only one file is dumped, so the whole output parses as a single JSON document.
    const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out;
    EXPECT_EQ(line["FILENAME"].toString(), QString::fromStdString(file.string()));
    EXPECT_EQ(line["EXIF_XPTITLE"].toString(), QString::fromStdU16String(title));
    EXPECT_EQ(line["IPTC"].toArray()[0].toArray()[2].toString(), QString::fromUtf8("b\xC3\xA5t"));
}
