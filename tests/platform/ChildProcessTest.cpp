// A helper program run on one open file: it gets that file as descriptor 3 and no other descriptor
// of ours, its own temporary folder (removed when it ends), and is killed at its deadline.
#include "platform/ChildProcess.h"

#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string ReadAll(platform::TChildProcess& child)
{
    std::string out, reason;
    char c;
    while (child.Read(&c, 1, reason))
        out += c;
    return out;
}

TEST(ChildProcess, GetsTheFileAndItsOwnFolderOnly)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "picture.pcx", {'P', 'C', 'X'});
    // A descriptor of ours without close-on-exec, as another thread might leave one.
    const int stray = ::open((dir / "picture.pcx").c_str(), O_RDONLY);
    ASSERT_GE(::dup2(stray, 20), 0);
    platform::TChildStart start;
    start.Program = "/bin/sh";
    start.Arguments = {
        "-c", "read -r line <&3; echo \"$line\"; [ -e /proc/$$/fd/20 ] && echo leaked || echo closed; "
              "echo \"$MAGICK_TEMPORARY_PATH\"; pwd"};
    start.InputPath = (dir / "picture.pcx").string();
    start.TemporaryVariables = {"MAGICK_TEMPORARY_PATH"};
    std::string reason;
    auto child = platform::TChildProcess::Start(start, reason);
    ASSERT_TRUE(child) << reason;
    const std::string folder = child->TemporaryFolder();
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(*child), "PCX\nclosed\n" + folder + "\n" + folder + "\n");
    const platform::TChildEnd end = child->Finish();
    EXPECT_TRUE(end.Exited);
    EXPECT_EQ(end.Code, 0);
    EXPECT_FALSE(fs::exists(folder));
    ::close(20);
    ::close(stray);
}

TEST(ChildProcess, KilledAtItsDeadlineWithItsFolderRemoved)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "picture.pcx", {'P'});
    platform::TChildStart start;
    start.Program = "/bin/sh";
    start.Arguments = {"-c", "echo x > left-behind; exec sleep 60"};
    start.InputPath = (dir / "picture.pcx").string();
    start.Deadline = std::chrono::milliseconds(300);
    std::string reason;
    auto child = platform::TChildProcess::Start(start, reason);
    ASSERT_TRUE(child) << reason;
    const std::string folder = child->TemporaryFolder();
    char c;
    EXPECT_FALSE(child->Read(&c, 1, reason));
    EXPECT_NE(reason.find("time limit"), std::string::npos) << reason;
    const platform::TChildEnd end = child->Finish();
    EXPECT_TRUE(end.TimedOut);
    EXPECT_FALSE(end.Exited);
    EXPECT_EQ(end.Code, SIGKILL);
    EXPECT_FALSE(fs::exists(folder));
}

TEST(ChildProcess, OnlyARegularFileIsGiven)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.pcx").c_str(), 0600), 0);
    for (const fs::path& input : {dir / "missing.pcx", dir.path(), dir / "pipe.pcx"}) {
        SCOPED_TRACE(input.string());
        platform::TChildStart start;
        start.Program = "/bin/true";
        start.InputPath = input.string();
        std::string reason;
        EXPECT_FALSE(platform::TChildProcess::Start(start, reason));
        EXPECT_NE(reason.find(input.string()), std::string::npos) << reason;
    }
}

// Points TMPDIR, where children's folders are made, at a folder for one scope.
class TScopedTmpdir
{
public:
    explicit TScopedTmpdir(const fs::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TScopedTmpdir() { old_ ? ::setenv("TMPDIR", old_->c_str(), 1) : ::unsetenv("TMPDIR"); }

private:
    std::optional<std::string> old_;
};

// The children's folders in dir.
int ChildFolders(const fs::path& dir)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        count += entry.path().filename().string().starts_with("quillon-decoder-") ? 1 : 0;
    return count;
}

constexpr int HostChildren = 3;

