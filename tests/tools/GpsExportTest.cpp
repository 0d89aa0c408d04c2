#include "../core/LocaleScope.h"
#include "LoadingMainWindow.h"
#include "TestSupport.h"
#include "metadata/IOParams.h"
#include "tools/qmGEarthExport.h"
#include "tools/qmGMapsExport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

TEST(GpsExport, MapLinkOfTheRecordsPosition)
{
    // The decimal comma of the locale must not reach the link.
    LocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
    const QString host = QLatin1String(MapServiceAddress);
    const struct
    {
        const char* name;
        const char *latRef, *lonRef;
        double lat[3], lon[3];
        const char* query;
    } cases[] = {
        {"Paris", "N", "E", {48, 51, 24}, {2, 21, 3}, "q=N48.8566666666667+E2.35083333333333"},
        {"lower-case references", "s", "w", {33, 52, 4.8}, {151, 12, 36}, "q=S33.868+W151.21"},
        {"no references", "", "", {1, 30, 0}, {2, 0, 0}, "q=N1.5+E2"},
        {"any other reference is south and west", "X\0", "?", {1, 0, 0}, {2, 0, 0}, "q=S1+W2"},
        {"seconds as the edit shows them", "N", "E", {0, 0, 36.004}, {0, 0, 0}, "q=N0.01+E0"},
        {"tiny value without exponent", "N", "E", {0, 0, 0.01}, {0, 0, 0}, "q=N0.000002777777778+E0"},
    };
    for (const auto& c : cases) {
        TIOParamsVals record;
        record.EXIF_GPSLATITUDEREF = c.latRef;
        record.EXIF_GPSLONGITUDEREF = c.lonRef;
        record.EXIF_GPSLATITUDEDEGREES = c.lat[0];
        record.EXIF_GPSLATITUDEMINUTES = c.lat[1];
        record.EXIF_GPSLATITUDESECONDS = c.lat[2];
        record.EXIF_GPSLONGITUDEDEGREES = c.lon[0];
        record.EXIF_GPSLONGITUDEMINUTES = c.lon[1];
        record.EXIF_GPSLONGITUDESECONDS = c.lon[2];
        const std::unique_ptr<TfmGMaps> form(TfmParent::Create<TfmGMaps>());
        form->ShowPosition(record);
        EXPECT_EQ(form->Link(), host + "/maps?" + c.query + "&t=h&hl=en") << c.name;
    }
}

TEST(GpsExport, ExportFileNamesNeverReplaceAnEarlierExport)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 3, 45));
    const QDateTime nextMinute = time.addSecs(60);
    const auto take = [&](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const struct
    {
        const char* name;
        QDateTime time;
        QStringList taken; // files there before
        const char* expected;
    } cases[] = {
        {"free", time, {}, "20260307_090503_045.kml"},
        {"taken", time, {"20260307_090503_045.kml"}, "20260307_090503_045_2.kml"},
        {"two taken",
         time,
         {"20260307_090503_045.kml", "20260307_090503_045_2.kml"},
         "20260307_090503_045_3.kml"},
        {"same second of the next minute",
         nextMinute,
         {"20260307_090503_045.kml"},
         "20260307_090603_045.kml"},
    };
    for (const auto& c : cases) {
        for (const QString& name : c.taken)
            take(folder + "/" + name);
        EXPECT_EQ(TfmGEarth::FreeKmlFileName(folder, c.time), folder + "/" + c.expected) << c.name;
        for (const QString& name : c.taken)
            QFile::remove(folder + "/" + name);
    }
}

TEST(GpsExport, KmlFolderIsMadeBelowTheUsersDataFolder)
{
    testsupport::TempDir dir;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path().string()));
    const QString path = TfmGEarth::MakeKmlFileName();
    qputenv("XDG_DATA_HOME", saved);
    const QString folder = QString::fromStdString((dir / "Norvale" / "Quillon" / "KML").string());
    EXPECT_TRUE(path.startsWith(folder + "/")) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".kml"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

namespace {

namespace fs = std::filesystem;

class GpsExportFiles : public testsupport::TToolPanelsTest
{
};

} // namespace

// A photo whose Exif exiftool split over two APP1 segments (a user comment over 64 KB) keeps its
// position in the globe export, beside a photo with a plain Exif block.
TEST_F(GpsExportFiles, SplitExifKeepsItsPosition)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "no exiftool";
    const std::string comment(70000, 'U');
    const fs::path commentFile = dir_ / "comment.txt";
    testsupport::WriteFileBytes(commentFile, std::vector<uint8_t>(comment.begin(), comment.end()));
    const struct
    {
        const char* name;
        bool split;
        double lat, lon;
    } photos[] = {{"split.jpg", true, 43.5, 11.25}, {"plain.jpg", false, -33.75, 151.5}};
    QStringList files;
    for (const auto& p : photos) {
        const fs::path copy = testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path());
        if (copy.empty())
            GTEST_SKIP() << "no corpus";
        fs::rename(copy, dir_ / p.name);
        std::vector<std::string> args = {"exiftool",
                                         "-q",
                                         "-q",
                                         "-overwrite_original",
                                         "-GPSLatitude=" + std::to_string(std::abs(p.lat)),
                                         std::string("-GPSLatitudeRef=") + (p.lat < 0 ? "S" : "N"),
                                         "-GPSLongitude=" + std::to_string(p.lon),
                                         "-GPSLongitudeRef=E"};
        if (p.split)
            args.push_back("-UserComment<=" + commentFile.string());
        args.push_back((dir_ / p.name).string());
        ASSERT_EQ(testsupport::RunProgram(args), 0);
        files.append(QString::fromStdString((dir_ / p.name).string()));
    }
    const std::unique_ptr<TfmGEarth> form(TfmParent::Create<TfmGEarth>());
    form->Files = files;
    form->CollectWaypoints();
    ASSERT_EQ(form->Waypoints.size(), std::size(photos));
    for (size_t i = 0; i < std::size(photos); ++i) {
        SCOPED_TRACE(photos[i].name);
        const TWaypoint& w = form->Waypoints[i];
        EXPECT_EQ(w.FileName, files[qsizetype(i)]);
        EXPECT_NEAR((w.LatDegrees + w.LatMinutes / 60.0 + w.LatSeconds / 3600.0) / 10000, photos[i].lat,
                    1e-4);
        EXPECT_NEAR((w.LonDegrees + w.LonMinutes / 60.0 + w.LonSeconds / 3600.0) / 10000, photos[i].lon,
                    1e-4);
    }
}
