/*
 * Tests the modal wait form that a long loop shows over the main window, and the colour bands of
 * its progress bar. The fixture creates the global thread-sync object, loads the English interface
 * texts, shows a main window and creates the form as that window's child. TearDown deletes the
 * main window and then checks that the form went with it and that no override cursor remains. The
 * tests show the form, then probe the shared wait lock from another thread, the cursor, the modal
 * state and the Cancelled flag, and end by closing or deleting the form.
 */
#include "core/qmGougeForm.h"

#include "GuiTestApp.h"
#include "base/MultiLang.h"
#include "core/ThreadSyncObj.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

// Qt's own test library marks events as coming from the window system through this friend of QEvent.
class QSpontaneKeyEvent
{
public:
    // QEvent::setSpontaneous is private, and a class of this name is a friend of QEvent, so only
    // through it can a test mark an event as coming from the window system.
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

namespace {

// Probes from a second thread because the form takes the lock on the test's own thread. The probe
// releases the lock at once if it got it, and join() makes got safe to read.
bool LockIsFree()
{
    bool got = false;
    std::thread other([&] {
        got = ThreadSync->WaitLock.TryEnter();
        if (got)
            ThreadSync->WaitLock.Leave();
    });
    other.join();
    return got;
}

// Objects passed to deleteLater die only when their DeferredDelete events are sent, which this
// does outside an event loop; processEvents then handles whatever those deletions posted.
void FreeDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class GougeTest : public ::testing::Test
{
protected:
    // ThreadSync and LangObj are set before the form is created because the form uses both. The
    // main window is shown so that the modal form has a visible owner to block.
    void SetUp() override
    {
        REQUIRE_GUI_APP();
        ThreadSync = new TThreadSync;
        // The shipped interface texts, as they lie beside the test program.
        lang_ = std::make_unique<TMultiLangObj>();
        // The Languages folder is looked up beside the running test binary.
        lang_->ScanFolder(QFileInfo("/proc/self/exe").canonicalPath() + "/Languages/");
        lang_->SelectLanguage("English");
        LangObj = lang_.get();
        main = new QMainWindow;
        main->resize(800, 600);
        main->show();
        gouge = TfmParent::Create<TfmGouge>(main.data());
    }
    void TearDown() override
    {
        // Deleting the owner deletes the form. ThreadSync is freed only after the form is gone,
        // because the form's destructor gives the wait lock back.
        delete main.data();
        FreeDeferred();
        EXPECT_TRUE(gouge.isNull()) << "the wait form outlived its owner";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left behind";
        delete ThreadSync;
        ThreadSync = nullptr;
        LangObj = nullptr;
    }

    // QPointer turns null when its object is deleted, so the tests can check freeing without
    // touching a dangling pointer.
    QPointer<QMainWindow> main;
    QPointer<TfmGouge> gouge;

private:
    std::unique_ptr<TMultiLangObj> lang_;
};

} // namespace

TEST_F(GougeTest, WhileShownTheMainWindowIsBlockedButCancelOnlySetsTheFlag)
{
    EXPECT_FALSE(gouge->Cancelled);
    gouge->show();
    QCoreApplication::processEvents();

    EXPECT_EQ(QApplication::activeModalWidget(), gouge.data()) << "input to the main window is not blocked";
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // The form holds the lock for as long as it is shown.
    EXPECT_FALSE(LockIsFree());
    EXPECT_EQ(gouge->lbCaption->text(), LangObj->Translate("mess_please_wait"));
    EXPECT_EQ(gouge->BtnCancel->text(), LangObj->Translate("cap_cancel"));

    // A disabled main window would disable its child window, Cancel included.
    EXPECT_TRUE(gouge->BtnCancel->isEnabled());
    gouge->BtnCancel->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gouge->Cancelled);
    ASSERT_FALSE(gouge.isNull());
    EXPECT_TRUE(gouge->isVisible());
    EXPECT_FALSE(LockIsFree()) << "the loop, not Cancel, ends the wait";
    // Closes the form so that the lock and cursor are back before TearDown checks them.
    gouge->close();
}

