/*
 * Tests the directory watcher end to end on real files in a temporary folder, and the platform
 * notification layer beneath it directly. The fixture builds a watched folder and an outside
 * folder, gathers every OnNotify signal into a list of notices, and runs a nested Qt event loop
 * until a condition holds, for at most five seconds. Order is proven with marker changes: a change
 * the options let through is made after the operation, and its arrival shows that everything
 * before it was delivered. BeforeFirstNotice hooks the application's event filter so a test can
 * act while the first change is still queued. The DirNotify tests call TDirNotify on the test
 * thread, with a watchdog thread that stops it after ten seconds.
 */
#include "core/DirWatch.h"

#include "TestSupport.h"
#include "platform/DirNotify.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One received notification: the action code and the full path as text. Defaulted equality lets
// whole lists be compared with EXPECT_EQ.
struct Notice
{
    int Action;
    std::string Name;
    bool operator==(const Notice&) const = default;
};

// Lets gtest print differing notice lists readably in failure messages.
std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.Action << " " << n.Name << "}";
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the close the
    // watcher waits for has happened when the helper returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Sets both times, as touch does; a write time set alone is reported by the kernel as a write
// in progress, which the watcher leaves to the closing of the file.
void SetWriteTime(const fs::path& path, time_t seconds)
{
    // utimensat takes the access time first and the modification time second; both get the given
    // seconds with zero nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A fatal assertion inside a void helper returns only from the helper; the calling test goes
    // on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Calls a function when the watcher's first change event is about to be delivered, so that the
// test acts while that change is surely queued.
class BeforeFirstNotice : public QObject
{
public:
    // The filter is installed on the whole application, so it sees every event sent to any object
    // while this object lives.
    BeforeFirstNotice(const TDirWatch& watch, std::function<void()> action)
        : watch_(&watch), action_(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the worker's events go to the watcher's receiver. The event itself is not read
        // here: the receiver is what makes its hand-over visible to ThreadSanitizer.
        if (watched->parent() == watch_ && action_) {
            // Moving the function out and then clearing it makes the action run at most once, even
            // if the action itself spins the event loop and more events pass the filter; the
            // explicit reset is also what Fired reads, since a moved-from function is left
            // unspecified.
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
        // The event is always passed on, so the watcher still receives it; the action only runs
        // before delivery.
        return QObject::eventFilter(watched, event);
    }
    // True once the action has run, or if an empty function was given.
    bool Fired() const { return !action_; }

private:
    const TDirWatch* watch_;
    std::function<void()> action_;
};

class DirWatchTest : public ::testing::Test
{
public: // the table's operations reach the fixture through a reference
    // Why a watcher call failed; every call here but one is meant to succeed.
    QString reason;

    // Runs once before the first test of the suite.
    static void SetUpTestSuite()
    {
        // The core test main has no Qt application; the watcher needs an event loop.
        if (!QCoreApplication::instance()) {
            // Static because QCoreApplication keeps referring to argc and argv for its whole life;
            // the application is never deleted, so it outlives every test.
            static int argc = 1;
            static char name[] = "test_core";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    // Also called by the table-driven test once per case, after the previous case removed both
    // trees; existing folders are tolerated and files are rewritten.
    void SetUp() override
    {
        folder = temp / "watched";
        outside = temp / "outside";
        fs::create_directories(folder / "sub");
        fs::create_directories(outside / "od");
        WriteFile(folder / "a.jpg", "abc");
        WriteFile(folder / "sub" / "s.jpg", "abc");
        // The fixed marker file whose size or write time Marker changes when the options report
        // neither names.
        WriteFile(folder / "zz_marker", "");
        WriteFile(outside / "in.jpg", "abc");
        WriteFile(outside / "od" / "o.jpg", "abc");
    }

    void Attach(TDirWatch& watch)
    {
        // Every notice is appended and then rechecks a running WaitFor, so the wait ends as soon
        // as its condition holds instead of at the five-second bound.
        QObject::connect(&watch, &TDirWatch::OnNotify,
                         [this](QObject* sender, int action, const QString& name) {
                             // Each notice must come from the watcher most recently attached.
                             EXPECT_EQ(sender, watcher);
                             notices.push_back({action, name.toStdString()});
                             Recheck();
                         });
        watcher = &watch;
    }

    // Runs the event loop until done() holds, at most 5 seconds.
    bool WaitFor(const std::function<bool()>& done)
    {
        // Returns at once, without spinning the loop, when the condition already holds.
        if (done())
            return true;
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The check captures the local loop by reference; it is cleared once exec returns so that
        // a later Recheck never reaches a loop that is gone.
        check_ = [&] {
            if (done())
                loop.quit();
        };
        bound.start(5000);
        loop.exec();
        check_ = nullptr;
        // Reports the condition itself rather than whether the bound ran out, so a condition met
        // by the very last event still counts.
        return done();
    }

    // Matches a notice of any action with exactly this full path, including notices received
    // before the call, so callers clear the list first where that matters.
    bool WaitForNotice(const std::string& name)
    {
        return WaitFor([&] {
            for (const Notice& n : notices) {
                if (n.Name == name)
                    return true;
            }
            return false;
        });
    }

    // Lets a running WaitFor look again (for conditions no notice announces).
    void Recheck()
    {
        if (check_)
            check_();
    }

    // The absolute path string under the watched folder, in the form the watcher reports names.
    std::string Full(const std::string& rel) const { return (folder / rel).string(); }

    // A change the options let through, whose notice shows that everything before it arrived.
    void Marker(TDirWatchOptions options)
    {
        // The counter is shared by every test in the process, so each marker name is new: the
        // third call, for example, uses zz_marker3.
        static int count = 0;
        const std::string name = "zz_marker" + std::to_string(++count);
        // Chooses by priority: a new file for file names, else a new folder for folder names, else
        // a rewrite of the fixed file for size, else a fresh write time on it.
        if (options.Contains(dw_file_name)) {
            WriteFile(folder / name, "");
        } else if (options.Contains(dw_dir_name)) {
            fs::create_directory(folder / name);
        } else if (options.Contains(dw_file_size)) {
            WriteFile(folder / "zz_marker", name);
            ASSERT_TRUE(WaitForNotice(Full("zz_marker")));
            return;
        } else {
            // The write time grows with the counter, so each call sets a value the file did not
            // have before.
            SetWriteTime(folder / "zz_marker", 1000000 + count);
            ASSERT_TRUE(WaitForNotice(Full("zz_marker")));
            return;
        }
        ASSERT_TRUE(WaitForNotice(Full(name)));
    }

    std::vector<Notice> WithoutMarkers() const
    {
        std::vector<Notice> result;
        // Drops every notice whose path contains "/zz_marker", which covers the fixed file and
        // each numbered file or folder.
        for (const Notice& n : notices) {
            if (n.Name.find("/zz_marker") == std::string::npos)
                result.push_back(n);
        }
        return result;
    }

    // A fresh temporary folder per test; the watched and outside folders live inside it.
    testsupport::TempDir temp;
    fs::path folder;
    fs::path outside;
    std::vector<Notice> notices;
    TDirWatch* watcher = nullptr;

private:
    std::function<void()> check_;
};

TEST_F(DirWatchTest, FileOperationsGiveActionsFilteredByOptions)
{
    const TDirWatchOptions fileNameOnly{dw_file_name};
    const TDirWatchOptions sizeOnly{dw_file_size};
    // Each case names its options, whether sub-folders are watched, an operation on the fixture,
    // and the notices expected in order.
    const struct
    {
        const char* title;
        TDirWatchOptions options;
        bool subTree;
        std::function<void(DirWatchTest&)> operation;
        std::vector<Notice> expected; // names relative to the watched folder
    } cases[] = {
        {"create",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { WriteFile(t.folder / "new.jpg", "x"); },
         {{1, "new.jpg"}, {3, "new.jpg"}}},
        {"create, names only",
         fileNameOnly,
         true,
         [](DirWatchTest& t) { WriteFile(t.folder / "new.jpg", "x"); },
         {{1, "new.jpg"}}},
        {"create, size only",
         sizeOnly,
         true,
         [](DirWatchTest& t) { WriteFile(t.folder / "new.jpg", "x"); },
         {{3, "new.jpg"}}},
        {"delete",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { fs::remove(t.folder / "a.jpg"); },
         {{2, "a.jpg"}}},
        {"several writes, one close",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) {
             // Three writes through one open descriptor and a single close must give a single
             // notice, not one per write.
             const int fd = open((t.folder / "a.jpg").c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             for (int i = 0; i < 3; ++i)
                 ASSERT_EQ(write(fd, "more", 4), 4);
             close(fd);
         },
         {{3, "a.jpg"}}},
        {"write, names only",
         fileNameOnly,
         true,
         [](DirWatchTest& t) { std::ofstream(t.folder / "a.jpg", std::ios::app) << "more"; },
         {}},
        {"mode change",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { ASSERT_EQ(chmod((t.folder / "a.jpg").c_str(), 0600), 0); },
         {{3, "a.jpg"}}},
        {"mode change, names and size only",
         TDirWatchOptions{dw_file_name, dw_file_size},
         true,
         [](DirWatchTest& t) { ASSERT_EQ(chmod((t.folder / "a.jpg").c_str(), 0600), 0); },
         {}},
        {"write time set, write date only",
         TDirWatchOptions{dw_file_write_date},
         true,
         [](DirWatchTest& t) { SetWriteTime(t.folder / "a.jpg", 1234567); },
         {{3, "a.jpg"}}},
        {"rename inside",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { fs::rename(t.folder / "a.jpg", t.folder / "b.jpg"); },
         {{4, "a.jpg"}, {5, "b.jpg"}}},
        {"rename, attributes only",
         TDirWatchOptions{dw_file_attr},
         true,
         [](DirWatchTest& t) { fs::rename(t.folder / "a.jpg", t.folder / "b.jpg"); },
         {}},
        {"move in",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { fs::rename(t.outside / "in.jpg", t.folder / "in.jpg"); },
         {{1, "in.jpg"}}},
        {"move out",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { fs::rename(t.folder / "a.jpg", t.outside / "a.jpg"); },
         {{2, "a.jpg"}}},
        {"sub-folder file",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) { WriteFile(t.folder / "sub" / "t.jpg", "x"); },
         {{1, "sub/t.jpg"}, {3, "sub/t.jpg"}}},
        {"sub-folder file, sub-tree off",
         DefaultDirWatchOptions,
         false,
         [](DirWatchTest& t) { WriteFile(t.folder / "sub" / "t.jpg", "x"); },
         {}},
        {"folder created, folder names only",
         TDirWatchOptions{dw_dir_name},
         true,
         [](DirWatchTest& t) { fs::create_directory(t.folder / "newdir"); },
         {{1, "newdir"}}},
        {"folder created, file names only",
         fileNameOnly,
         true,
         [](DirWatchTest& t) { fs::create_directory(t.folder / "newdir"); },
         {}},
        {"file in a folder created later",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) {
             // Creating a folder with folder-name options must report it, as the earlier case
             // shows that file-name options alone do not.
             fs::create_directory(t.folder / "newdir");
             // Waiting for the folder's notice before writing into it fixes the order the expected
             // list needs.
             ASSERT_TRUE(t.WaitForNotice(t.Full("newdir")));
             WriteFile(t.folder / "newdir" / "n.jpg", "x");
         },
         {{1, "newdir"}, {1, "newdir/n.jpg"}, {3, "newdir/n.jpg"}}},
        {"file in a renamed sub-folder",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) {
             // No wait between the rename and the write: the expected list requires the new file
             // to be reported under the folder's new name.
             fs::rename(t.folder / "sub", t.folder / "sub2");
             WriteFile(t.folder / "sub2" / "u.jpg", "x");
         },
         {{4, "sub"}, {5, "sub2"}, {1, "sub2/u.jpg"}, {3, "sub2/u.jpg"}}},
        {"file in a folder moved in",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) {
             fs::rename(t.outside / "od", t.folder / "od");
             ASSERT_TRUE(t.WaitForNotice(t.Full("od")));
             WriteFile(t.folder / "od" / "x.jpg", "x");
         },
         {{1, "od"}, {1, "od/x.jpg"}, {3, "od/x.jpg"}}},
        {"file in a folder moved out",
         DefaultDirWatchOptions,
         true,
         [](DirWatchTest& t) {
             // After the move out, the write into the moved folder must add nothing; only the
             // folder's removal is expected.
             fs::rename(t.folder / "sub", t.outside / "sub");
             WriteFile(t.outside / "sub" / "gone.jpg", "x");
         },
         {{2, "sub"}}},
    };
    // Each case rebuilds the tree, and its watcher is destroyed at the end of the inner block
    // before the folders are removed, so that removal is reported to no one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        // Clears the previous case's notices so they cannot match this case's waits.
        notices.clear();
        {
            TDirWatch watch;
            Attach(watch);
            // Every setting is applied before enabling, so the worker starts with the case's
            // options and sub-tree choice.
            EXPECT_TRUE(watch.SetOptions(c.options, reason)) << reason.toStdString();
            EXPECT_TRUE(watch.SetWatchSubTree(c.subTree, reason)) << reason.toStdString();
            EXPECT_TRUE(watch.SetDirectory(Q(folder), reason)) << reason.toStdString();
            EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
            // A watcher that did not start ends the whole test, since no later case could be
            // checked either.
            ASSERT_TRUE(watch.Enabled());
            // The worker watches the existing sub-folders before it reads any change.
            Marker(c.options);
            // Drops the first marker's notice and anything before it, leaving only the operation's
            // notices and the second marker's.
            notices.clear();
            c.operation(*this);
            // The second marker proves that every notice of the operation has arrived, which is
            // what lets an empty expected list be checked at all.
            Marker(c.options);
            // Expected names are made absolute with Full, so they compare with the reported paths.
            std::vector<Notice> expected;
            for (const Notice& n : c.expected)
                expected.push_back({n.Action, Full(n.Name)});
            EXPECT_EQ(WithoutMarkers(), expected);
        }
        // The trees are removed only after the watcher is gone, so SetUp can rebuild them for the
        // next case.
        fs::remove_all(folder);
        fs::remove_all(outside);
    }
}

