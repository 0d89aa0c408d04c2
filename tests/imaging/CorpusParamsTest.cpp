// The parameters-only read of the real camera files, checked against exiftool, and the broken and
// truncated files, which must give FILETYPE 0 or a partial record and never crash.
#include "imaging/ImageIO.h"
#include "imaging/JpegMetaReader.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Collects the JPEG and TIFF files directly inside the corpus folder, sorted by path so every run
// checks them in the same order. Extensions are compared as written, so ".JPG" is not matched. A
// missing folder gives an empty list, which the tests treat as a reason to skip.
std::vector<fs::path> CorpusImages()
{
    std::vector<fs::path> files;
    const fs::path dir = testsupport::CorpusDir();
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Turns degrees, minutes and seconds into signed decimal degrees. For example, 51, 30 and 36 with
// ref "N" give 51 + 0.5 + 0.01 = 51.51, and ref "S" or "W" gives -51.51. An empty ref counts as
// positive.
double GpsDecimal(double deg, double min, double sec, const std::string& ref)
{
    const double v = deg + min / 60 + sec / 3600;
    return !ref.empty() && (ref[0] == 'S' || ref[0] == 'W') ? -v : v;
}

// Gathers the texts of IPTC record 2, dataset 25 in stored order. The caller tries both the
// Latin-1 and the UTF-8 decoding, because the encoding of the stored bytes is not known here.
QStringList Keywords(const TIPTCInfoList& iptc, bool utf8)
{
    QStringList out;
    for (int i = 0; i < iptc.Count(); ++i) {
        if (iptc.GetRecord(i) != 2 || iptc.GetDataset(i) != 25)
            continue;
        const std::string t = iptc.GetText(i);
        out << (utf8 ? QString::fromUtf8(t.data(), qsizetype(t.size()))
                     : QString::fromLatin1(t.data(), qsizetype(t.size())));
    }
    return out;
}

// exiftool writes one keyword as a plain value and several as an array, and both become a list. An
// absent key gives an empty list, so a file without keywords must give an empty record.
QStringList JsonStrings(const QJsonValue& v)
{
    QStringList out;
    if (v.isArray()) {
        for (const QJsonValue& item : v.toArray())
            out << item.toVariant().toString();
    } else if (!v.isUndefined()) {
        out << v.toVariant().toString();
    }
    return out;
}

} // namespace

TEST(CorpusParams, MatchesExiftool)
{
    const std::vector<fs::path> files = CorpusImages();
    if (files.empty())
        GTEST_SKIP() << "corpus not available";
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    // -n prints raw numbers, such as decimal GPS and exposure in seconds, and -j prints one JSON
    // array with an object per file. The doubled -q keeps warnings out of the output so that it
    // parses.
    std::vector<std::string> args = {"exiftool",
                                     "-j",
                                     "-n",
                                     "-q",
                                     "-q",
                                     "-ImageWidth",
                                     "-ImageHeight",
                                     "-EXIF:Make",
                                     "-EXIF:Model",
                                     "-EXIF:DateTimeOriginal",
                                     "-EXIF:ExposureTime",
                                     "-EXIF:FNumber",
                                     "-EXIF:ISO",
                                     "-GPSLatitude",
                                     "-GPSLongitude",
                                     "-EXIF:Orientation",
                                     "-IPTC:Keywords"};
    for (const fs::path& f : files)
        args.push_back(f.string());
    std::string json;
    testsupport::RunProgram(args, &json);
    const QJsonArray oracle = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    // There must be one object per file; otherwise exiftool dropped a file and the loop below
    // would check fewer files.
    ASSERT_EQ(size_t(oracle.size()), files.size());

    for (const QJsonValue& value : oracle) {
        const QJsonObject o = value.toObject();
        // Each object names its own file, so the loop below does not depend on the order of the
        // results.
        const QString path = o["SourceFile"].toString();
        SCOPED_TRACE(path.toStdString());
        TImageIO io;
        io.ReadParamsFromFile(path);
        // The reader has already run on this file before the skip, so a crash on the broken file
        // still shows up in this test.
        if (path.endsWith("invalid-image01137.jpg"))
            continue; // its own test below
        ASSERT_NE(io.Params.FILETYPE, 0);
        EXPECT_EQ(io.Params.WIDTH, o["ImageWidth"].toInt());
        EXPECT_EQ(io.Params.HEIGHT, o["ImageHeight"].toInt());
        const QStringList keywords = JsonStrings(o["Keywords"]);
        EXPECT_TRUE(Keywords(io.Params.IPTC_INFO, false) == keywords ||
                    Keywords(io.Params.IPTC_INFO, true) == keywords)
            << Keywords(io.Params.IPTC_INFO, true).join('|').toStdString() << " vs "
            << keywords.join('|').toStdString();
        const TIOParamsVals& p = io.Params;
        // exiftool drops trailing blanks of texts; the record keeps the stored bytes (Pentax, Sanyo, Casio
        // pad Make and Model with blanks).
        const auto text = [](const std::string& s) {
            return QString::fromStdString(s).remove(QRegularExpression(" +$"));
        };
        EXPECT_EQ(text(p.EXIF_MAKE), o["Make"].toVariant().toString());
        EXPECT_EQ(text(p.EXIF_MODEL), o["Model"].toVariant().toString());
        EXPECT_EQ(text(p.EXIF_DATETIMEORIGINAL), o["DateTimeOriginal"].toVariant().toString());
        EXPECT_NEAR(p.EXIF_EXPOSURETIME, o["ExposureTime"].toDouble(), 1e-6);
        EXPECT_NEAR(p.EXIF_FNUMBER, o["FNumber"].toDouble(), 1e-6);
        // A missing ISO key reads as 0, so a file without an ISO tag must give 0 here as well.
        EXPECT_EQ(p.GetIsoSpeedRating(0), o["ISO"].toInt());
        // A file with no Orientation tag must hold 1, the upright value.
        EXPECT_EQ(p.EXIF_ORIENTATION, o.contains("Orientation") ? o["Orientation"].toInt() : 1);
        // Latitude and longitude are compared only when exiftool reports a latitude, and the
        // longitude is taken to come with it.
        if (o.contains("GPSLatitude")) {
            EXPECT_NEAR(GpsDecimal(p.EXIF_GPSLATITUDEDEGREES, p.EXIF_GPSLATITUDEMINUTES,
                                   p.EXIF_GPSLATITUDESECONDS, p.EXIF_GPSLATITUDEREF),
                        o["GPSLatitude"].toDouble(), 1e-6);
            EXPECT_NEAR(GpsDecimal(p.EXIF_GPSLONGITUDEDEGREES, p.EXIF_GPSLONGITUDEMINUTES,
                                   p.EXIF_GPSLONGITUDESECONDS, p.EXIF_GPSLONGITUDEREF),
                        o["GPSLongitude"].toDouble(), 1e-6);
        }
    }
}

