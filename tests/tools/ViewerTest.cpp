// The viewer: the zoom slider's mapping, the slide delay's range, the transition sequence, deleting the
// file shown, the slide show, display-only turns, the navigator and the reduced first screen.
#include "TestSupport.h"
#include "base/qmIniRegistry.h"
#include "core/MesssagDlg.h"
#include "core/qmDm.h"
#include "platform/SettingsStore.h"
#include "tools/qmNavigator.h"
#include "tools/qmViewer.h"
#include "widgets/ImageView.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Tests TfmViewer through TTestViewer, which answers the delete prompt as a test sets it, and
// TFakeStepper, which the fixture wires to the viewer's signals in place of the main window. Each
// test writes JPEGs into a temporary directory, makes one of them current in the global DM and
// waits for the viewer to show it. Emits runs an action and then spins a local event loop until a
// given signal fires or time runs out; Shows and Open build on it. SetUp must create the TDM and
// set DM before building the viewer, and TearDown destroys the viewer before clearing DM.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Answers the deletion question as the test says and counts the questions.
class TTestViewer : public TfmViewer
{
public:
    // Gets one entry per call to ConfirmDelete, so a test can count how often the viewer asked.
    QStringList Questions;
    bool Answer = true;
    // Copied into the dontAskAgain flag on each prompt; true stops further questions from this
    // viewer.
    bool Tick = false;

protected:
    bool ConfirmDelete(const QString& text, bool& dontAskAgain) override
    {
        Questions.append(text);
        dontAskAgain = Tick;
        return Answer;
    }
};

// Stands in for the main window on the viewer's signals. Steps through a list the way the browser
// does for the viewer: wrapping at both ends and passing over files that are gone, and making the
// file stepped to the current image; answers whether edits are pending and records what a result list
// loses.
struct TFakeStepper
{
    QStringList Files;
    // Position in Files of the current image; only MakeCurrent changes it.
    int Index = 0;
    // What the window answers and records for the viewer.
    uint8_t BrowserMode = 0;
    bool PendingEdits = false;
    QStringList RemovedResults;

    // Bitmap is cleared before the parameters are read, so a Bitmap that is still null later shows
    // the viewer did not store its picture in the record.
    void MakeCurrent(int i)
    {
        Index = i;
        DM->ImageMain.Bitmap = QImage();
        DM->ImageMain.ReadParamsFromFile(Files[i]);
    }

    // Tries offsets 1 to n from Index, wrapping, and stops at the first file that still exists; if
    // none exists, Index stays put.
    void Step(const TfmViewer& viewer, int direction, bool* moved)
    {
        const int n = int(Files.size());
        for (int k = 1; k <= n; ++k) {
            // Double modulo keeps negative steps in range: with n = 3, Index = 0 and direction 0,
            // k = 1 gives ((0 - 1) % 3 + 3) % 3 = 2, the last file.
            const int i = ((Index + (direction ? k : -k)) % n + n) % n;
            if (QFile::exists(Files[i])) {
                MakeCurrent(i);
                break;
            }
        }
        *moved = QFile::exists(Files[Index]) && Files[Index] != viewer.CurrentFile();
    }
};

