// The globe export and the map link from the main window: what the desktop's program for ".kml"
// receives, how a file without a position, a failing file and a missing program are handled, and
// the position the dialogs show for one image.
#include "../core/XdgFolders.h"
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "core/MesssagDlg.h"
#include "core/qmDm.h"
#include "tools/qmGEarthExport.h"
#include "tools/qmGMapsExport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Builds the main window with no parent; the using-declaration makes the protected
// AfterConstruction callable from outside the class.
class TGpsMain : public TfmMain
{
public:
    TGpsMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

// Runs look on the next modal window of class T once it shows, then closes it with accept or reject.
template <class T> void OnNextModal(QObject* owner, bool accept, std::function<void(T&)> look)
{
    // A 5 ms poll is needed because the action's dialog runs its own modal loop, and trigger()
    // does not return until the dialog closes. The timer still fires inside that loop, and its
    // parent owner deletes it if no dialog ever appears.
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, [poll, accept, look] {
        auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
        // Ticks are skipped while no window of class T is the active modal one, or while the form
        // exists but is not shown yet.
        if (!form || !form->isVisible())
            return;
        // The timer is stopped and queued for deletion before look runs, so look and the closing
        // click happen only once.
        poll->stop();
        poll->deleteLater();
        look(*form);
        if (accept)
            form->gbtnOk->click();
        else
            form->gbtnCancel->click();
    });
    poll->start(5);
}

class GpsExportTest : public TPhotoFolderTest<TGpsMain>
{
protected:
    void SetUp() override
    {
        TPhotoFolderTest::SetUp();
        // A skipped base setup returns here, so no script or desktop entry is written for a
        // skipped test.
        if (IsSkipped())
            return;
        // The desktop's program for ".kml": a script that writes the arguments it got.
        xdg_.Write("bin/earth",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + Q(received_).toUtf8() +
                       ".tmp\" && mv \"" + Q(received_).toUtf8() + ".tmp\" \"" + Q(received_).toUtf8() +
                       "\"\n",
                   true);
        // Exec puts "--kml" before %f, so a started program leaves exactly two lines in received_:
        // the flag and the document's path. The tests check for this with args.size() == 2.
        const QByteArray desktop =
            "[Desktop Entry]\nType=Application\nName=Earth\nExec=" + xdg_.Path("bin/earth").toUtf8() +
            " --kml %f\n";
        const fs::path applications = dir_ / "data" / "applications";
        fs::create_directories(applications);
        testsupport::WriteFileBytes(applications / "earth.desktop", {desktop.begin(), desktop.end()});
        // The KML type is registered by default; a test calls RegisterEarth(false) to leave the
        // section empty.
        RegisterEarth(true);
    }

    void RegisterEarth(bool on)
    {
        // The whole file is rewritten, not appended, so a test can switch the registration off
        // after SetUp.
        xdg_.Write("config/mimeapps.list", on ? "[Default Applications]\n"
                                                "application/vnd.google-earth.kml+xml=earth.desktop\n"
                                              : "[Default Applications]\n");
    }

