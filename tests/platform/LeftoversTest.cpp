// What a killed write or transfer leaves beside its target, and what a later listing may remove:
// only a file it proves ours, never another program's file or a folder.
#include "platform/Leftovers.h"

#include "TestSupport.h"
#include "WriteFaults.h"
#include "platform/FileOps.h"
#include "platform/SafeWrite.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

using TBytes = std::vector<uint8_t>;

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A process number no process can have: one above the largest the system hands out.
long BeyondLargestProcess()
{
    long largest = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> largest;
    return largest + 1;
}

// A name of the marked shape whose tag no key of ours made.
std::string Forged(const std::string& target, std::string_view suffix)
{
    std::string name = platform::LeftoverName(target, suffix);
    const size_t tag = name.size() - suffix.size() - 1;
    name[tag] = name[tag] == '0' ? '1' : '0';
    return name;
}

enum class TKind
{
    File,
    Folder,
    Link,
};

} // namespace

// Other programs' hidden files and folders with numbers in their names, whether or not a process of
// that number runs, and names of our shape that our key did not make, stay; so do marked items that
// are folders or links, lack their target, or are held by a writer that runs. What goes is a file of
// ours, marked, beside its target, made before the listing program started and held by nobody.
TEST(Leftovers, AListingRemovesOnlyWhatItProvesOurs)
{
    testsupport::TempDir dir;
    for (const char* target : {"x", "notes", "video.mp4", "draft.txt", "photo.jpg", "p\xff.jpg"})
        WriteFileBytes(dir / target, {'t'});
    const std::string ended = std::to_string(testsupport::EndedProcess());
    const std::string held = platform::LeftoverName("photo.jpg", platform::TemporarySuffix);
    const struct
    {
        std::string Name;
        TKind Kind;
        bool Removed;
    } rows[] = {
        {".x.99999.3.part", TKind::Folder, false},
        {".notes.20240501.1.part", TKind::File, false},
        {".draft.txt.99998.1.2.tmp", TKind::File, false},
        {".video.mp4." + std::to_string(BeyondLargestProcess()) + ".0.part", TKind::File, false},
        {".photo.jpg." + ended + ".95.0.tmp", TKind::File, false},
        {".photo.jpg." + ended + ".0.part", TKind::File, false},
        {Forged("photo.jpg", platform::TemporarySuffix), TKind::File, false},
        {Forged("video.mp4", platform::PartSuffix), TKind::File, false},
        {platform::LeftoverName("gone.jpg", platform::TemporarySuffix), TKind::File, false},
        {platform::LeftoverName("photo.jpg", platform::PartSuffix), TKind::Folder, false},
        {platform::LeftoverName("photo.jpg", platform::TemporarySuffix), TKind::Link, false},
        {held, TKind::File, false},
        {platform::LeftoverName("photo.jpg", platform::TemporarySuffix), TKind::File, true},
        {platform::LeftoverName("video.mp4", platform::PartSuffix), TKind::File, true},
        {platform::LeftoverName("p\xff.jpg", platform::TemporarySuffix), TKind::File, true},
    };
    // A second early: the file system's clock may run a tick behind the one a program reads.
    timespec started = testsupport::Now();
    started.tv_sec -= 1;
    for (const auto& row : rows) {
        const fs::path path = dir / row.Name;
        if (row.Kind == TKind::Folder) {
            fs::create_directories(path / "inner");
            WriteFileBytes(path / "a.jpg", {'a'});
            WriteFileBytes(path / "inner" / "b.jpg", {'b'});
        } else if (row.Kind == TKind::Link) {
            fs::create_symlink(dir / "photo.jpg", path);
        } else {
            WriteFileBytes(path, {'p'});
        }
    }
    // A writer that runs holds its file locked.
    const int writer = open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    const std::set<std::string> everything = Names(dir.path());

    // As this program sees them: made since it started, so possibly its own writes under way.
    for (const std::string& name : everything)
        EXPECT_FALSE(platform::RemoveLeftover(dir.path().string(), name, started)) << name;
    EXPECT_EQ(Names(dir.path()), everything);

    // As a program started later sees them.
    const timespec later = testsupport::Now();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(platform::RemoveLeftover(dir.path().string(), row.Name, later), row.Removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / row.Name)), !row.Removed);
        if (row.Kind == TKind::Folder) {
            EXPECT_EQ(ReadFileBytes(dir / row.Name / "a.jpg"), TBytes{'a'});
            EXPECT_EQ(ReadFileBytes(dir / row.Name / "inner" / "b.jpg"), TBytes{'b'});
        }
    }
    EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), TBytes{'t'});

    // Its writer gone, the held one goes too.
    close(writer);
    EXPECT_TRUE(platform::RemoveLeftover(dir.path().string(), held, later));
}