// mkdir -p followed at once by a file: the worker adds the new folders' watches after they were
// filled, and must still report what is in them.
TEST_F(DirWatchTest, NewFoldersFilledBeforeTheirWatchAreReported)
{
    TDirWatch watch;
    Attach(watch);
    EXPECT_TRUE(watch.SetDirectory(Q(folder), reason)) << reason.toStdString();
    EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
    // The first marker shows the watcher is running before the folders are made.
    Marker(DefaultDirWatchOptions);
    // Both folders and the file appear at once, with no wait between them.
    fs::create_directories(folder / "n1" / "n2");
    WriteFile(folder / "n1" / "n2" / "f.jpg", "x");
    EXPECT_TRUE(WaitForNotice(Full("n1")));
    EXPECT_TRUE(WaitForNotice(Full("n1/n2")));
    EXPECT_TRUE(WaitForNotice(Full("n1/n2/f.jpg")));
}

TEST_F(DirWatchTest, OnChangeFiresForEachStateChange)
{
    // A second folder named like the watched one but in other letter case, so it counts as another
    // folder.
    const fs::path other = temp / "Watched"; // differs only in letter case
    fs::create_directory(other);
    TDirWatch watch;
    int changes = 0;
    QObject::connect(&watch, &TDirWatch::OnChange, [&](QObject* sender) {
        EXPECT_EQ(sender, &watch);
        ++changes;
    });
    const struct
    {
        const char* title;
        std::function<bool()> step;
        int changes;
        bool enabled;
    } steps[] = {
        {"folder set", [&] { return watch.SetDirectory(Q(folder), reason); }, 1, false},
        {"enable", [&] { return watch.SetEnabled(true, reason); }, 1, true},
        {"enable again", [&] { return watch.SetEnabled(true, reason); }, 0, true},
        {"same folder", [&] { return watch.SetDirectory(Q(folder), reason); }, 0, true},
        {"same folder with blanks", [&] { return watch.SetDirectory("  " + Q(folder) + " ", reason); }, 0,
         true},
        {"other letter case: stop, start, change", [&] { return watch.SetDirectory(Q(other), reason); }, 3,
         true},
        {"same options", [&] { return watch.SetOptions(DefaultDirWatchOptions, reason); }, 0, true},
        {"other options", [&] { return watch.SetOptions({dw_file_name}, reason); }, 3, true},
        {"sub-tree off", [&] { return watch.SetWatchSubTree(false, reason); }, 3, true},
        {"disable", [&] { return watch.SetEnabled(false, reason); }, 1, false},
        {"sub-tree on while disabled", [&] { return watch.SetWatchSubTree(true, reason); }, 1, false},
        {"folder while disabled", [&] { return watch.SetDirectory(Q(folder), reason); }, 1, false},
    };
    // The count is reset before each step, so it holds only that step's signals.
    for (const auto& s : steps) {
        changes = 0;
        EXPECT_TRUE(s.step()) << s.title << ": " << reason.toStdString();
        EXPECT_EQ(changes, s.changes) << s.title;
        EXPECT_EQ(watch.Enabled(), s.enabled) << s.title;
    }
    // The last step returned to the first folder, and the stored path matches it exactly.
    EXPECT_EQ(watch.GetDirectory(), Q(folder));
}