    // A copy of a corpus file at name, with the GPS position given to exiftool (none: as it is).
    bool AddPhoto(const char* name, const std::vector<std::string>& gps = {})
    {
        // Every photo starts from the same corpus JPEG, copied into dir_ and renamed into photos_.
        // An empty path means the corpus is missing, and the callers skip.
        const fs::path copy = testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path());
        if (copy.empty())
            return false;
        fs::rename(copy, photos_ / name);
        // Without GPS arguments the copy is left as the corpus has it; the tests use such a copy
        // as the image without a position.
        if (gps.empty())
            return true;
        std::vector<std::string> args{"exiftool", "-q", "-overwrite_original"};
        args.insert(args.end(), gps.begin(), gps.end());
        args.push_back((photos_ / name).string());
        // Success depends on exiftool's exit status, so a missing exiftool also makes the callers
        // skip.
        return testsupport::RunProgram(args) == 0;
    }

    bool AddNorth(const char* name)
    {
        // 48 51 24 N is 48 + 51/60 + 24/3600 = 48.856667, and 2 21 3 E is 2.350833. These are the
        // values the KML carries as longitude,latitude,altitude.
        return AddPhoto(name, {"-GPSLatitude=48 51 24", "-GPSLatitudeRef=N", "-GPSLongitude=2 21 3",
                               "-GPSLongitudeRef=E", "-GPSAltitude=35.5", "-GPSAltitudeRef=0"});
    }

    bool AddSouth(const char* name)
    {
        // The W reference makes the longitude negative: 151 12 36 W gives -(151 + 0.2 + 0.01) =
        // -151.21, and 33 52 4.8 S gives -33.868.
        return AddPhoto(name, {"-GPSLatitude=33 52 4.8", "-GPSLatitudeRef=S", "-GPSLongitude=151 12 36",
                               "-GPSLongitudeRef=W", "-GPSAltitude=12", "-GPSAltitudeRef=0"});
    }

    // Near the Dead Sea shore, 430 m below sea level.
    bool AddBelowSeaLevel(const char* name)
    {
        // The # suffix makes exiftool write the reference as the raw number 1, which Exif uses for
        // an altitude below sea level, so 430 reads back as -430.
        return AddPhoto(name, {"-GPSLatitude=31 30 0", "-GPSLatitudeRef=N", "-GPSLongitude=35 30 0",
                               "-GPSLongitudeRef=E", "-GPSAltitude=430", "-GPSAltitudeRef#=1"});
    }


    // Selects the files of the list and waits until they are the selection and, a single one, the
    // current image.
    void SelectPhotos(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names)
            paths += Q(photos_ / name.toStdString());
        Select(List(), paths);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // With a single name the wait also covers the current image, which the single-file
                // tests depend on; with several names only the selection is compared.
                return window_->GetSelectedFiles() == paths &&
                       (paths.size() > 1 ||
                        QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == paths.first());
            },
            5000));
    }

    // The arguments the program for ".kml" was started with; empty when it was not started.
    QStringList Received(int waitMs = 5000)
    {
        (void)QTest::qWaitFor([&] { return fs::exists(received_); }, waitMs);
        // The script writes to a .tmp file and renames it, so received_ only ever appears
        // complete. Removing it lets a later trigger in the same test be told apart from this one.
        const auto bytes = testsupport::ReadFileBytes(received_);
        fs::remove(received_);
        return QString::fromUtf8(
                   QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())))
            .split('\n', Qt::SkipEmptyParts);
    }

    static std::string FileText(const QString& path)
    {
        const auto bytes = testsupport::ReadFileBytes(path.toStdString());
        return std::string(bytes.begin(), bytes.end());
    }

    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search restarts one past each hit, so overlapping matches are counted too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // The export writes its documents into this folder, under the test directory's data folder.
    QString KmlFolder() const { return Q(dir_ / "data" / "Norvale" / "Quillon" / "KML"); }

    XdgFolders xdg_;
    fs::path received_ = dir_ / "received";
};

} // namespace

