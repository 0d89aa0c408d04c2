// What the panels show of the file selected: nothing of another file for one that cannot be read,
// the viewer's whole picture behind the histogram in viewer mode, the status-bar progress of every
// whole-image load, and the open-image dialog's preview.
#include "PhotoFolderFixture.h"
#include "core/ImageLoader.h"
#include "core/MainWindowIntf.h"
#include "core/qmDm.h"
#include "core/qmUtils.h"
#include "imaging/Histogram.h"
#include "imaging/ImageIO.h"
#include "mainwindow/OpenImageDialog.h"
#include "tools/ViewerLoader.h"
#include "tools/qmViewer.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"
#include "widgets/HistogramBox.h"
#include "widgets/MetaGrid.h"
#include "widgets/MetaGridModel.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <fstream>
#include <memory>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Records what the status bar's progress panel shows, and keeps the print preview from opening.
class TPanelsMain : public TfmMain
{
public:
    // Both batch-progress signals go to Note. A reset is also counted in Resets, which
    // WaitForReset polls to know when a load that reports from a worker has ended.
    TPanelsMain() : TfmMain(nullptr)
    {
        // Listening after the window's own handlers: the status bar is up to date.
        connect(&BatchProgress(), &TBatchProgress::PercentChanged, this, [this] { Note(); });
        // Note runs before the count, so by the time Resets rises, Shown already ends with the
        // panel's empty value.
        connect(&BatchProgress(), &TBatchProgress::PercentReset, this, [this] {
            Note();
            ++Resets;
        });
    }
    using TfmMain::AfterConstruction;

    // The progress panel's values in the order shown since ClearShown, each change once (-1: empty).
    QList<int> Shown;
    // Number of PercentReset signals since ClearShown.
    int Resets = 0;
    // Size of the last image handed to the print preview. It stays an invalid default QSize until
    // a print reaches ShowPrintPreview.
    QSize Printed;

    // Starts a fresh record. last_ takes the panel's current value, so the value already on screen
    // is not appended again by the next Note.
    void ClearShown()
    {
        Shown.clear();
        Resets = 0;
        last_ = Progress();
    }

protected:
    // Stands in for the preview window: printing only records the image size and opens nothing.
    void ShowPrintPreview(const QImage& image, const QString&) override { Printed = image.size(); }

private:
    // Reads progress panel 1 of the status bar.
    int Progress() const { return Part<TAdvOfficeStatusBar>(*this, "StatusBar")->Progress(1); }
    void Note()
    {
        // Appends only when the value differs from the last one recorded. For example, signals
        // showing 10, 10, 20 record just 10, 20.
        if (Progress() != last_)
            Shown.append(last_ = Progress());
    }
    // Starts at -1 to match an empty panel.
    int last_ = -1;
};

// Every value a panel shows, as "panel/row=value", empty values left out.
QStringList PanelValues(const TPanelsMain& window)
{
    QStringList values;
    // Info rows are keyed by the UserRole data of the column 0 item, not by its visible text. Rows
    // lacking either item, or with an empty value, are skipped.
    const QTableWidget* info = InfoOf(window)->StrGrid;
    for (int row = 0; row < info->rowCount(); ++row)
        if (info->item(row, 0) && info->item(row, 1) && !info->item(row, 1)->text().isEmpty())
            values << "info/" + info->item(row, 0)->data(Qt::UserRole).toString() + "=" +
                          info->item(row, 1)->text();
    // Heading rows and empty values are left out, and a hidden grid contributes none of its rows.
    const auto grid = [&](const char* panel, TMetaGrid* metaGrid) {
        const TMetaGridModel* model = metaGrid->Model();
        for (int row = 0; row < model->Count(); ++row)
            if (!model->Row(row).Heading && !model->Row(row).Value.isEmpty() && !metaGrid->isHidden())
                values << QString::fromLatin1(panel) + "/" + model->Row(row).Name + "=" +
                              model->Row(row).Value;
    };
    grid("exif", ExifOf(window)->StrGrid);
    grid("iptc", IptcOf(window)->StrGrid);
    grid("makernotes", Part<TFrMakerNotes>(window, "MakerNotesPanel")->StrGrid);
    // The pager caption and the window title are appended even when empty, so every comparison
    // includes them.
    values << "caption=" + Part<TAdvToolBarPager>(window, "tbPager")->Caption();
    values << "title=" + window.windowTitle();
    return values;
}

