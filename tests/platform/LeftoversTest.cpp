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
#include <optional>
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
// are folders or links, temporaries that lack their target, or items held by a writer that runs. What
// goes is a file of ours, marked, a temporary beside its target or a transfer's part with or without
// its target, made before the listing program started and held by nobody.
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
        {platform::LeftoverName("gone.jpg", platform::PartSuffix), TKind::File, true},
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

// A copy's steps as the tests see them: reached, when given, is told of each; unnamed says whether
// the disk is taken to make unnamed files (false: as on FAT or exFAT).
class TCopySteps : public platform::TTreeSteps
{
public:
    explicit TCopySteps(bool unnamed, std::function<void(platform::TTreeStep)> reached = {})
        : unnamed_(unnamed), reached_(std::move(reached))
    {
    }
    void Reached(platform::TTreeStep step, const std::string&) override
    {
        if (reached_)
            reached_(step);
    }
    bool UnnamedFiles() const override { return unnamed_; }

private:
    bool unnamed_;
    std::function<void(platform::TTreeStep)> reached_;
};

// Steps that kill the process at step.
TCopySteps KillAt(platform::TTreeStep step, bool unnamed)
{
    return TCopySteps(unnamed, [step](platform::TTreeStep reached) {
        if (reached == step)
            raise(SIGKILL);
    });
}

// What another program's listing of folder removes, run in a child process while the caller goes
// on holding what it holds: the number of names it took for leftovers.
int ListedAway(const fs::path& folder)
{
    const pid_t child = fork();
    if (child == 0) {
        int removed = 0;
        for (const std::string& name : Names(folder))
            removed += platform::RemoveLeftover(folder.string(), name, testsupport::Now());
        _exit(removed);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A photo larger than a piece of a copy, so that a copy can be killed half-way.
TBytes BigPhoto()
{
    TBytes bytes((9 << 20) + 12345);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 131 >> 7);
    return bytes;
}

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
    // The transfer's way: a copy under a marked name beside the photo, then renamed over it; killed
    // at step, or after the rename.
    const auto replaceByCopy = [&](const fs::path& photo, const fs::path& source,
                                   std::optional<platform::TTreeStep> step, bool unnamed) {
        return [&, photo, source, step, unnamed] {
            TCopySteps steps = step ? KillAt(*step, unnamed) : TCopySteps(unnamed);
            platform::TReplacingCopy replacement(photo.string(), &steps);
            platform::TCopyRecord copied;
            replacement.Copy(source.string(), copied);
            replacement.Replace();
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
    using platform::TTreeStep;
    for (const std::optional<TTreeStep> step :
         {std::optional(TTreeStep::FileStarted), std::optional(TTreeStep::FileBytes),
          std::optional(TTreeStep::FileFlushed), std::optional(TTreeStep::FileCopied),
          std::optional<TTreeStep>()}) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "copy killed "
                         << (step ? "at step " + std::to_string(int(*step)) : "after its rename")
                         << (unnamed ? " unnamed" : " named"));
            testsupport::TempDir dir;
            fs::create_directory(dir / "target");
            const fs::path photo = dir / "target" / "photo.jpg", source = dir / "source.jpg";
            WriteFileBytes(photo, original);
            WriteFileBytes(source, replaced);
            EXPECT_TRUE(KilledDuring(replaceByCopy(photo, source, step, unnamed)));
            EXPECT_EQ(ReadFileBytes(photo), step ? original : replaced);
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
}

// A copy or a move of a photo onto a disk without unnamed files (a memory card: FAT, exFAT), and onto
// one with them, killed at every step: the photo's name at the target holds the whole photo or
// nothing, whatever else is there is a marked part that the next listing removes, and the source is
// whole until the copy has its name.
TEST(Leftovers, ACopyOntoACardKilledAtEveryStepLeavesNoHalfPhoto)
{
    using platform::TTreeStep;
    const TBytes photo = BigPhoto();
    for (const bool move : {false, true}) {
        for (const bool unnamed : {false, true}) {
            for (const TTreeStep step : {TTreeStep::FileStarted, TTreeStep::FileBytes, TTreeStep::FileFlushed,
                                         TTreeStep::FileCopied, TTreeStep::Removed}) {
                if (step == TTreeStep::Removed && !move)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << (move ? "move" : "copy") << (unnamed ? " unnamed" : " named")
                             << " killed at step " << int(step));
                testsupport::TempDir dir;
                fs::create_directory(dir / "card");
                const fs::path source = dir / "photo.jpg", target = dir / "card" / "photo.jpg";
                WriteFileBytes(source, photo);
                EXPECT_TRUE(KilledDuring([&] {
                    TCopySteps steps = KillAt(step, unnamed);
                    platform::TCopyRecord copied;
                    if (move)
                        platform::MoveByCopy(source.string(), target.string(), nullptr, &steps);
                    else
                        platform::CopyTree(source.string(), target.string(), copied, nullptr, &steps);
                }));
                const bool named = step == TTreeStep::FileCopied || step == TTreeStep::Removed;
                EXPECT_EQ(fs::exists(target), named);
                if (named) {
                    EXPECT_EQ(ReadFileBytes(target), photo);
                }
                if (step == TTreeStep::Removed) {
                    EXPECT_FALSE(fs::exists(source));
                } else {
                    EXPECT_EQ(ReadFileBytes(source), photo);
                }
                std::set<std::string> parts = Names(dir / "card");
                parts.erase("photo.jpg");
                // Only a disk without unnamed files shows the copy before it is whole, and then
                // under a marked name; half of it, when killed between two pieces.
                EXPECT_EQ(parts.size(), size_t(!unnamed && !named));
                for (const std::string& name : parts) {
                    if (step == TTreeStep::FileBytes) {
                        const auto size = fs::file_size(dir / "card" / name);
                        EXPECT_TRUE(size > 0 && size < photo.size()) << size;
                    }
                    EXPECT_TRUE(platform::RemoveLeftover((dir / "card").string(), name, testsupport::Now()))
                        << name;
                }
                EXPECT_EQ(Names(dir / "card"),
                          named ? std::set<std::string>{"photo.jpg"} : std::set<std::string>{});
            }
        }
    }
}