// Runs action, then waits (up to ms) until sender emits signal; true when it did.
template <class Sender, class Signal, class Action>
bool Emits(Sender* sender, Signal signal, Action&& action, int ms = 5000)
{
    QEventLoop loop;
    bool fired = false;
    // Sender and loop live in the same thread, so a signal emitted inside action runs this lambda
    // at once and the wait below is skipped.
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    action();
    if (!fired) {
        // The timer ends the wait after ms; with ms = 0 only events already due get a chance to
        // emit the signal.
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Disconnecting keeps later emissions from touching the loop and flag, which go out of scope
    // on return.
    QObject::disconnect(connection);
    return fired;
}

class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting the settings file stops values written by an earlier test, such as the slide
        // delay that btnCloseClick stores, from carrying over.
        QFile::remove(platform::SettingsFilePath());
        // Points the user data location into the temporary directory, so data written there during
        // the test stays inside it.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // The TDM is given the directory of the running test executable, read from the
        // /proc/self/exe link.
        dm_ = std::make_unique<TDM>(nullptr, Q(fs::read_symlink("/proc/self/exe").parent_path()));
        // The global DM is what MakeCurrent and the viewer read the current image from.
        DM = dm_.get();
        viewer_ = std::make_unique<TTestViewer>();
        viewer_->resize(800, 600);
        // A direct connection lets the stepper write *moved before the emit returns, so the viewer
        // reads the answer right away.
        QObject::connect(
            viewer_.get(), &TViewerIntf::OnStep, viewer_.get(),
            [this](int direction, bool* moved) { stepper_.Step(*viewer_, direction, moved); },
            Qt::DirectConnection);
        QObject::connect(viewer_.get(), &TViewerIntf::OnClose, viewer_.get(), [this] { ++closes_; });
        QObject::connect(viewer_.get(), &TViewerIntf::OnFileDeleted, viewer_.get(),
                         [this](const QString& path) {
                             // Mode 1 stands for a result list; in any other mode deletions are
                             // not recorded.
                             if (stepper_.BrowserMode == 1)
                                 stepper_.RemovedResults.append(path);
                         });
        // Also direct, so *pending is filled in before the viewer acts on it.
        QObject::connect(
            viewer_.get(), &TViewerIntf::OnAskPendingEdits, viewer_.get(),
            [this](bool* pending) { *pending = stepper_.PendingEdits; }, Qt::DirectConnection);
    }

    void TearDown() override
    {
        // The viewer goes first, while DM still points at a live TDM.
        viewer_.reset();
        DM = nullptr;
    }

    // A JPEG of one colour with a darker band, so that turns and zooms show.
    QString MakeJpeg(const std::string& name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        // The band covers the top quarter of the rows, e.g. rows 0 to 15 of a 96 x 64 picture.
        for (int y = 0; y < size.height() / 4; ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, colour.darker().rgb());
        const QString path = Q(dir_ / name);
        // EXPECT rather than ASSERT, since ASSERT cannot return from a function that returns a
        // value.
        EXPECT_TRUE(image.save(path, "JPEG"));
        return path;
    }

    void MakeList(int count, QSize size = QSize(96, 64))
    {
        // Colours repeat every five files, so neighbouring files differ.
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
        stepper_.Files.clear();
        for (int i = 0; i < count; ++i)
            stepper_.Files.append(MakeJpeg("photo" + std::to_string(i) + ".jpg", size, colours[i % 5]));
    }

    // Runs action and waits until the viewer has put a picture on the screen.
    template <class F> bool Shows(F&& action) { return Emits(viewer_.get(), &TfmViewer::ImageShown, action); }

    // The file is made current before the viewer is asked to show it; true once ImageShown fires
    // within 5 seconds.
    bool Open(int index)
    {
        stepper_.MakeCurrent(index);
        return Shows([this] { viewer_->ShowCurrentImage(true); });
    }

    testsupport::TempDir dir_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TTestViewer> viewer_;
    TFakeStepper stepper_;
    int closes_ = 0;
};

TEST(ViewerZoomSlider, EveryPositionMapsBackToItselfFromAnyReferenceZoom)
{
    // Reference zooms as fitting gives them; at 5.03 and 6.68 a plain truncation of the ratio falls one
    // notch short (0.2, 0.4, 0.6 and 0.8 times them come back as 0.1999…, 0.3999…).
    for (const double base :
         {1.0, 5.03, 6.68, 8.1, 12.5, 13.7, 25.0, 33.333333333333336, 37.5, 61.2, 100.0}) {
        for (int position = 1; position <= 10; ++position) {
            SCOPED_TRACE(std::to_string(base) + " at " + std::to_string(position));
            // Going back through zoom / base adds rounding error, so PositionOfZoomRatio must
            // tolerate values just under a notch.
            const double zoom = TfmViewer::ZoomFactorOfPosition(position) * base;
            EXPECT_EQ(TfmViewer::PositionOfZoomRatio(zoom / base), position);
        }
    }
    // Position 0 maps to a factor of 0, while the ratio tests below show notches 1 to 10 as the
    // usable ones.
    EXPECT_DOUBLE_EQ(TfmViewer::ZoomFactorOfPosition(7), 4.0);
    EXPECT_DOUBLE_EQ(TfmViewer::ZoomFactorOfPosition(3), 0.6);
    EXPECT_EQ(TfmViewer::ZoomFactorOfPosition(0), 0.0);
    // Zooms between the notches and beyond the ends.
    EXPECT_EQ(TfmViewer::PositionOfZoomRatio(3.0), 6);
    EXPECT_EQ(TfmViewer::PositionOfZoomRatio(0.5), 2);
    EXPECT_EQ(TfmViewer::PositionOfZoomRatio(100.0), 10);
    EXPECT_EQ(TfmViewer::PositionOfZoomRatio(0.01), 0);
}