class PanelsFollowFileTest : public TPhotoFolderTest<TPanelsMain>
{
protected:
    void SetUp() override
    {
        // When the base setup skips, no copy is attempted.
        TPhotoFolderTest::SetUp();
        if (IsSkipped())
            return;
        // Only DSCN0010.jpg comes from the corpus; each test writes any other files it needs into
        // photos_.
        if (!CopyCorpus({"DSCN0010.jpg"}, photos_))
            GTEST_SKIP() << "corpus not available";
    }

    // Selects through the file list, then waits up to 10 s until the window's current file is that
    // path. A failed ASSERT here returns only from this helper, so the calling test goes on
    // afterwards.
    void SelectFile(const char* name)
    {
        Select(List(), {Path(name)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return Current() == Path(name); }, 10000)) << name;
    }
};

TEST_F(PanelsFollowFileTest, AnUnreadableFileAfterAGoodOneShowsNothingOfTheGoodOne)
{
    const auto good = testsupport::ReadFileBytes(photos_ / "DSCN0010.jpg");
    // The good file must exceed 20000 bytes, so that its first 600 bytes form a JPEG that is
    // clearly cut short.
    ASSERT_GT(good.size(), 20000u);
    testsupport::WriteFileBytes(photos_ / "empty.jpg", {});
    testsupport::WriteFileBytes(photos_ / "truncated.jpg", {good.begin(), good.begin() + 600});
    // A Photoshop signature, then nothing of its header.
    testsupport::WriteFileBytes(photos_ / "broken.psd", {'8', 'B', 'P', 'S', 0, 1});
    // A picture without any metadata: what the panels show for a record with none.
    QImage bare(16, 16, QImage::Format_RGB32);
    bare.fill(Qt::gray);
    // A failed PNG save stops the test before the window opens.
    ASSERT_TRUE(bare.save(Path("bare.png"), "PNG"));
    // Written at another time than the good file.
    for (const char* name : {"empty.jpg", "truncated.jpg", "broken.psd"}) {
        // Access and write times get the same value; a failed write ends the test.
        TFileTimes times;
        times.Access = times.Write = 132854688000000000ull; // 2022-01-01 00:00:00 UTC
        ASSERT_TRUE(WriteFileTimes(Path(name), times));
    }
    // The window opens only after every test file is written, so the folder it lists includes them
    // all.
    OpenWindow(5);
    SelectFile("bare.png");
    // These are the values shown for a picture with no metadata, leaving out info rows and the
    // caption. Values that also appear for a bad file are excused below, because they are not
    // leftovers.
    QStringList none;
    for (const QString& value : PanelValues(*window_))
        if (!value.startsWith("info/") && !value.startsWith("caption="))
            none << value;

    // Each bad file is selected right after the good one, so any value left over from DSCN0010.jpg
    // would appear in after.
    for (const char* bad : {"empty.jpg", "truncated.jpg", "broken.psd"}) {
        SCOPED_TRACE(bad);
        SelectFile("DSCN0010.jpg");
        const QStringList before = PanelValues(*window_);
        // Confirms the good file's metadata is on screen; without it the comparison below would
        // prove nothing.
        ASSERT_TRUE(before.contains("exif/Make=NIKON")) << before.join('\n').toStdString();
        SelectFile(bad);
        const QStringList after = PanelValues(*window_);
        for (const QString& value : after) {
            // The folder and the creation time may well be the same for both files; the title is
            // the program's, and the Exif panel shows some fields of a record without any as 0.
            if (value.startsWith("info/Filepath=") || value.startsWith("info/CreateTime=") ||
                none.contains(value))
                continue;
            EXPECT_FALSE(before.contains(value)) << value.toStdString();
        }
        // No value may even mention the good file's name, which catches leftovers under any key.
        EXPECT_FALSE(after.join('\n').contains("DSCN0010"));
        EXPECT_TRUE(after.contains("info/Filetype=" + LangObj->Translate("mess_file_unreadable")))
            << after.join('\n').toStdString();
        EXPECT_TRUE(after.contains("caption=" + LangObj->Translate("mess_file_unreadable")));
        EXPECT_TRUE(after.contains("info/Filename=" + QString::fromLatin1(bad)));
        // The histogram must be neither pending nor filled: every channel count below is zero.
        EXPECT_FALSE(InfoOf(*window_)->HistogramPending());
        const THistogram& histogram = InfoOf(*window_)->HistogramBox1->Histogram();
        for (int value = 0; value < 256; ++value)
            ASSERT_EQ(histogram.Red[value] + histogram.Green[value] + histogram.Blue[value], 0u) << value;
        // No decoded picture stays in the data module for an unreadable file.
        EXPECT_TRUE(DM->ImageMain.Bitmap.isNull());
    }
}

