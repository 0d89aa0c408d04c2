// A helper program run on one open file: it gets that file as descriptor 3 and no other descriptor
// of ours, its own temporary folder (removed when it ends), and is killed at its deadline.
#include "platform/ChildProcess.h"

#include "TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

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

} // namespace