TEST_F(ViewerTest, TheZoomSliderScalesTheFittedZoomAndStaysWhereItWasPut)
{
    const struct
    {
        QSize Picture;
    } rows[] = {{{3000, 2000}}, {{1234, 777}}, {{2048, 1536}}, {{100, 80}}};
    viewer_->show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Picture.width());
        QImage picture(row.Picture, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        viewer_->ImageView->SetPicture(picture);
        // Best fit makes the fitted zoom the reference and puts the slider back on its middle
        // notch, 5.
        viewer_->gbtnBestFitClick();
        const double fitted = viewer_->ImageView->Zoom();
        EXPECT_DOUBLE_EQ(viewer_->BaseZoom, fitted);
        EXPECT_EQ(viewer_->TrackBarSize->value(), 5);
        // The order visits both ends and returns to 5, checking that setting the slider does not
        // move it again.
        for (const int position : {7, 3, 1, 10, 5}) {
            viewer_->TrackBarSize->setValue(position);
            EXPECT_NEAR(viewer_->ImageView->Zoom(), TfmViewer::ZoomFactorOfPosition(position) * fitted, 1e-9);
            EXPECT_EQ(viewer_->TrackBarSize->value(), position);
        }
        // 100 % becomes the reference.
        viewer_->gbtnRealSizeClick();
        EXPECT_EQ(viewer_->ImageView->Zoom(), 100);
        viewer_->TrackBarSize->setValue(6);
        EXPECT_EQ(viewer_->ImageView->Zoom(), 200);
    }
}

TEST_F(ViewerTest, TheSlideDelayIsKeptInsideTheSlidersRangeAndClosingStoresIt)
{
    const struct
    {
        int Milliseconds;
        int Seconds;
    } rows[] = {{2000, 4}, {25000, 20}, {7000, 7}, {4000, 4}, {20000, 20}, {0, 4}, {7999, 7}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Milliseconds);
        viewer_->SetSlideDelay(row.Milliseconds);
        EXPECT_EQ(viewer_->SlideDelayMs, row.Seconds * 1000);
        EXPECT_EQ(viewer_->trackSlide->value(), row.Seconds);
        EXPECT_EQ(viewer_->TimerSlideShow->interval(), row.Seconds * 1000);
        // Closing stores the delay; the settings read it back in seconds.
        viewer_->btnCloseClick();
        EXPECT_EQ(TRegestrySettings().ReadSlideDelay(), row.Seconds);
    }
}

TEST_F(ViewerTest, TransitionsRunThroughEveryKindAndStartAgainAtTheFirst)
{
    MakeList(2);
    ASSERT_TRUE(Open(0));
    // The first showing has no picture before it to come from.
    EXPECT_FALSE(viewer_->ImageView->InTransition());
    // With transitions switched off, the step below still starts a transition, and NextTransition
    // moves to 1.
    viewer_->SetUseTransitions(false);
    ASSERT_TRUE(Shows([this] { viewer_->btnNextClick(); }));
    EXPECT_TRUE(viewer_->ImageView->InTransition());
    EXPECT_EQ(viewer_->NextTransition, 1);

    viewer_->SetUseTransitions(true);
    // Starting one short of the last kind gives the sequence TransitionCount, then back to 1, then
    // 2.
    viewer_->NextTransition = TransitionCount - 1;
    for (const int expected : {TransitionCount, 1, 2}) {
        ASSERT_TRUE(Shows([this] { viewer_->btnNextClick(); }));
        EXPECT_EQ(viewer_->NextTransition, expected);
    }
    // The empty action only waits, up to 3 seconds, for the running transition to end.
    ASSERT_TRUE(Emits(
        viewer_->ImageView, &TImageView::TransitionStopped, [] {}, 3000));
    EXPECT_FALSE(viewer_->ImageView->InTransition());
}