// A program ended with decodes running (SIGKILL, or SIGTERM as a logout sends, or SIGINT) leaves
// no child folder once it has started again; SIGTERM and SIGINT leave none even before.
TEST(ChildProcess, ChildFoldersOutliveNoEndOfTheProgram)
{
    const struct
    {
        const char* Name;
        int Signal;
        int FoldersLeft; // right after the end, before the next start
    } rows[] = {
        {"SIGKILL", SIGKILL, HostChildren},
        {"SIGTERM", SIGTERM, 0},
        {"SIGINT", SIGINT, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        testsupport::TempDir tmp;
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "qm_child_host").string();
        std::string children = std::to_string(HostChildren);
        std::string descriptor = std::to_string(report[1]);
        char* argv[] = {program.data(), children.data(), descriptor.data(), nullptr};
        // The host's environment is this one's with its temporary folder.
        pid_t host = -1;
        int spawned = -1;
        {
            const TScopedTmpdir inTmp(tmp.path());
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addclose(&actions, report[0]);
            spawned = ::posix_spawn(&host, program.c_str(), &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
        }
        ASSERT_EQ(spawned, 0);
        ::close(report[1]);
        char said[8] = {};
        ssize_t got = 0;
        while (got < 7) {
            const ssize_t n = ::read(report[0], said + got, size_t(7 - got));
            if (n <= 0)
                break;
            got += n;
        }
        ::close(report[0]);
        EXPECT_STREQ(said, "running");
        EXPECT_EQ(ChildFolders(tmp.path()), HostChildren);
        ::kill(host, row.Signal);
        int status = 0;
        ASSERT_EQ(::waitpid(host, &status, 0), host);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ChildFolders(tmp.path()), row.FoldersLeft);
        // The next start.
        {
            const TScopedTmpdir inTmp(tmp.path());
            platform::RemoveLeftoverChildFolders();
        }
        EXPECT_EQ(ChildFolders(tmp.path()), 0);
    }
}

// A start removes only folders that carry our mark and name a program that is gone; a live
// program's folder, a folder without the mark or with a mark not ours stays.
TEST(ChildProcess, AStartRemovesOnlyTheFoldersOfProgramsGone)
{
    testsupport::TempDir tmp;
    std::optional<TScopedTmpdir> inTmp(tmp.path());
    testsupport::WriteFileBytes(tmp / "picture.pcx", {'P'});
    platform::TChildStart start;
    start.Program = "/bin/cat";
    start.InputPath = (tmp / "picture.pcx").string();
    std::string reason;
    auto live = platform::TChildProcess::Start(start, reason);
    ASSERT_TRUE(live) << reason;
    const auto markBytes = testsupport::ReadFileBytes(fs::path(live->TemporaryFolder()) / ".quillon-owner");
    const std::string mark(markBytes.begin(), markBytes.end());
    ASSERT_NE(mark.find("\npid "), std::string::npos) << mark;
    // The same mark with the number of a process that has ended; with a live process's number but
    // another start; nothing; a mark not ours.
    const std::string pidLine = "\npid " + std::to_string(::getpid()) + "\n";
    const auto withPid = [&](const std::string& line) {
        std::string text = mark;
        text.replace(text.find(pidLine), pidLine.size(), line);
        return text;
    };
    std::string otherStart = mark;
    otherStart.insert(otherStart.size() - 1, "1");
    const struct
    {
        const char* Folder;
        std::optional<std::string> Mark;
        bool Removed;
    } rows[] = {
        {"quillon-decoder-gone", withPid("\npid " + std::to_string(testsupport::EndedProcess()) + "\n"),
         true},
        {"quillon-decoder-restarted", otherStart, true},
        {"quillon-decoder-unmarked", std::nullopt, false},
        {"quillon-decoder-foreign", std::string("pid 1\n"), false},
    };
    for (const auto& row : rows) {
        fs::create_directory(tmp / row.Folder);
        testsupport::WriteFileBytes(tmp / row.Folder / "magick-cache", {'x'});
        if (row.Mark)
            std::ofstream(tmp / row.Folder / ".quillon-owner") << *row.Mark;
    }
    platform::RemoveLeftoverChildFolders();
    inTmp.reset();
    for (const auto& row : rows)
        EXPECT_EQ(fs::exists(tmp / row.Folder), !row.Removed) << row.Folder;
    EXPECT_TRUE(fs::exists(live->TemporaryFolder()));
    live->Finish();
}

} // namespace