TEST_F(GougeTest, EscAndTheWindowSystemsCloseMeanCancel)
{
    gouge->show();
    QCoreApplication::processEvents();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc goes to the Cancel button, so the key reaches the form only after passing through a
    // child widget.
    QApplication::sendEvent(gouge->BtnCancel, &esc);
    EXPECT_TRUE(gouge->Cancelled);
    EXPECT_TRUE(gouge->isVisible());

    // A close from outside the program must not free the form under the running loop.
    gouge->Cancelled = false;
    // (Delivered straight to the form: sendEvent would clear the mark.)
    QCloseEvent fromOutside;
    QSpontaneKeyEvent::setSpontaneous(&fromOutside);
    // QWidget::event is protected, but QObject::event is public, so the cast lets the test call it
    // directly.
    static_cast<QObject*>(gouge.data())->event(&fromOutside);
    EXPECT_FALSE(fromOutside.isAccepted());
    // Any deleteLater queued by the ignored close would run here and null the pointer.
    FreeDeferred();
    ASSERT_FALSE(gouge.isNull());
    EXPECT_TRUE(gouge->isVisible());
    EXPECT_TRUE(gouge->Cancelled);
    gouge->close();
}

TEST_F(GougeTest, ClosingRestoresTheCursorFreesTheFormAndReleasesTheLock)
{
    gouge->show();
    gouge->GaugeProgress->setMaximum(3);
    gouge->GaugeProgress->setValue(2);
    gouge->lbCaption->setText("Saving\n2 of 3");
    QCoreApplication::processEvents();
    ASSERT_FALSE(LockIsFree());

    // Closing gives back the cursor and the lock at once, but the form itself is freed only by the
    // deferred delete.
    gouge->close();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(LockIsFree());
    FreeDeferred();
    EXPECT_TRUE(gouge.isNull());
    EXPECT_TRUE(ThreadSync->FormList.isEmpty());
}

TEST_F(GougeTest, FormFreedWithoutClosingStillGivesBackLockAndCursor)
{
    // The first pass deletes the fixture's form. The second pass creates a new form and deletes
    // its owner, and TearDown then deletes a null pointer.
    for (bool ownerFirst : {false, true}) {
        SCOPED_TRACE(ownerFirst ? "owner freed" : "form freed");
        if (!main) {
            main = new QMainWindow;
            main->show();
        }
        if (!gouge)
            gouge = TfmParent::Create<TfmGouge>(main.data());
        gouge->show();
        QCoreApplication::processEvents();
        ASSERT_FALSE(LockIsFree());
        if (ownerFirst)
            delete main.data();
        else
            delete gouge.data();
        EXPECT_TRUE(gouge.isNull());
        EXPECT_TRUE(LockIsFree());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(ThreadSync->FormList.isEmpty());
    }
}

TEST_F(GougeTest, ShownAgainItTakesTheLockOnlyOnce)
{
    // The loop shows the form before every file; one close must give everything back.
    for (int i = 0; i < 3; ++i) {
        // Qt keeps override cursors on a stack. If each show pushed a cursor or took the lock
        // again, one close would leave something behind.
        gouge->show();
        QCoreApplication::processEvents();
    }
    gouge->close();
    EXPECT_TRUE(LockIsFree());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(GougeBar, ColourTurnsAtSeventyAndNinetyPercent)
{
    // The checks cover both ends of each band. 0 and 69 match, 70 and 89 match, 90 and 100 match,
    // and neighbours across each turn differ. With 90 differing from 0, all three bands are
    // distinct.
    EXPECT_EQ(TGougeBar::LevelColor(0), TGougeBar::LevelColor(69));
    EXPECT_NE(TGougeBar::LevelColor(69), TGougeBar::LevelColor(70));
    EXPECT_EQ(TGougeBar::LevelColor(70), TGougeBar::LevelColor(89));
    EXPECT_NE(TGougeBar::LevelColor(89), TGougeBar::LevelColor(90));
    EXPECT_NE(TGougeBar::LevelColor(90), TGougeBar::LevelColor(0));
    EXPECT_EQ(TGougeBar::LevelColor(90), TGougeBar::LevelColor(100));
}
