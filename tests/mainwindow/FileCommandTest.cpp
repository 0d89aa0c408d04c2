// The main window as the receiver of the command channel: what a second start sends reaches the
// window through the channel thread, every queued command is read, and only existing files count.
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "core/EventWaitThread.h"
#include "core/qmProgram.h"
#include "platform/CommandChannel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"

#include <QApplication>
#include <QDir>
#include <QTest>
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

    testsupport::TempDir runtime_;
    testsupport::TempDir files_;
    std::string oldRuntime_;
    std::unique_ptr<platform::TCommandMailslot> mailslot_;
    std::unique_ptr<TfmMain> window_;
};

} // namespace

TEST_F(FileCommandTest, EveryQueuedCommandIsReadAndOnlyExistingFilesAreShown)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> sent;
        QString folder; // of the tree afterwards
    };
    const Case cases[] = {
        {"front only", {"s"}, Path("sub")},
        {"file that does not exist", {"v" + Bytes("first/gone.jpg")}, Path("sub")},
        {"relative path", {"vfirst/a.jpg"}, Path("sub")},
        {"folder instead of a file", {"v" + Bytes("first")}, Path("sub")},
        {"existing file", {"v" + Bytes("first/a.jpg")}, Path("first")},
        {"several at once, the last one wins",
         {"v" + Bytes("second/b.jpg"), "s", "v" + Bytes("first/a.jpg")},
         Path("first")},
        {"then the other file", {"v" + Bytes("second/b.jpg")}, Path("second")},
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
    }
    fs::current_path(cwd);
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