TEST_F(ViewerTest, DeletingTheFileShownFollowsTheAnswerAndTheList)
{
    const struct
    {
        const char* Name;
        int Files;
        int Shown;
        bool Answer;
        // Removing the file first makes the viewer's own deletion fail, yet it still asks once and
        // stays on that file.
        bool GoneBefore; // the file vanished behind the viewer's back
        bool Deleted;
        int ShownAfter; // index, -1 closed
    } rows[] = {
        {"cancel keeps everything", 3, 1, false, false, false, 1},
        {"the next file follows", 3, 1, true, false, true, 2},
        {"the last file wraps to the first", 3, 2, true, false, true, 0},
        {"the only file closes the viewer", 1, 0, true, false, true, -1},
        {"a failed deletion changes nothing", 3, 1, true, true, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        MakeList(row.Files);
        ASSERT_TRUE(Open(row.Shown));
        const QString file = stepper_.Files[row.Shown];
        if (row.GoneBefore)
            QFile::remove(file);
        viewer_->Answer = row.Answer;
        viewer_->Questions.clear();
        closes_ = 0;
        viewer_->gbtnRecycleClick();
        // A fresh viewer asks before deleting, so every row expects exactly one question.
        ASSERT_EQ(viewer_->Questions.size(), 1);
        EXPECT_EQ(QFile::exists(file), !row.Deleted && !row.GoneBefore);
        if (row.ShownAfter < 0) {
            EXPECT_EQ(closes_, 1);
        } else {
            EXPECT_EQ(closes_, 0);
            EXPECT_EQ(viewer_->CurrentFile(), stepper_.Files[row.ShownAfter]);
        }
        // BrowserMode stays 0 here, so nothing counts as removed from a result list.
        EXPECT_TRUE(stepper_.RemovedResults.isEmpty());
    }
}

TEST_F(ViewerTest, DontAskAgainHoldsForThisViewerOnlyAndResultListsLoseTheItem)
{
    MakeList(3);
    ASSERT_TRUE(Open(0));
    stepper_.BrowserMode = 1;
    // Ticking the box on the first question lets the second click delete Files[1], now current,
    // without asking.
    viewer_->Tick = true;
    viewer_->gbtnRecycleClick();
    viewer_->gbtnRecycleClick();
    EXPECT_EQ(viewer_->Questions.size(), 1);
    EXPECT_FALSE(QFile::exists(stepper_.Files[0]));
    EXPECT_FALSE(QFile::exists(stepper_.Files[1]));
    EXPECT_EQ(stepper_.RemovedResults, (QStringList{stepper_.Files[0], stepper_.Files[1]}));
    // The next run asks again.
    TTestViewer next;
    EXPECT_TRUE(next.AskBeforeDelete);
}

TEST_F(ViewerTest, TheSlideShowStepsAfterEachTransitionAndStopsForPendingEdits)
{
    MakeList(3);
    ASSERT_TRUE(Open(2));
    // 2000 ms is below the range and becomes 4 seconds, which the interval check below relies on.
    viewer_->SetSlideDelay(2000);
    // Starting on the last file wraps to the first, as the list does.
    ASSERT_TRUE(Shows([this] { viewer_->SetSlideShow(true); }));
    EXPECT_EQ(viewer_->CurrentFile(), stepper_.Files[0]);
    EXPECT_TRUE(viewer_->btnSlideShow->isChecked());
    EXPECT_FALSE(viewer_->ImageView->MouseInteraction());
    // The timer waits until the transition has ended before it starts.
    EXPECT_FALSE(viewer_->TimerSlideShow->isActive());
    ASSERT_TRUE(Emits(
        viewer_->ImageView, &TImageView::TransitionStopped, [] {}, 3000));
    EXPECT_TRUE(viewer_->TimerSlideShow->isActive());
    EXPECT_EQ(viewer_->TimerSlideShow->interval(), 4000);

    // Calling the timer's slot directly stands in for the delay passing.
    ASSERT_TRUE(Shows([this] { viewer_->TimerSlideShowTimer(); }));
    EXPECT_EQ(viewer_->CurrentFile(), stepper_.Files[1]);
    stepper_.PendingEdits = true;
    // With edits pending, the tick stops the show and gives the mouse back instead of stepping.
    viewer_->TimerSlideShowTimer();
    EXPECT_FALSE(viewer_->SlideShowRunning());
    EXPECT_FALSE(viewer_->TimerSlideShow->isActive());
    EXPECT_TRUE(viewer_->ImageView->MouseInteraction());
    EXPECT_EQ(viewer_->CurrentFile(), stepper_.Files[1]);
}

TEST_F(ViewerTest, ASlideShowOfOneFileNeverStartsItsTimer)
{
    MakeList(1);
    ASSERT_TRUE(Open(0));
    // The stepper finds only the same file, so moved is false: no transition and no timer.
    viewer_->SetSlideShow(true);
    // Lets pending events run before checking that nothing started.
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewer_->ImageView->InTransition());
    EXPECT_FALSE(viewer_->TimerSlideShow->isActive());
}