// Another program that lists the folder while a copy is under way (a second window) leaves the
// copy's marked part alone, as the copy holds it: on a disk without unnamed files at each step of a
// copy to a free name, and on any disk between a replacing copy and its rename.
TEST(Leftovers, ALiveCopysPartSurvivesAnotherProgramsListing)
{
    using platform::TTreeStep;
    const TBytes photo = BigPhoto(), old = {'o', 'l', 'd'};
    for (const TTreeStep step : {TTreeStep::FileStarted, TTreeStep::FileBytes, TTreeStep::FileFlushed}) {
        SCOPED_TRACE(testing::Message() << "listed at step " << int(step));
        testsupport::TempDir dir;
        fs::create_directory(dir / "card");
        const fs::path source = dir / "photo.jpg", target = dir / "card" / "photo.jpg";
        WriteFileBytes(source, photo);
        std::vector<std::pair<size_t, int>> listings; // names seen, names removed
        TCopySteps steps(false, [&](TTreeStep reached) {
            if (reached == step)
                listings.emplace_back(Names(dir / "card").size(), ListedAway(dir / "card"));
        });
        platform::TCopyRecord copied;
        std::string error;
        EXPECT_TRUE(platform::CopyTree(source.string(), target.string(), copied, &error, &steps)) << error;
        ASSERT_FALSE(listings.empty());
        for (const auto& [seen, removed] : listings) {
            EXPECT_EQ(seen, 1u);
            EXPECT_EQ(removed, 0);
        }
        EXPECT_EQ(ReadFileBytes(target), photo);
        EXPECT_EQ(Names(dir / "card"), std::set<std::string>{"photo.jpg"});
    }
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "a replacing copy, unnamed at first"
                             : "a replacing copy, named from the start");
        testsupport::TempDir dir;
        fs::create_directory(dir / "card");
        const fs::path source = dir / "photo.jpg", target = dir / "card" / "photo.jpg";
        WriteFileBytes(source, photo);
        WriteFileBytes(target, old);
        TCopySteps steps(unnamed);
        platform::TReplacingCopy replacement(target.string(), &steps);
        platform::TCopyRecord copied;
        std::string error;
        ASSERT_TRUE(replacement.Copy(source.string(), copied, &error)) << error;
        EXPECT_EQ(Names(dir / "card").size(), 2u);
        EXPECT_EQ(ListedAway(dir / "card"), 0);
        EXPECT_EQ(ReadFileBytes(target), old);
        EXPECT_TRUE(replacement.Replace(&error)) << error;
        EXPECT_EQ(ReadFileBytes(target), photo);
        EXPECT_EQ(Names(dir / "card"), std::set<std::string>{"photo.jpg"});
    }
}