// The current image's load, held on its worker until the test lets it go.
struct THold
{
    // Released by the loader when a read begins; the test takes one permit to know that a read has
    // started.
    QSemaphore Started;
    // Each read blocks here until the test releases one permit.
    QSemaphore Release;
    // Number of reads that have finished, whatever their result.
    std::atomic<int> Done{0};
};

// A loader whose reads wait on hold; it lives as long as the window that is handed it.
std::unique_ptr<TImageLoader> HeldLoader(std::shared_ptr<THold> hold)
{
    // Wraps TImageLoader::Read. Started is signalled before Release is awaited, so the test sees a
    // read that has begun and is still blocked, and the real read runs only after the release.
    return std::make_unique<TImageLoader>(
        [hold = std::move(hold)](TImageLoader::TKind kind, const QString& path, TImageIO& image) {
            hold->Started.release();
            hold->Release.acquire();
            const bool ok = TImageLoader::Read(kind, path, image);
            ++hold->Done;
            return ok;
        });
}

TEST_F(PanelsFollowFileTest, WhileAPictureLoadsNothingOfTheFileBeforeIsShownOrOffered)
{
    if (!testsupport::HaveProgram("convert"))
        GTEST_SKIP() << "convert missing";
    // A 300x200 gradient TIFF, whose size is checked once it loads.
    ASSERT_EQ(testsupport::RunProgram(
                  {"convert", "-size", "300x200", "gradient:red-blue", (photos_ / "large.tif").string()}),
              0);
    OpenWindow(2);
    auto hold = std::make_shared<THold>();
    // A load still held at the end ends, so that the window's loader can wait for it.
    const auto releaseAll = qScopeGuard([hold] { hold->Release.release(1000); });
    // From here on, every read by the window's record loader passes through hold.
    window_->UseRecordLoader(HeldLoader(hold));
    // Only the TIFF's record is a whole-image load.
    SelectFile("DSCN0010.jpg");
    const QStringList before = PanelValues(*window_);
    ASSERT_TRUE(before.contains("exif/Make=NIKON")) << before.join('\n').toStdString();
    // Sets the list's current index directly. Unlike SelectFile, it waits only until a held read
    // has started, not for the window to take the file. Each call consumes one Started permit.
    const auto selectHeld = [&](const char* name) {
        for (int row = 0; row < List().model()->rowCount(); ++row) {
            const QModelIndex index = List().model()->index(row, 0);
            if (index.data(TBrowserModel::PathRole).toString() == Path(name))
                List().selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        return QTest::qWaitFor([&] { return hold->Started.tryAcquire(); }, 10000);
    };
    ASSERT_TRUE(selectHeld("large.tif"));
    // The selection has reached the window, but its read is still held on the worker.
    ASSERT_TRUE(window_->CurrentLoading());

    const QStringList during = PanelValues(*window_);
    // While the TIFF is held, nothing from before may remain, except the title.
    for (const QString& value : during) {
        if (!value.startsWith("title=")) { // the program's own
            EXPECT_FALSE(before.contains(value)) << value.toStdString();
        }
    }
    EXPECT_FALSE(during.join('\n').contains("DSCN0010")) << during.join('\n').toStdString();
    EXPECT_FALSE(during.join('\n').contains("NIKON"));
    // Actions that would use the picture or the file must be off while nothing is loaded.
    for (const char* action : {"ActPrintImage", "ActPrintInfo", "ActCopyImageToClipboard", "ActBackUp"})
        EXPECT_FALSE(ActionOf(*window_, action)->isEnabled()) << action;
    // The window answers while the load is held: a round trip through its event queue comes back.
    bool answered = false;
    // A queued call runs only if the GUI thread keeps processing events while the worker blocks.
    QMetaObject::invokeMethod(
        window_.get(), [&] { answered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_TRUE(window_->CurrentLoading());

    // One permit lets the single held read finish.
    hold->Release.release();
    ASSERT_TRUE(WaitLoaded(*window_));
    const QStringList loaded = PanelValues(*window_);
    EXPECT_TRUE(loaded.contains("info/Filename=large.tif")) << loaded.join('\n').toStdString();
    // The bitmap is the generated TIFF's, at 300x200.
    EXPECT_EQ(DM->ImageMain.Bitmap.size(), QSize(300, 200));
    EXPECT_FALSE(InfoOf(*window_)->StrGrid->isHidden());
    EXPECT_TRUE(ActionOf(*window_, "ActPrintImage")->isEnabled());
    EXPECT_TRUE(ActionOf(*window_, "ActPrintInfo")->isEnabled());

    // A load overtaken by another selection never reaches the window.
    SelectFile("DSCN0010.jpg");
    // A second held TIFF read starts, then the JPEG is selected before it is released.
    ASSERT_TRUE(selectHeld("large.tif"));
    SelectFile("DSCN0010.jpg");
    hold->Release.release();
    // Done reaches 2 once the first and second TIFF reads have both finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->Done == 2; }, 10000));
    // Two passes deliver any queued results from the finished read before the checks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Current(), Path("DSCN0010.jpg"));
    EXPECT_TRUE(PanelValues(*window_).contains("exif/Make=NIKON"));
    // The overtaken TIFF left no picture behind: the JPEG record does no whole-image load.
    EXPECT_TRUE(DM->ImageMain.Bitmap.isNull());
}

TEST_F(PanelsFollowFileTest, InViewerModeTheHistogramIsTheWholePicturesNotTheThumbnails)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    // A red picture whose Exif thumbnail is white: the browser's thumbnail is the Exif one.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    ASSERT_TRUE(picture.save(Path("red.jpg"), "JPEG", 95));
    QImage thumb(160, 120, QImage::Format_RGB32);
    thumb.fill(Qt::white);
    ASSERT_TRUE(thumb.save(Q(dir_ / "thumb.jpg"), "JPEG", 95));
    ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                       "-ThumbnailImage<=" + (dir_ / "thumb.jpg").string(),
                                       (photos_ / "red.jpg").string()}),
              0);
    OpenWindow(2);
    // Waits until the browser's thumbnails exist, so the histogram first comes from the white Exif
    // thumbnail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->ThumbnailsIdle(); }, 10000));
    SelectFile("red.jpg");
    TFrMain* info = InfoOf(*window_);
    // Either the histogram is already done, or the test waits for it to be shown.
    ASSERT_TRUE(!info->HistogramPending() || QSignalSpy(info, &TFrMain::HistogramShown).wait(10000));
    const THistogram fromThumbnail = info->HistogramBox1->Histogram();
    // Only a white thumbnail gives a count at gray level 255; the red picture has none there.
    EXPECT_GT(fromThumbnail.Gray[255], 0u);

    auto* viewer = qobject_cast<TfmViewer*>(window_->GetViewer());
    ASSERT_NE(viewer, nullptr);
    // The spies are made before the viewer opens, so neither signal is missed.
    QSignalSpy whole(viewer, &TfmViewer::FullImageShown);
    QSignalSpy shown(info, &TFrMain::HistogramShown);
    // Opening the file from the browser switches the window into viewer mode.
    emit BrowserOf(*window_)->OnOpen(Path("red.jpg"));
    ASSERT_TRUE(window_->GetViewerMode());
    ASSERT_TRUE(!whole.isEmpty() || whole.wait(10000));
    ASSERT_TRUE(!shown.isEmpty() || shown.wait(10000));

    // The expected histogram comes from a fresh full decode of the same file.
    TImageIO decoded;
    ASSERT_TRUE(decoded.LoadFromFile(Path("red.jpg")));
    const THistogram expected = ComputeHistogram(decoded.Bitmap);
    const THistogram& made = info->HistogramBox1->Histogram();
    EXPECT_EQ(made.Red, expected.Red);
    EXPECT_EQ(made.Green, expected.Green);
    EXPECT_EQ(made.Blue, expected.Blue);
    EXPECT_EQ(made.Gray, expected.Gray);
    // Differing from the first histogram shows the thumbnail one was replaced.
    EXPECT_NE(made.Gray, fromThumbnail.Gray);
    // Counted once for the picture.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
}