namespace {

// Runs work in a child process that is killed at the step kill chooses; true when it was.
bool KilledDuring(const std::function<void()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Kills the process once the tree copy reaches step.
class TKillAtTreeStep : public platform::TTreeSteps
{
public:
    explicit TKillAtTreeStep(platform::TTreeStep step) : step_(step) {}
    void Reached(platform::TTreeStep step, const std::string&) override
    {
        if (step == step_)
            raise(SIGKILL);
    }

private:
    platform::TTreeStep step_;
};

} // namespace

// A write that replaces a photo, and a transfer's copy that takes a photo's place, killed at every
// step: the photo holds the old bytes or the new, whole, and whatever else is left in the folder is
// a marked leftover, removed by the next program that lists it.
TEST(Leftovers, AKilledReplaceLeavesNothingUnmarked)
{
    using platform::TWriteStep;
    const TBytes original(300000, 'o'), replaced(200000, 'n');
    const auto replaceContents = [&](const fs::path& photo, TWriteStep step, bool unnamed, bool exchange) {
        return [&, photo, step, unnamed, exchange] {
            testsupport::SetUnnamedTemporaryAllowed(unnamed);
            testsupport::SetExchangeAllowed(exchange);
            testsupport::SetWriteStepHook([step](TWriteStep reached) {
                if (reached == step)
                    raise(SIGKILL);
            });
            platform::ReplaceFileContents(photo.string(), replaced);
        };
    };
    // The transfer's way: a copy under a marked name beside the photo, then renamed over it.
    const auto replaceByCopy = [&](const fs::path& photo, const fs::path& source, bool killBeforeRename) {
        return [&, photo, source, killBeforeRename] {
            const std::string part = platform::LeftoverPathFor(photo.string(), platform::PartSuffix);
            platform::TCopyRecord copied;
            TKillAtTreeStep kill(platform::TTreeStep::FileCopied);
            platform::CopyTree(source.string(), part, copied, nullptr, killBeforeRename ? &kill : nullptr);
            platform::ReplaceWith(part, photo.string());
            raise(SIGKILL);
        };
    };
    for (const TWriteStep step : {TWriteStep::Created, TWriteStep::Flushed, TWriteStep::Named,
                                  TWriteStep::Looked, TWriteStep::Exchanged, TWriteStep::Renamed}) {
        // Where the file system cannot exchange, the new file is renamed over the old.
        for (const auto& [unnamed, exchange] : {std::pair{true, true}, {false, true}, {true, false}}) {
            if (step == TWriteStep::Exchanged && !exchange)
                continue;
            SCOPED_TRACE(testing::Message() << "write step " << int(step) << (unnamed ? " unnamed" : " named")
                                            << (exchange ? " exchanged" : " renamed"));
            testsupport::TempDir dir;
            const fs::path photo = dir / "photo.jpg";
            WriteFileBytes(photo, original);
            EXPECT_TRUE(KilledDuring(replaceContents(photo, step, unnamed, exchange)));
            const TBytes now = ReadFileBytes(photo);
            EXPECT_TRUE(now == original || now == replaced) << now.size() << " bytes";
            for (const std::string& name : Names(dir.path())) {
                if (name != "photo.jpg") {
                    EXPECT_TRUE(platform::RemoveLeftover(dir.path().string(), name, testsupport::Now()))
                        << name;
                }
            }
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"photo.jpg"});
        }
    }
    for (const bool beforeRename : {true, false}) {
        SCOPED_TRACE(beforeRename ? "copy killed before its rename" : "copy killed after its rename");
        testsupport::TempDir dir;
        fs::create_directory(dir / "target");
        const fs::path photo = dir / "target" / "photo.jpg", source = dir / "source.jpg";
        WriteFileBytes(photo, original);
        WriteFileBytes(source, replaced);
        EXPECT_TRUE(KilledDuring(replaceByCopy(photo, source, beforeRename)));
        EXPECT_EQ(ReadFileBytes(photo), beforeRename ? original : replaced);
        EXPECT_EQ(ReadFileBytes(source), replaced);
        for (const std::string& name : Names(dir / "target")) {
            if (name != "photo.jpg") {
                EXPECT_TRUE(platform::RemoveLeftover((dir / "target").string(), name, testsupport::Now()))
                    << name;
            }
        }
        EXPECT_EQ(Names(dir / "target"), std::set<std::string>{"photo.jpg"});
    }
}