TEST_F(ViewerTest, TurningChangesTheDisplayOnly)
{
    MakeList(1, QSize(120, 80));
    // The bytes are read before opening, to prove afterwards that turning never wrote the file.
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(stepper_.Files[0].toStdString());
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(viewer_->ImageView->ImageSize(), QSize(120, 80));
    viewer_->btnRotateClick();
    EXPECT_EQ(viewer_->ImageView->ImageSize(), QSize(80, 120));
    // The dark band along the top is now along the right.
    const QImage turned = viewer_->ImageView->Picture();
    // The band that lay along the top is now darker near the right edge than near the left, at
    // mid-height.
    EXPECT_LT(qGray(turned.pixel(turned.width() - 2, turned.height() / 2)),
              qGray(turned.pixel(1, turned.height() / 2)));
    // Two turns the other way leave the picture a quarter turn from the start in the opposite
    // sense, so the band sits on the left.
    viewer_->btnRotate90minusClick();
    viewer_->btnRotate90minusClick();
    const QImage back = viewer_->ImageView->Picture();
    EXPECT_LT(qGray(back.pixel(1, back.height() / 2)),
              qGray(back.pixel(back.width() - 2, back.height() / 2)));
    EXPECT_EQ(testsupport::ReadFileBytes(stepper_.Files[0].toStdString()), before);
}

TEST_F(ViewerTest, TheNavigatorTakesThePicturesShapeAndFollowsTheViewer)
{
    MakeList(2, QSize(300, 200));
    viewer_->show();
    ASSERT_TRUE(Open(0));
    // The click emits at once, so no wait is needed (ms = 0).
    EXPECT_TRUE(Emits(
        viewer_.get(), &TViewerIntf::OnNavigatorClick, [this] { viewer_->btnNavigator->click(); }, 0));
    viewer_->ShowNavigator(true);
    EXPECT_TRUE(viewer_->NavigatorShown());
    EXPECT_TRUE(viewer_->Navigator->isVisible());
    // 111 x 74 keeps the 3:2 shape of the 300 x 200 picture.
    EXPECT_EQ(viewer_->Navigator->size(), QSize(111, 74));
    EXPECT_EQ(viewer_->Navigator->ImageView1->Attached(), viewer_->ImageView);
    // A new picture keeps it on, shaped to the new picture.
    ASSERT_TRUE(Shows([this] { viewer_->btnNextClick(); }));
    EXPECT_TRUE(viewer_->Navigator->isVisible());
    viewer_->ShowNavigator(false);
    EXPECT_FALSE(viewer_->Navigator->isVisible());
    // Hiding the navigator also detaches it from the viewer's image view.
    EXPECT_EQ(viewer_->Navigator->ImageView1->Attached(), nullptr);
}

TEST_F(ViewerTest, ALargePhotoShowsAReducedFirstScreenThenTheWholePicture)
{
    // A 4000 x 3000 photo is big enough to be shown reduced first.
    stepper_.Files = {MakeJpeg("large.jpg", QSize(4000, 3000), Qt::darkGreen)};
    bool whole = false;
    QObject::connect(viewer_.get(), &TfmViewer::FullImageShown, viewer_.get(), [&whole] { whole = true; });
    ASSERT_TRUE(Open(0));
    ASSERT_FALSE(whole);
    // The first picture is smaller than the file, while ImageSize already reports the full size,
    // so fitting uses the real dimensions.
    EXPECT_LT(viewer_->ImageView->Picture().width(), 4000);
    EXPECT_EQ(viewer_->ImageView->ImageSize(), QSize(4000, 3000));
    // Fitted to the view before the whole picture is there.
    const double fitted = viewer_->ImageView->Zoom();
    EXPECT_LT(fitted, 100);
    // Waits up to 10 seconds for the whole picture to be decoded and shown.
    ASSERT_TRUE(Emits(
        viewer_.get(), &TfmViewer::FullImageShown, [] {}, 10000));
    EXPECT_EQ(viewer_->ImageView->Picture().size(), QSize(4000, 3000));
    // Swapping in the whole picture keeps the zoom fitted to the reduced one.
    EXPECT_EQ(viewer_->ImageView->Zoom(), fitted);
    EXPECT_EQ(viewer_->WholePicture().size(), QSize(4000, 3000));
    // The viewer keeps its picture to itself: the current record holds what loading gave it.
    EXPECT_TRUE(DM->ImageMain.Bitmap.isNull());
}

TEST_F(ViewerTest, AFileThatCannotBeDecodedShowsAnEmptyView)
{
    const QString path = Q(dir_ / "broken.jpg");
    testsupport::WriteFileBytes(path.toStdString(), {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    stepper_.Files = {path};
    // ImageShown still fires for a file that cannot be decoded; the view is left empty and the
    // file stays current.
    ASSERT_TRUE(Open(0));
    EXPECT_TRUE(viewer_->ImageView->Picture().isNull());
    EXPECT_EQ(viewer_->CurrentFile(), path);
}

} // namespace
