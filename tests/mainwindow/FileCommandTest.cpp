// The main window as the receiver of the command channel: what a second start sends reaches the
// window through the channel thread, every queued command is read, only existing files are shown,
// and a file that cannot be shown is named in a box with the reason.
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "core/EventWaitThread.h"
#include "core/MesssagDlg.h"
#include "core/qmProgram.h"
#include "platform/CommandChannel.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// A channel of its own in a fresh runtime folder, owned by this process as by the running instance.
class FileCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        platform::TChannelOpen opened;
        mailslot_ = platform::TCommandMailslot::Create(opened);
        ASSERT_TRUE(mailslot_);
        CommandMailslot = mailslot_.get();
        for (const char* folder : {"first", "second", "sub"})
            fs::create_directories(files_ / folder);
        for (const char* file : {"first/a.jpg", "second/b.jpg"})
            testsupport::WriteFileBytes(files_ / file, {0xFF, 0xD8, 0xFF, 0xD9});
        window_.reset(TfmMain::Create(nullptr, ShippedLanguages()));
        ASSERT_TRUE(window_);
        ASSERT_TRUE(TreeOf(*window_));
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Path("sub")));
        window_->show();
        // Every box of ours is closed as it comes, and what it said kept.
        boxes_ = new QTimer(window_.get());
        QObject::connect(boxes_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget())) {
                shown_.append(box->Label1->text());
                static_cast<QDialog*>(box)->reject();
            }
        });
        boxes_->start(5);
    }

    void TearDown() override
    {
        window_.reset();
        CommandMailslot = nullptr;
        mailslot_.reset();
        setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }

    QString Path(const char* name) const { return QString::fromStdString((files_ / name).string()); }
    std::string Bytes(const char* name) const { return (files_ / name).string(); }
    QString TreeFolder() const { return TreeOf(*window_)->SelectedPath(); }
    // The texts of the boxes shown since the last call, as the user reads them, one line each (the
    // blank ones left out).
    QStringList TakeShown()
    {
        QStringList texts;
        for (const QString& text : std::exchange(shown_, {}))
            texts.append(text.split(u'\n', Qt::SkipEmptyParts).join(u'\n'));
        return texts;
    }

    testsupport::TempDir runtime_;
    testsupport::TempDir files_;
    std::string oldRuntime_;
    std::unique_ptr<platform::TCommandMailslot> mailslot_;
    std::unique_ptr<TfmMain> window_;
    QTimer* boxes_ = nullptr;
    QStringList shown_;
};

// The same with a data module, so that the panels show the file handed over.
class FileCommandPanelsTest : public FileCommandTest
{
protected:
    void SetUp() override
    {
        dm_ = OpenDataModule(data_.path());
        if (!dm_)
            GTEST_SKIP() << "no catalogue";
        FileCommandTest::SetUp();
        if (testsupport::CopyCorpusFile("DSCN0010.jpg", files_ / "second").empty())
            GTEST_SKIP() << "corpus not available";
    }

    void TearDown() override
    {
        FileCommandTest::TearDown();
        DM = nullptr;
        dm_.reset();
    }

    testsupport::TempDir data_;
    std::unique_ptr<TDM> dm_;
};

} // namespace

// A hand-over while the search results are in front: the folder page comes to the front with the
// photo selected in its list, and the panels show it.
TEST_F(FileCommandPanelsTest, AHandOverWithTheSearchInFrontShowsTheFolderPage)
{
    auto* pager = Part<QTabWidget>(*window_, "opMain");
    ASSERT_NE(pager, nullptr);
    pager->setCurrentIndex(1); // as the user's click on the search page
    ASSERT_EQ(window_->GetBrowserMode(), 1);
    const QString photo = Path("second/DSCN0010.jpg");
    ASSERT_TRUE(platform::SendCommand("v" + Bytes("second/DSCN0010.jpg")));
    QCoreApplication::postEvent(window_.get(), new QEvent(WM_FILECOMMAND));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == photo; }, 10000));
    EXPECT_EQ(pager->currentIndex(), 0);
    EXPECT_EQ(window_->GetBrowserMode(), 0);
    TFrBrowser* browser = BrowserOf(*window_);
    EXPECT_TRUE(browser->LVEx->isVisible());
    EXPECT_FALSE(browser->VEEL->isVisible());
    EXPECT_EQ(browser->FirstSelectedPath(), photo);
    EXPECT_EQ(TreeFolder(), Path("second"));
    const QTableWidget* info = InfoOf(*window_)->StrGrid;
    EXPECT_FALSE(info->isHidden());
    bool named = false;
    for (int row = 0; row < info->rowCount(); ++row)
        named = named || (info->item(row, 1) && info->item(row, 1)->text() == QStringLiteral("DSCN0010.jpg"));
    EXPECT_TRUE(named);
    EXPECT_FALSE(ExifOf(*window_)->StrGrid->isHidden());
    EXPECT_TRUE(TakeShown().isEmpty());
}