// The viewer follows the file it shows: another program renames a photo over it, or writes another
// into it, and the viewer's picture, the histogram and the panels become the new file's, whatever
// its format.
TEST_F(PanelsFollowFileTest, TheViewerShowsTheFileThatIsThereNow)
{
    if (!testsupport::HaveProgram("convert"))
        GTEST_SKIP() << "convert missing";
    // Replacement files wait under dir_, not photos_, until they are moved or written over
    // shown.*.
    const fs::path spare = dir_ / "spare";
    fs::create_directories(spare);
    // Three pictures told apart by their size and colour.
    const auto make = [](const fs::path& file, const char* size, const char* colour) {
        return testsupport::RunProgram(
            {"convert", "-size", size, std::string("xc:") + colour, file.string()});
    };
    // Each format gets four pictures of different sizes, so WholePicture's size tells which one is
    // shown.
    const char* const extensions[] = {"jpg", "png", "tif"};
    for (const char* ext : extensions) {
        const std::string name = std::string(".") + ext;
        ASSERT_EQ(make(photos_ / ("shown" + name), "120x80", "red"), 0);
        ASSERT_EQ(make(spare / ("renamed" + name), "90x60", "blue"), 0);
        ASSERT_EQ(make(spare / ("written" + name), "100x50", "green"), 0);
        ASSERT_EQ(make(spare / ("edited" + name), "80x40", "yellow"), 0);
    }
    OpenWindow(4);
    auto* viewer = qobject_cast<TfmViewer*>(window_->GetViewer());
    ASSERT_NE(viewer, nullptr);
    TFrMain* info = InfoOf(*window_);

    // Compares the viewer's picture with a fresh decode, both converted to RGB32, so a difference
    // in pixel format alone does not count. The result is false if the file cannot be decoded or
    // nothing is shown.
    const auto showsPicture = [&](const QString& path) {
        TImageIO decoded;
        const QImage shown = viewer->WholePicture();
        return decoded.LoadFromFile(path) && !shown.isNull() &&
               shown.convertToFormat(QImage::Format_RGB32) ==
                   decoded.Bitmap.convertToFormat(QImage::Format_RGB32);
    };
    // Adds checks on the histogram's red and gray channels, that it is no longer pending, and that
    // the Width row matches the decoded width.
    const auto showsFile = [&](const QString& path) {
        TImageIO decoded;
        if (!showsPicture(path) || !decoded.LoadFromFile(path))
            return false;
        const QImage expected = decoded.Bitmap;
        const THistogram made = info->HistogramBox1->Histogram();
        const THistogram wanted = ComputeHistogram(decoded.Bitmap);
        return !info->HistogramPending() && made.Red == wanted.Red && made.Gray == wanted.Gray &&
               PanelValues(*window_).contains("info/Width=" + QString::number(expected.width()) + " pixels");
    };
    // Unlike fs::rename, this rewrites the contents under the same path. The stream flushes and
    // closes when the lambda returns.
    const auto writeInPlace = [](const fs::path& from, const fs::path& to) {
        const auto bytes = testsupport::ReadFileBytes(from);
        std::ofstream out(to, std::ios::binary | std::ios::trunc); // the same file, emptied and written
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (const char* ext : extensions) {
        SCOPED_TRACE(ext);
        const std::string name = std::string(".") + ext;
        const fs::path shown = photos_ / ("shown" + name);
        SelectFile(("shown" + name).c_str());
        // Enters viewer mode on the file, as an open from the browser does.
        emit BrowserOf(*window_)->OnOpen(Q(shown));
        ASSERT_TRUE(window_->GetViewerMode());
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsFile(Q(shown)); }, 20000));

        // Another file now takes the shown path: 90x60 blue.
        fs::rename(spare / ("renamed" + name), shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsFile(Q(shown)); }, 20000)) << "renamed over";
        EXPECT_EQ(viewer->WholePicture().size(), QSize(90, 60));

        // The same file, now holding 100x50 green.
        writeInPlace(spare / ("written" + name), shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsFile(Q(shown)); }, 20000)) << "written in place";
        EXPECT_EQ(viewer->WholePicture().size(), QSize(100, 50));
        // The selection stays on the path through both changes.
        EXPECT_EQ(Current(), Q(shown));

        // Edits pending for the file stay through a write into it; the picture is the new one. (A PNG
        // file takes no edits.)
        if (name != ".png") {
            // Leaves a pending Artist edit before the file is rewritten.
            TypeExif("Artist", QStringLiteral("kept"));
            writeInPlace(spare / ("edited" + name), shown);
            // Only the picture is checked, because the Exif panel keeps the edit rather than the
            // new file's value.
            EXPECT_TRUE(QTest::qWaitFor([&] { return showsPicture(Q(shown)); }, 20000))
                << "written with edits";
            EXPECT_EQ(viewer->WholePicture().size(), QSize(80, 40));
            TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
            const int artist = exif->FindRow(QStringLiteral("Artist"));
            EXPECT_EQ(exif->Row(artist).Value, QStringLiteral("kept"));
            // Clears the edit's modified mark, so the next format starts with no pending edit.
            exif->SetModified(artist, false);
        }
        // Leaves the viewer, so the next format opens it again.
        window_->LeaveViewerMode();
    }
}