TEST_F(DirWatchTest, FolderThatCannotBeOpenedGivesTheCallerTheErrorCode)
{
    const struct
    {
        fs::path path;
        int code;
    } cases[] = {
        {temp / "missing", ENOENT},
        {folder / "a.jpg", ENOTDIR},
    };
    // Cases: a missing path must fail with ENOENT, and a plain file with ENOTDIR.
    for (const auto& c : cases) {
        TDirWatch watch;
        // Setting a folder does not open it, so even a missing path is accepted; the error comes
        // only from enabling.
        ASSERT_TRUE(watch.SetDirectory(Q(c.path), reason));
        int changes = 0;
        QObject::connect(&watch, &TDirWatch::OnChange, [&] { ++changes; });
        EXPECT_FALSE(watch.SetEnabled(true, reason)) << c.path;
        // The message quotes the path as given and ends with the numeric errno value, after a CR
        // LF line break.
        EXPECT_EQ(
            reason,
            QStringLiteral("Could not open directory \"%1\"\r\nError code: %2").arg(Q(c.path)).arg(c.code));
        EXPECT_FALSE(watch.Enabled());
        // A failed start raises no OnChange.
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(DirWatchTest, WatcherWithoutFolderIsNotEnabled)
{
    TDirWatch watch;
    int changes = 0;
    QObject::connect(&watch, &TDirWatch::OnChange, [&] { ++changes; });
    // A new watcher's folder reads "./".
    EXPECT_EQ(watch.GetDirectory(), "./");
    // A folder of blanks only is accepted, and enabling then succeeds without starting the watcher
    // or raising a change.
    EXPECT_TRUE(watch.SetDirectory("   ", reason)) << reason.toStdString();
    EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
    EXPECT_FALSE(watch.Enabled());
    EXPECT_EQ(changes, 0);
}

// Names must lead back to the file: the current folder by its real path, never "/name" or "./name".
TEST_F(DirWatchTest, CurrentFolderIsReportedByItsRealPath)
{
    // A symbolic link to the watched folder, so that the current folder's path through the link
    // differs from its canonical path.
    const fs::path link = temp / "link";
    fs::create_directory_symlink(folder, link);
    // Restores the process's current folder when the test ends, however it ends.
    struct RestoreCurrentFolder
    {
        fs::path saved = fs::current_path();
        ~RestoreCurrentFolder() { fs::current_path(saved); }
    } restore;
    fs::current_path(link);
    // Runs once for an empty folder name and once for ".".
    for (const char* directory : {"", "."}) {
        SCOPED_TRACE(directory);
        notices.clear();
        TDirWatch watch;
        Attach(watch);
        // Another folder is set first, so that setting the current folder is a real change.
        EXPECT_TRUE(watch.SetDirectory(Q(temp.path()), reason)) << reason.toStdString();
        EXPECT_TRUE(watch.SetDirectory(directory, reason)) << reason.toStdString();
        // GetDirectory keeps "." as given and reads "./" for an empty name.
        EXPECT_EQ(watch.GetDirectory(), *directory ? "." : "./");
        EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
        ASSERT_TRUE(watch.Enabled());
        const std::string name = std::string("c") + (*directory ? "dot" : "empty") + ".jpg";
        WriteFile(folder / name, "x");
        // The reported path must be the canonical one, with the link resolved.
        EXPECT_TRUE(WaitForNotice((fs::canonical(folder) / name).string()));
    }
}

TEST_F(DirWatchTest, NothingIsNotifiedAfterDisabling)
{
    TDirWatch watch;
    Attach(watch);
    EXPECT_TRUE(watch.SetDirectory(Q(folder), reason)) << reason.toStdString();
    EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
    // Disables from inside the event filter, while the first change is queued but not yet
    // delivered.
    BeforeFirstNotice disableFirst(watch, [&] {
        EXPECT_TRUE(watch.SetEnabled(false, reason)) << reason.toStdString();
        // Lets the surrounding WaitFor see that the action has fired.
        Recheck();
    });
    // Five files give several changes that can be queued together.
    for (int i = 0; i < 5; ++i)
        WriteFile(folder / ("f" + std::to_string(i)), "x");
    ASSERT_TRUE(WaitFor([&] { return disableFirst.Fired(); }));
    // Delivers anything still posted, so a notice queued before disabling would show up in the
    // list checked next.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notices, std::vector<Notice>{});
}

// A change queued before the folder changed must not be reported as a change of the new folder.
TEST_F(DirWatchTest, ChangesOfAnEarlierFolderAreDropped)
{
    const fs::path second = temp / "second";
    fs::create_directory(second);
    TDirWatch watch;
    Attach(watch);
    EXPECT_TRUE(watch.SetDirectory(Q(folder), reason)) << reason.toStdString();
    EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
    // Switches to the second folder while a change of the first is still queued.
    BeforeFirstNotice switchFolder(watch, [&] {
        EXPECT_TRUE(watch.SetDirectory(Q(second), reason)) << reason.toStdString();
        Recheck();
    });
    WriteFile(folder / "first.jpg", "x");
    ASSERT_TRUE(WaitFor([&] { return switchFolder.Fired(); }));
    // Written only after the switch, so its notice belongs to the second folder.
    WriteFile(second / "second.jpg", "x");
    ASSERT_TRUE(WaitForNotice((second / "second.jpg").string()));
    // Every notice received, including any from the first file, must name the second folder's
    // file.
    for (const Notice& n : notices)
        EXPECT_EQ(n.Name, (second / "second.jpg").string());
}

TEST_F(DirWatchTest, StoppingIsImmediate)
{
    // With the fixture's sub folder this gives 41 folders below the watched one, 20 of them with a
    // sub-folder each.
    for (int i = 0; i < 20; ++i)
        fs::create_directories(folder / ("d" + std::to_string(i)) / "x");
    TDirWatch watch;
    EXPECT_TRUE(watch.SetDirectory(Q(folder), reason)) << reason.toStdString();
    qint64 slowest = 0;
    // Disabling follows enabling with nothing between, five times; only the slowest stop is
    // checked.
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(watch.SetEnabled(true, reason)) << reason.toStdString();
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(watch.SetEnabled(false, reason)) << reason.toStdString();
        slowest = std::max(slowest, timer.elapsed());
    }
    // Stores the slowest stop in the test's XML output.
    RecordProperty("slowest_stop_ms", int(slowest));
    EXPECT_LT(slowest, 150);
}

// The owner destroying its watcher may itself be half destroyed: no handler runs from here.
TEST_F(DirWatchTest, DestroyingAnEnabledWatcherCallsNoHandler)
{
    auto watch = std::make_unique<TDirWatch>();
    EXPECT_TRUE(watch->SetDirectory(Q(folder), reason)) << reason.toStdString();
    EXPECT_TRUE(watch->SetEnabled(true, reason)) << reason.toStdString();
    bool called = false;
    // Connected after enabling, so any OnChange raised during destruction would set the flag.
    QObject::connect(watch.get(), &TDirWatch::OnChange, [&] { called = true; });
    // Destroys the watcher while it is still enabled.
    watch.reset();
    EXPECT_FALSE(called);
}

// The kernel drops changes when its queue is full; the layer says so with one nameless record.
TEST(DirNotify, QueueOverflowGivesOneRescanRecord)
{
    int maxQueued = 0;
    // The kernel's limit of queued inotify events for each instance.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> maxQueued;
    // Skips when the limit cannot be read or is so large that the loop below would take too long.
    if (maxQueued <= 0 || maxQueued > 200000)
        GTEST_SKIP() << "queue limit " << maxQueued;
    testsupport::TempDir temp;
    WriteFile(temp / "a", "");
    WriteFile(temp / "b", "");
    platform::TDirNotify notify;
    int error = 0;
    // Watches only this folder, for attribute changes, which is what the write-time changes below
    // produce.
    ASSERT_TRUE(notify.Open(temp.path().string(), false, platform::FILE_NOTIFY_CHANGE_ATTRIBUTES, error));
    // Alternating files: the kernel folds only identical neighbouring events.
    for (int i = 0; i < 2 * maxQueued; ++i)
        SetWriteTime(temp / (i % 2 ? "a" : "b"), 1000 + i);

    // Bounds the test should the rescan record never come.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // Waits up to ten seconds for done; if it never comes, Stop makes Wait return something other
    // than Changes and so ends the reading loop.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            notify.Stop();
    });
    size_t rescans = 0, total = 0;
    std::vector<platform::TDirChange> changes;
    // Reads batches until a rescan record appears or Wait stops returning changes.
    while (rescans == 0 && notify.Wait(changes) == platform::TDirNotify::TWaitResult::Changes) {
        for (const auto& c : changes)
            rescans += c.Name.empty() && c.Action == platform::FILE_ACTION_MODIFIED;
        total += changes.size();
    }
    {
        // done is set under the mutex so the watchdog's predicate sees it, and notify_one wakes it
        // before its ten seconds run out.
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_EQ(rescans, 1u);
    // Every queued change came through, then the one rescan record.
    EXPECT_EQ(total, size_t(maxQueued) + 1);
}

} // namespace