TEST_F(FileCommandTest, EveryQueuedCommandIsReadAndOnlyExistingFilesAreShown)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> sent;
        QString folder;   // of the tree afterwards
        QStringList told; // the lines of the one box shown; none when empty
    };
    const QString gone = Path("first/gone.jpg") + ": it no longer exists.";
    const Case cases[] = {
        {"front only", {"s"}, Path("sub"), {}},
        {"file that does not exist", {"v" + Bytes("first/gone.jpg")}, Path("sub"), {gone}},
        {"in a folder that does not exist",
         {"v" + Bytes("nowhere/x.jpg")},
         Path("sub"),
         {Path("nowhere/x.jpg") + ": it no longer exists."}},
        {"below a file",
         {"v" + Bytes("first/a.jpg/x.jpg")},
         Path("sub"),
         {Path("first/a.jpg/x.jpg") + ": it no longer exists."}},
        // Not what a second start sends: left alone.
        {"relative path", {"vfirst/a.jpg"}, Path("sub"), {}},
        {"folder instead of a file",
         {"v" + Bytes("first")},
         Path("sub"),
         {Path("first") + ": it is not a file."}},
        {"existing file", {"v" + Bytes("first/a.jpg")}, Path("first"), {}},
        {"several at once, the last one wins",
         {"v" + Bytes("second/b.jpg"), "s", "v" + Bytes("first/a.jpg")},
         Path("first"),
         {}},
        {"then the other file", {"v" + Bytes("second/b.jpg")}, Path("second"), {}},
        {"gone ones among them are told together, after the rest is shown",
         {"v" + Bytes("first/gone.jpg"), "v" + Bytes("first/a.jpg"), "v" + Bytes("second")},
         Path("first"),
         {gone, Path("second") + ": it is not a file."}},
    };
    // From the files' folder, so that the relative path would name a file here.
    const fs::path cwd = fs::current_path();
    fs::current_path(files_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& message : c.sent)
            ASSERT_TRUE(platform::SendCommand(message));
        // One doorbell for the lot.
        QCoreApplication::postEvent(window_.get(), new QEvent(WM_FILECOMMAND));
        QApplication::processEvents();
        EXPECT_FALSE(mailslot_->ReadMessage()) << "left in the channel";
        EXPECT_EQ(TreeFolder(), c.folder);
        const QStringList shown = TakeShown();
        if (c.told.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
            continue;
        }
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], "The file cannot be shown:\n" + c.told.join('\n'));
    }
    fs::current_path(cwd);
}

// A name is shown as the text it is: markup in it is not obeyed, a line break in it does not start
// a line of its own.
TEST_F(FileCommandTest, AGoneNameIsShownAsText)
{
    ASSERT_TRUE(platform::SendCommand("v" + Bytes("first/<b>x</b>&amp;\ny.jpg")));
    QCoreApplication::postEvent(window_.get(), new QEvent(WM_FILECOMMAND));
    QApplication::processEvents();
    const QStringList shown = TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(Path("first/<b>x</b>&amp;\uFFFDy.jpg") + ": it no longer exists."))
        << shown[0].toStdString();
}