// A TIFF of one row per strip, so that its decoders report every percent.
class LoadProgressTest : public PanelsFollowFileTest
{
protected:
    // When the base setup skips, nothing here runs.
    void SetUp() override
    {
        PanelsFollowFileTest::SetUp();
        if (IsSkipped())
            return;
        if (!testsupport::HaveProgram("convert"))
            GTEST_SKIP() << "convert missing";
        // Uncompressed, with one row per strip: 200 strips for the 200 rows.
        ASSERT_EQ(
            testsupport::RunProgram({"convert", "-size", "300x200", "gradient:red-blue", "-compress", "none",
                                     "-define", "tiff:rows-per-strip=1", (photos_ / "large.tif").string()}),
            0);
        // Every load is long enough to show here.
        DM->SetLoadShowAfterMs(0);
        OpenWindow(2);
        // Thumbnail work finishes before ClearShown, so only the loads under test are recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->ThumbnailsIdle(); }, 10000));
        window_->ClearShown();
    }

    // The status bar's progress for one load: each tenth, then empty.
    static QList<int> Tenths() { return {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, -1}; }
    // Waits for the end of a load that reports from a worker.
    bool WaitForReset() const
    {
        // Returns false if no reset arrives within 10 s.
        return QTest::qWaitFor([&] { return window_->Resets > 0; }, 10000);
    }
};