TEST_F(GpsExportTest, SeveralFilesGoIntoOneDocumentThatTheProgramOpens)
{
    // b.jpg gets no GPS arguments, so of the three photos only a.jpg and c.jpg have a position.
    if (!AddNorth("a.jpg") || !AddPhoto("b.jpg") || !AddSouth("c.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    OpenWindow(3);
    SelectPhotos({"a.jpg", "b.jpg", "c.jpg"});
    TEveryBox boxes;
    // No OnNextModal is set up here: with several files the action goes straight to the document
    // and the program.
    ActionOf(*window_, "ActExportGEarth")->trigger();

    const QStringList args = Received();
    ASSERT_EQ(args.size(), 2) << args.join(' ').toStdString();
    EXPECT_EQ(args[0], "--kml");
    // The path is the second argument because the desktop entry places %f after --kml.
    EXPECT_TRUE(args[1].startsWith(KmlFolder() + "/")) << args[1].toStdString();
    const std::string kml = FileText(args[1]);
    // The image without a position has no waypoint; the others come in list order.
    EXPECT_EQ(Count(kml, "<coordinates>"), 2);
    const size_t north = kml.find("<coordinates>2.350833,48.856667,35.50</coordinates>");
    const size_t south = kml.find("<coordinates>-151.210000,-33.868000,12.00</coordinates>");
    EXPECT_NE(north, std::string::npos);
    EXPECT_NE(south, std::string::npos);
    // a.jpg comes before c.jpg in the selection, so its waypoint must come first.
    EXPECT_LT(north, south);
    // Each waypoint refers to its photo by absolute path in a src attribute.
    EXPECT_NE(kml.find("src='" + Path("a.jpg").toStdString() + "'"), std::string::npos);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join('|').toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(GpsExportTest, UnreadableFilesAreLeftOutAndNamedInOneMessage)
{
    if (!AddNorth("a.jpg") || !AddBelowSeaLevel("c.jpg") || !AddSouth("e.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    const std::string garbage = "this is no picture at all";
    // b.jpg is plain text and d.jpg holds only its first four bytes, giving two different
    // unreadable files.
    testsupport::WriteFileBytes(photos_ / "b.jpg", {garbage.begin(), garbage.end()});
    testsupport::WriteFileBytes(photos_ / "d.jpg", {garbage.begin(), garbage.begin() + 4});
    OpenWindow(5);
    SelectPhotos({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    TEveryBox boxes;
    ActionOf(*window_, "ActExportGEarth")->trigger();

    const QStringList args = Received();
    ASSERT_EQ(args.size(), 2);
    const std::string kml = FileText(args[1]);
    // Every readable photo is exported, the one below sea level with its minus sign.
    EXPECT_EQ(Count(kml, "<coordinates>"), 3);
    EXPECT_NE(kml.find("<coordinates>2.350833,48.856667,35.50</coordinates>"), std::string::npos);
    // 31 30 0 and 35 30 0 are 31.5 and 35.5, and the below-sea-level reference turns altitude 430
    // into -430.00.
    EXPECT_NE(kml.find("<coordinates>35.500000,31.500000,-430.00</coordinates>"), std::string::npos);
    EXPECT_NE(kml.find("<coordinates>-151.210000,-33.868000,12.00</coordinates>"), std::string::npos);
    // Both failures must be reported in one box, not one box each.
    ASSERT_EQ(boxes.Texts.size(), 1) << boxes.Texts.join('|').toStdString();
    EXPECT_TRUE(boxes.Texts[0].startsWith(LangObj->Translate("mess_files_left_out")))
        << boxes.Texts[0].toStdString();
    EXPECT_TRUE(boxes.Texts[0].contains(Path("b.jpg")));
    EXPECT_TRUE(boxes.Texts[0].contains(Path("d.jpg")));
    // c.jpg is readable despite its negative altitude and must not be named.
    EXPECT_FALSE(boxes.Texts[0].contains(Path("c.jpg")));
}

TEST_F(GpsExportTest, WithoutAProgramForKmlTheUserIsToldAndTheDocumentStays)
{
    if (!AddNorth("a.jpg") || !AddSouth("c.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    // This is done before OpenWindow, so the window starts with no program registered for KML.
    RegisterEarth(false);
    OpenWindow(2);
    SelectPhotos({"a.jpg", "c.jpg"});
    TEveryBox boxes;
    ActionOf(*window_, "ActExportGEarth")->trigger();

    // The install hint is the only box; no files-left-out message appears.
    EXPECT_EQ(boxes.Texts, QStringList{LangObj->Translate("mess_install_gearth")});
    const QStringList written = QDir(KmlFolder()).entryList({"*.kml"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    // The document is still written in full, with both positions, even though nothing opens it.
    EXPECT_EQ(Count(FileText(KmlFolder() + "/" + written[0]), "<coordinates>"), 2);
    // Only 200 ms are waited, since no start is expected.
    EXPECT_TRUE(Received(200).isEmpty());
}

TEST_F(GpsExportTest, OneFileShowsItsPositionAndOkExportsWhatTheEditsShow)
{
    if (!AddSouth("south.jpg") || !AddPhoto("none.jpg") || !AddBelowSeaLevel("below.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    OpenWindow(3);
    // Each row holds what the single-file dialog must show for one photo and the coordinates
    // written after OK. The refs are combo indexes; for the southern photo both are 1, and every
    // degree, minute and second is negative.
    const struct
    {
        const char* name;
        int latRef, lonRef;
        double lat[3], lon[3], altitude;
        const char* coordinates; // written after OK
    } cases[] = {
        {"south.jpg", 1, 1, {-33, -52, -4.8}, {-151, -12, -36}, 12, "-151.210000,-33.868000,12.00"},
        {"below.jpg", 0, 0, {31, 30, 0}, {35, 30, 0}, -430, "35.500000,31.500000,-430.00"},
        // No position: the dialog shows zeros, and OK exports them all the same.
        {"none.jpg", 0, 0, {0, 0, 0}, {0, 0, 0}, 0, "0.000000,0.000000,0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectPhotos({c.name});
        bool shown = false;
        // The dialog is accepted unchanged, so the written KML must equal what its edits showed.
        OnNextModal<TfmGEarth>(window_.get(), true, [&](TfmGEarth& form) {
            shown = true;
            EXPECT_EQ(form.Latitude.Ref->currentIndex(), c.latRef);
            EXPECT_EQ(form.Longitude.Ref->currentIndex(), c.lonRef);
            for (int i = 0; i < 3; ++i) {
                EXPECT_DOUBLE_EQ(form.Latitude.Parts[i]->value(), c.lat[i]) << i;
                EXPECT_DOUBLE_EQ(form.Longitude.Parts[i]->value(), c.lon[i]) << i;
            }
            EXPECT_DOUBLE_EQ(form.EdAltitude->value(), c.altitude);
        });
        ActionOf(*window_, "ActExportGEarth")->trigger();
        EXPECT_TRUE(shown);
        const QStringList args = Received();
        ASSERT_EQ(args.size(), 2);
        const std::string kml = FileText(args[1]);
        EXPECT_NE(kml.find(std::string("<coordinates>") + c.coordinates + "</coordinates>"),
                  std::string::npos);
        EXPECT_NE(kml.find("src='" + Path(c.name).toStdString() + "'"), std::string::npos);
    }
}

TEST_F(GpsExportTest, CancelOfTheOneFileDialogExportsNothing)
{
    if (!AddSouth("south.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    OpenWindow(1);
    SelectPhotos({"south.jpg"});
    // Cancel is clicked without looking at the form.
    OnNextModal<TfmGEarth>(window_.get(), false, [](TfmGEarth&) {});
    ActionOf(*window_, "ActExportGEarth")->trigger();
    EXPECT_TRUE(Received(200).isEmpty());
    // Neither a started program nor a KML document may result.
    EXPECT_TRUE(QDir(KmlFolder()).entryList({"*.kml"}, QDir::Files).isEmpty());
}

TEST_F(GpsExportTest, MapLinkShowsTheCurrentImagesPosition)
{
    if (!AddSouth("south.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    OpenWindow(1);
    SelectPhotos({"south.jpg"});
    QString link;
    int latRef = -1;
    // The link and the latitude reference are read before Cancel is clicked, so cancelling does
    // not lose them.
    OnNextModal<TfmGMaps>(window_.get(), false, [&](TfmGMaps& form) {
        link = form.Link();
        latRef = form.Latitude.Ref->currentIndex();
    });
    ActionOf(*window_, "ActExportGMaps")->trigger();
    EXPECT_EQ(latRef, 1);
    // 33.868 S and 151.21 W appear as S33.868+W151.21, with hemisphere letters in place of signs.
    EXPECT_EQ(link, QLatin1String(MapServiceAddress) + "/maps?q=S33.868+W151.21&t=h&hl=en");
}

// The export reads the photos into records of their own: the photo shown before it is still the
// current image, so the map link gives its position, not the last exported photo's.
TEST_F(GpsExportTest, MapLinkAfterAGlobeExportStillShowsTheCurrentImage)
{
    if (!AddNorth("a.jpg") || !AddPhoto("b.jpg") || !AddSouth("c.jpg"))
        GTEST_SKIP() << "corpus or exiftool not available";
    OpenWindow(3);
    // Selecting a.jpg alone first makes it the current image before the three-file selection.
    SelectPhotos({"a.jpg"});
    SelectPhotos({"a.jpg", "b.jpg", "c.jpg"});
    ActionOf(*window_, "ActExportGEarth")->trigger();
    // Two arguments show that the export ran all the way to the program's start.
    ASSERT_EQ(Received().size(), 2);

    EXPECT_EQ(QString::fromStdU16String(DM->ImageMain.Params.FILENAME), Path("a.jpg"));
    QString link;
    OnNextModal<TfmGMaps>(window_.get(), false, [&](TfmGMaps& form) { link = form.Link(); });
    ActionOf(*window_, "ActExportGMaps")->trigger();
    // The link carries full double precision: 48 + 51/60 + 24/3600 = 48.8566666666667 and 2 +
    // 21/60 + 3/3600 = 2.35083333333333, not the six decimals the KML uses.
    EXPECT_EQ(link.toStdString(),
              MapServiceAddress + std::string("/maps?q=N48.8566666666667+E2.35083333333333&t=h&hl=en"));
}