// The watched folder going itself is said once, as the last record: what the kernel still reports
// of a folder renamed away happens elsewhere, and a folder made again under the name is another one.
TEST(DirNotify, WatchedFolderGoneGivesOneLastGoneRecord)
{
    // Each case ends the watched folder in its own way and then makes changes that must not be
    // reported after it.
    struct Case
    {
        const char* Name;
        std::function<void(const fs::path& folder, const fs::path& away)> Go;
    };
    const Case cases[] = {
        {"removed",
         [](const fs::path& folder, const fs::path&) {
             // Removed and made again with a file in it.
             fs::remove_all(folder);
             fs::create_directory(folder);
             WriteFile(folder / "new.jpg", "x");
         }},
        {"renamed away and made again",
         [](const fs::path& folder, const fs::path& away) {
             // Renamed away, written to under its new name, and then made again under the old
             // name.
             fs::rename(folder, away);
             WriteFile(away / "later.jpg", "x");
             fs::create_directory(folder);
             WriteFile(folder / "new.jpg", "x");
         }},
        {"replaced by a file",
         [](const fs::path& folder, const fs::path&) {
             // Removed and replaced by a plain file of the same name.
             fs::remove_all(folder);
             WriteFile(folder, "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir temp;
        const fs::path folder = temp / "shown";
        fs::create_directories(folder / "sub");
        WriteFile(folder / "a.jpg", "abc");
        // Each case runs twice, without and then with sub-folders, on the same folder name.
        for (const bool subTree : {false, true}) {
            SCOPED_TRACE(subTree ? "with sub-folders" : "alone");
            // A previous run of the last case leaves a file under the name; it is replaced by the
            // folder with its sub-folder again.
            if (!fs::is_directory(folder)) {
                fs::remove(folder);
                fs::create_directories(folder / "sub");
            }
            // Drops the folder a previous run renamed away, so the rename can happen again.
            fs::remove_all(temp / "away");
            platform::TDirNotify notify;
            int error = 0;
            // Uses the filter a default watcher would pass to this layer.
            ASSERT_TRUE(notify.Open(folder.string(), subTree, TDirWatch().NotifyFilter(), error)) << error;
            // Called in both runs, before any change is made.
            notify.WatchSubFolders();
            c.Go(folder, temp / "away");
            // Every change is queued before the wait: one wait reads them all. The watchdog bounds
            // the test should the record never come.
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            std::thread watchdog([&] {
                std::unique_lock lock(mutex);
                if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
                    notify.Stop();
            });
            std::vector<platform::TDirChange> changes;
            // A single wait, which must return every change queued by the case.
            const auto result = notify.Wait(changes);
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            cv.notify_one();
            watchdog.join();
            ASSERT_EQ(result, platform::TDirNotify::TWaitResult::Changes);
            ASSERT_FALSE(changes.empty());
            // The gone record: a removal with an empty name.
            const platform::TDirChange gone{platform::FILE_ACTION_REMOVED, std::string()};
            // It must be the last record of the batch and appear exactly once.
            EXPECT_EQ(changes.back(), gone);
            EXPECT_EQ(std::count(changes.begin(), changes.end(), gone), 1);
        }
    }
}