TEST_F(LoadProgressTest, EveryWholeImageLoadShowsItsProgressInTheStatusBar)
{
    const QString tiff = Path("large.tif");
    {
        SCOPED_TRACE("current image");
        // No wait for a reset: Shown is complete once LoadFile returns.
        ASSERT_TRUE(window_->LoadFile(tiff));
        EXPECT_EQ(window_->Shown, Tenths());
    }
    window_->ClearShown();
    {
        SCOPED_TRACE("copy image");
        // The copy reports from a worker, so the test waits for its reset.
        ASSERT_TRUE(window_->CopyImageToClipboard(tiff));
        ASSERT_TRUE(WaitForReset());
        EXPECT_EQ(window_->Shown, Tenths());
    }
    window_->ClearShown();
    {
        SCOPED_TRACE("print image");
        ASSERT_TRUE(window_->PrintImageFile(tiff));
        // The print's image comes first; its reset may follow.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Printed.isValid(); }, 10000));
        ASSERT_TRUE(WaitForReset());
        EXPECT_EQ(window_->Printed, QSize(300, 200));
        EXPECT_EQ(window_->Shown, Tenths());
    }
    window_->ClearShown();
    {
        SCOPED_TRACE("viewer's decode");
        // A standalone TViewerLoader, not the window's viewer; its decode still shows in this
        // window's status bar.
        TViewerLoader loader;
        QSignalSpy ready(&loader, &TViewerLoader::PreviewReady);
        loader.Load(tiff, QSize(800, 600));
        ASSERT_TRUE(ready.wait(10000));
        ASSERT_TRUE(WaitForReset());
        EXPECT_EQ(window_->Shown, Tenths());
    }
    window_->ClearShown();
    {
        SCOPED_TRACE("histogram's decode");
        TFrMain* info = InfoOf(*window_);
        QSignalSpy shown(info, &TFrMain::HistogramShown);
        // With no thumbnail, ShowCurrent must decode the file itself, so the histogram is pending.
        info->Thumbnail = QImage();
        info->ShowCurrent();
        ASSERT_TRUE(info->HistogramPending());
        ASSERT_TRUE(shown.wait(10000));
        ASSERT_TRUE(WaitForReset());
        EXPECT_EQ(window_->Shown, Tenths());
    }
}