// A path that cannot be looked at (here a loop of links, which stops root as well) is told with the
// system's reason.
TEST_F(FileCommandTest, APathThatCannotBeReachedIsToldWithTheReason)
{
    fs::create_symlink("loop", files_ / "loop");
    ASSERT_TRUE(platform::SendCommand("v" + Bytes("loop")));
    QCoreApplication::postEvent(window_.get(), new QEvent(WM_FILECOMMAND));
    QApplication::processEvents();
    const QStringList shown = TakeShown();
    ASSERT_EQ(shown.size(), 1);
    const QString prefix = "The file cannot be shown:\n" + Path("loop") + ": it cannot be reached: ";
    EXPECT_TRUE(shown[0].startsWith(prefix) && shown[0].size() > prefix.size()) << shown[0].toStdString();
    EXPECT_EQ(TreeFolder(), Path("sub"));
}

// The file was there when the command came, and went before its folder was listed: told, not
// waited for.
TEST_F(FileCommandTest, AFileGoneBeforeItsFolderWasListedIsTold)
{
    TFrBrowser* browser = BrowserOf(*window_);
    ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Path("first")));
    // Asked for before the listing that no longer holds it comes back.
    browser->ShowFile(Path("first/gone.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown_.isEmpty(); }, 5000));
    EXPECT_EQ(TakeShown(),
              QStringList{"The file cannot be shown:\n" + Path("first/gone.jpg") + ": it no longer exists."});
    // Nothing is left waiting: a file of that name made later is not selected by itself.
    testsupport::WriteFileBytes(files_ / "first/gone.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    browser->Refresh();
    const auto* model = static_cast<const TBrowserModel*>(browser->LVEx->model());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->RowOf(Path("first/gone.jpg")) >= 0; }, 5000));
    EXPECT_NE(browser->FirstSelectedPath(), Path("first/gone.jpg"));
}

// A second start's hand-over during a batch waits for the batch's end: the folder shown stays and no
// box comes over the batch; then the file is shown and what could not be shown is told.
TEST_F(FileCommandTest, AHandOverDuringABatchIsShownAfterIt)
{
    QStringList during;
    int files = 0;
    const auto work = [&](const QString&, QString&) {
        if (++files == 1) {
            EXPECT_TRUE(platform::SendCommand("v" + Bytes("first/gone.jpg")));
            EXPECT_TRUE(platform::SendCommand("v" + Bytes("first/a.jpg")));
            // Rung now, heard before the next file, inside the batch.
            QCoreApplication::postEvent(window_.get(), new QEvent(WM_FILECOMMAND));
        } else {
            during << TreeFolder() + " " + QString::number(shown_.size());
        }
        return TBatchResult::Done;
    };
    const TBatchRun run = window_->RunBatch({"x", "y", "z"}, QString(), work);
    EXPECT_EQ(run.Done, 3);
    EXPECT_EQ(during, QStringList({Path("sub") + " 0", Path("sub") + " 0"}));
    EXPECT_EQ(TreeFolder(), Path("sub"));

    EXPECT_TRUE(QTest::qWaitFor([&] { return TreeFolder() == Path("first") && !shown_.isEmpty(); }, 5000));
    EXPECT_EQ(TakeShown(),
              QStringList{"The file cannot be shown:\n" + Path("first/gone.jpg") + ": it no longer exists."});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return BrowserOf(*window_)->FirstSelectedPath() == Path("first/a.jpg"); }, 5000));
}

TEST_F(FileCommandTest, MinimisedWindowComesBack)
{
    window_->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(window_->isMinimized());
    ASSERT_TRUE(platform::SendCommand("s"));
    QCoreApplication::postEvent(window_.get(), new QEvent(WM_FILECOMMAND));
    QApplication::processEvents();
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(FileCommandTest, ChannelThreadBringsASecondStartsFileToTheWindow)
{
    platform::TCommandEvent event(*mailslot_);
    CommandEvent = &event;
    TEventWaitThread::Start(window_.get());
    ASSERT_TRUE(platform::SendCommand("v" + Bytes("second/b.jpg")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TreeFolder() == Path("second"); }, 5000));
    // The browser shows that folder with the file selected.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return BrowserOf(*window_)->FirstSelectedPath() == Path("second/b.jpg"); }, 5000));
    // Stopped and joined before the window goes.
    TEventWaitThread::StopAndWait();
    EXPECT_FALSE(TEventWaitThread::IsRunning());
    CommandEvent = nullptr;
}