TEST(CorpusParams, BrokenFileGivesUnknownOrPartial)
{
    testsupport::TempDir dir;
    // The test reads a copy inside a temporary folder. An empty path means the corpus is absent.
    const fs::path file = testsupport::CopyCorpusFile("invalid-image01137.jpg", dir.path());
    if (file.empty())
        GTEST_SKIP() << "corpus not available";
    TImageIO io;
    io.ReadParamsFromFile(Q(file));
    EXPECT_EQ(io.Params.FILENAME, Q(file).toStdU16String());
    // The broken file may be refused outright, or recognised as JPEG with whatever fields its
    // intact part yields.
    EXPECT_TRUE(io.Params.FILETYPE == 0 || io.Params.FILETYPE == FormatJpeg);
    io.LoadFromFile(Q(file));
    // After a full load, a recognised type must come with a decoded picture.
    EXPECT_TRUE(io.Params.FILETYPE == 0 || !io.Bitmap.isNull());
}

// Cut copies of every corpus file, read both ways: a defined result at every length.
TEST(CorpusParams, TruncatedCopies)
{
    const std::vector<fs::path> files = CorpusImages();
    if (files.empty())
        GTEST_SKIP() << "corpus not available";
    testsupport::TempDir dir;
    for (const fs::path& f : files) {
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(f);
        const size_t n = bytes.size();
        // These are fixed cut points plus fractions of the size. For a file of 1500 bytes the
        // lengths are 0, 3, 20, 200, 500, 750 and 1499, and 2000 is skipped because it exceeds the
        // size.
        for (const size_t length :
             {size_t(0), size_t(3), size_t(20), size_t(200), size_t(2000), n / 3, n / 2, n - 1}) {
            if (length > n)
                continue;
            SCOPED_TRACE(f.filename().string() + " cut at " + std::to_string(length));
            // Every cut overwrites the same file and keeps the original extension.
            const fs::path cut = dir / ("cut" + f.extension().string());
            testsupport::WriteFileBytes(cut,
                                        std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length)));
            TImageIO io;
            io.ReadParamsFromFile(Q(cut));
            EXPECT_EQ(io.Params.FILENAME, Q(cut).toStdU16String());
            // Fewer than four bytes can hold no signature, so the type must stay unknown.
            if (length < 4) {
                EXPECT_EQ(io.Params.FILETYPE, 0);
            }
            io.LoadFromFile(Q(cut), 64, 64);
            // The type and the picture must agree: a picture exists exactly when the type is
            // known.
            EXPECT_EQ(io.Params.FILETYPE == 0, io.Bitmap.isNull());
        }
    }
}