TEST_F(LoadProgressTest, ALoadShorterThanTheThresholdShowsNothing)
{
    // With a one-hour threshold, none of these loads runs long enough to be shown.
    DM->SetLoadShowAfterMs(60 * 60 * 1000);
    ASSERT_TRUE(window_->LoadFile(Path("large.tif")));
    // Clearing first means the wait sees the newly copied picture, not an older one.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(window_->CopyImageToClipboard(Path("large.tif")));
    ASSERT_TRUE(QTest::qWaitFor([] { return !ClipboardPicture().isNull(); }, 10000));
    EXPECT_TRUE(window_->Shown.isEmpty());
    // Not even a reset appears for a load that was never shown.
    EXPECT_EQ(window_->Resets, 0);
}

TEST_F(PanelsFollowFileTest, TheOpenDialogPreviewsTheSelectedPicture)
{
    if (!testsupport::HaveProgram("convert"))
        GTEST_SKIP() << "convert missing";
    ASSERT_EQ(
        testsupport::RunProgram({"convert", "-size", "90x60", "xc:green", (photos_ / "green.tif").string()}),
        0);
    // The filter lists only .jpg and .tif files.
    TOpenImageDialog dialog(nullptr, QStringLiteral("(*.jpg *.tif)"));
    dialog.setDirectory(Q(photos_));
    dialog.show();
    // The dialog's file list is found by its object name.
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // Looks up a file by its displayed name under the list's root; an invalid index means the file
    // is not listed.
    const auto rowOf = [&](const QString& name) {
        QAbstractItemModel* model = list->model();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, 0, root);
        return QModelIndex();
    };
    // The folder is listed asynchronously, so the test waits until both files appear.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rowOf("green.tif").isValid() && rowOf("DSCN0010.jpg").isValid(); }, 10000));
    for (const char* name : {"DSCN0010.jpg", "green.tif"}) {
        SCOPED_TRACE(name);
        QSignalSpy shown(&dialog, &TOpenImageDialog::PreviewShown);
        // As a click on the file does.
        list->setCurrentIndex(rowOf(QString::fromLatin1(name)));
        // Each selection must bring its own preview within 10 s.
        ASSERT_TRUE(shown.wait(10000));
        EXPECT_EQ(dialog.PreviewPath(), Path(name));
        EXPECT_FALSE(dialog.lbPreview->pixmap().isNull());
        EXPECT_TRUE(dialog.lbPreview->isVisible());
    }
    // The last preview is green.tif's; its centre pixel must have green at 128, so the preview is
    // the picture itself.
    const QImage green = dialog.lbPreview->pixmap().toImage();
    EXPECT_EQ(QColor(green.pixel(green.width() / 2, green.height() / 2)).green(), 128);
}

} // namespace
