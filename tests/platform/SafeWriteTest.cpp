/*
 * Tests for replacing, creating and sharing files safely, and for the stamps and identities that
 * guard those writes. Each test builds files in a TempDir and may take an identity with
 * IdentityOf. It then changes the files, either directly or through testsupport hooks that fail
 * numbered writes, run code at a TWriteStep or forbid unnamed temporaries. Finally it checks the
 * result, the error text, the bytes under the name, and the count of directory entries, which
 * shows whether a temporary was left behind. HookReset puts the failure hook and the temporary
 * switch back when a test's scope ends.
 */
#include "platform/SafeWrite.h"

#include "TestSupport.h"
#include "WriteFaults.h"
#include "platform/FileStamp.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Byte i is i * 31 + seed, cut to 8 bits. With seed 7 the bytes run 7, 38, 69, …, and at i = 9 the
// value is 286, which wraps to 30. Different seeds give different contents, so a byte comparison
// shows whose bytes sit under a name.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 31 + seed);
    return bytes;
}

// Counts every entry, hidden ones included, because directory_iterator leaves out only "." and
// "..". A count above the expected one means a temporary file stayed beside the target.
size_t EntriesIn(const fs::path& dir)
{
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// times[0] is the access time and times[1] the modification time, both to the nanosecond. Flag 0
// makes utimensat follow a symbolic link. A failed ASSERT here returns only from this helper, not
// from the calling test.
void SetTimes(const fs::path& path, timespec access, timespec write)
{
    const timespec times[2] = {access, write};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Restores the process-wide hooks even when an ASSERT leaves the test early, so later tests start
// from the defaults. It does not reset the write step hook; the tests that set that hook clear it
// themselves after each call.
struct HookReset
{
    ~HookReset()
    {
        testsupport::SetSafeWriteFailureHook({});
        testsupport::SetUnnamedTemporaryAllowed(true);
    }
};

} // namespace

TEST(SafeWrite, ReplacesContentsKeepingModeAndTimes)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    WriteFileBytes(file, Pattern(100, 1));
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // Both times carry nonzero nanoseconds, so the later checks show they survive the replacement
    // at full precision.
    SetTimes(file, {1000000000, 123456789}, {1100000000, 987654321});

    // 3 << 20 is 3,145,728 bytes.
    const auto bytes = Pattern(3 << 20, 7);
    ASSERT_TRUE(platform::ReplaceFileContents(file.string(), bytes));
    // Stamp first: reading the contents would move the access time (relatime).
    const auto stamp = platform::ReadFileStamp(file.string());
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->Mode, 0640u);
    EXPECT_EQ(stamp->Access.tv_sec, 1000000000);
    EXPECT_EQ(stamp->Access.tv_nsec, 123456789);
    EXPECT_EQ(stamp->Write.tv_sec, 1100000000);
    EXPECT_EQ(stamp->Write.tv_nsec, 987654321);
    EXPECT_EQ(ReadFileBytes(file), bytes);
    // One entry: the photo alone, with no temporary beside it.
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SafeWrite, FailureHalfWayLeavesOriginalAndNoTemporaryFile)
{
    HookReset reset;
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    const auto original = Pattern(5000, 3);
    WriteFileBytes(file, original);

    // The new contents take three writes; each one in turn fails, into an unnamed temporary file and
    // into a named one (a file system without unnamed files).
    for (const bool unnamed : {true, false}) {
        testsupport::SetUnnamedTemporaryAllowed(unnamed);
        // Each pass makes exactly one write fail. The hook returns false only for write number
        // failing.
        for (int failing = 1; failing <= 3; ++failing) {
            SCOPED_TRACE(testing::Message() << "unnamed " << unnamed << ", write " << failing);
            testsupport::SetSafeWriteFailureHook([failing](int n) { return n != failing; });
            // (2 << 20) + 10 is 2,097,162 bytes, the size that, per the comment above, takes three
            // writes.
            EXPECT_FALSE(platform::ReplaceFileContents(file.string(), Pattern((2 << 20) + 10, 9)));
            EXPECT_EQ(ReadFileBytes(file), original);
            EXPECT_EQ(EntriesIn(dir.path()), 1u);
        }
    }
}

TEST(SafeWrite, RefusesWhatItCannotReplace)
{
    testsupport::TempDir dir;
    const std::vector<uint8_t> bytes{1, 2, 3};
    // A missing file and a directory are both refused. The count of zero shows neither attempt
    // created anything.
    EXPECT_FALSE(platform::ReplaceFileContents((dir / "missing.jpg").string(), bytes));
    EXPECT_FALSE(platform::ReplaceFileContents(dir.path().string(), bytes));
    EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST(SafeWrite, FollowsASymbolicLinkToItsTarget)
{
    testsupport::TempDir dir;
    fs::create_directory(dir / "real");
    WriteFileBytes(dir / "real/photo.jpg", {1});
    fs::create_symlink(dir / "real/photo.jpg", dir / "link.jpg");
    const std::vector<uint8_t> bytes{4, 5, 6};
    // The write goes through the link to its target, and the link itself stays a link.
    ASSERT_TRUE(platform::ReplaceFileContents((dir / "link.jpg").string(), bytes));
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(ReadFileBytes(dir / "real/photo.jpg"), bytes);
}

TEST(FileStamp, RoundTripWithNanoseconds)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "a.tif";
    WriteFileBytes(file, {0});
    auto stamp = platform::ReadFileStamp(file.string());
    ASSERT_TRUE(stamp);
    // Nanoseconds of 1 and 999999999 are the two ends of the valid range, so truncation or
    // rounding at either end would show.
    stamp->Mode = 0600;
    stamp->Access = {1500000000, 1};
    stamp->Write = {1600000000, 999999999};
    ASSERT_TRUE(platform::WriteFileStamp(file.string(), *stamp));
    const auto back = platform::ReadFileStamp(file.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Mode, 0600u);
    EXPECT_EQ(back->Access.tv_nsec, 1);
    EXPECT_EQ(back->Write.tv_sec, 1600000000);
    EXPECT_EQ(back->Write.tv_nsec, 999999999);
    // For a missing path, reading gives no stamp and writing a stamp fails.
    EXPECT_FALSE(platform::ReadFileStamp((dir / "none").string()));
    EXPECT_FALSE(platform::WriteFileStamp((dir / "none").string(), *stamp));
}

TEST(SafeWrite, KeepsExtendedAttributes)
{
    // File managers keep tags and ratings there; a rewrite must not drop them.
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    WriteFileBytes(file, {1, 2});
    const std::string tags = "holiday,beach";
    // setxattr fails where the file system takes no user attributes. The test is then skipped
    // rather than failed.
    if (setxattr(file.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    const std::vector<uint8_t> bytes{7, 8, 9};
    ASSERT_TRUE(platform::ReplaceFileContents(file.string(), bytes));
    char value[64] = {};
    const ssize_t n = getxattr(file.c_str(), "user.xdg.tags", value, sizeof value);
    // getxattr returns -1 on failure, so a negative n gives an empty string instead of a huge
    // size_t length.
    EXPECT_EQ(std::string(value, n > 0 ? size_t(n) : 0), tags);
    EXPECT_EQ(ReadFileBytes(file), bytes);
}

TEST(SafeWrite, NewFileIsNeverWrittenOverAnExistingName)
{
    HookReset reset;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        testsupport::SetUnnamedTemporaryAllowed(unnamed);
        testsupport::TempDir dir;
        WriteFileBytes(dir / "taken.jpg", {5});
        const std::vector<uint8_t> bytes{2, 3};
        std::string error;
        // The name is taken, so the call must fail, give a reason, and leave the existing bytes
        // untouched.
        EXPECT_FALSE(platform::WriteNewFile((dir / "taken.jpg").string(), bytes, false, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFileBytes(dir / "taken.jpg"), std::vector<uint8_t>{5});
        // umask is process-wide, so it is restored straight after the call. Under mask 027, mode
        // 0666 becomes 0640, the mode checked below.
        const mode_t mask = umask(027);
        EXPECT_TRUE(platform::WriteNewFile((dir / "new.jpg").string(), bytes, false));
        umask(mask);
        EXPECT_EQ(ReadFileBytes(dir / "new.jpg"), bytes);
        EXPECT_EQ(platform::ReadFileStamp((dir / "new.jpg").string())->Mode, 0640u);
        // Two entries, taken.jpg and new.jpg, so no temporary remains.
        EXPECT_EQ(EntriesIn(dir.path()), 2u);
    }
}

TEST(SafeWrite, AHardLinkKeepsTheOldContents)
{
    // The photo gets a new file, as with every tool that writes safely; another name of the old file
    // still shows the old one.
    testsupport::TempDir dir;
    WriteFileBytes(dir / "photo.jpg", {1});
    // Both names now refer to one file. The replacement gives photo.jpg a new file and leaves the
    // old one reachable through other.jpg.
    fs::create_hard_link(dir / "photo.jpg", dir / "other.jpg");
    ASSERT_TRUE(platform::ReplaceFileContents((dir / "photo.jpg").string(), std::vector<uint8_t>{2}));
    EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), std::vector<uint8_t>{2});
    EXPECT_EQ(ReadFileBytes(dir / "other.jpg"), std::vector<uint8_t>{1});
}

TEST(SafeWrite, ReplacesOnlyTheFileThatWasRead)
{
    // In each case, after the identity is taken, photo.jpg's path is made to lead somewhere else:
    // another file's contents, a link to the private file, or a new folder. The write by identity
    // must refuse and touch neither file.
    const struct
    {
        const char* Name;
        std::function<void(const fs::path& photo, const fs::path& other)> Change;
    } cases[] = {
        {"link put in its place",
         [](const fs::path& photo, const fs::path& other) {
             fs::remove(photo);
             fs::create_symlink(other, photo);
         }},
        {"replaced by rename",
         [](const fs::path& photo, const fs::path& other) {
             fs::copy_file(other, photo.string() + ".new");
             fs::rename(photo.string() + ".new", photo);
         }},
        {"folder renamed, another in its place",
         [](const fs::path& photo, const fs::path& other) {
             // The old folder, holding the file that was read, moves aside. The same path now
             // resolves through a new folder.
             fs::rename(photo.parent_path(), photo.parent_path().string() + ".old");
             fs::create_directory(photo.parent_path());
             fs::copy_file(other, photo);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        fs::create_directory(dir / "shared");
        const fs::path photo = dir / "shared/photo.jpg";
        const fs::path other = dir / "private.jpg";
        WriteFileBytes(photo, {1});
        WriteFileBytes(other, {7});
        // The identity is taken before the change. The write is given this identity, not a path.
        const auto read = platform::IdentityOf(photo.string());
        ASSERT_TRUE(read);
        c.Change(photo, other);
        const auto before = ReadFileBytes(photo);
        std::string error;
        EXPECT_FALSE(platform::ReplaceFileContents(*read, std::vector<uint8_t>{9}, &error));
        EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
        EXPECT_EQ(ReadFileBytes(photo), before);
        EXPECT_EQ(ReadFileBytes(other), std::vector<uint8_t>{7});
        // One entry in the shared folder, so the refused write left no temporary there.
        EXPECT_EQ(EntriesIn(dir / "shared"), 1u);
    }
}

// What was made from a read goes only into the file as it was read: written into, given other times,
// replaced or removed since (before the write, or while the new bytes were being written, up to the
// last look before the rename), it is left as the other program left it, and the reason says so.
TEST(SafeWrite, ReplacesOnlyTheFileAsItWasRead)
{
    const std::string changed = "was changed or replaced by another program since it was read";
    const struct
    {
        const char* Name;
        std::function<void(const fs::path& photo)> Change;
        std::string Reason;
        // nullopt means the name must not exist afterwards.
        std::optional<std::vector<uint8_t>> Left; // under the name afterwards; nullopt: nothing
    } cases[] = {
        {"written into",
         [](const fs::path& photo) {
             WriteFileBytes(photo, {4, 5});
         },
         changed, std::vector<uint8_t>{4, 5}},
        {"its times set",
         [](const fs::path& photo) {
             SetTimes(photo, {1000, 0}, {1000, 0});
         },
         changed, std::vector<uint8_t>{1}},
        {"its mode changed", [](const fs::path& photo) { fs::permissions(photo, fs::perms::owner_read); },
         changed, std::vector<uint8_t>{1}},
        {"replaced by rename",
         [](const fs::path& photo) {
             WriteFileBytes(photo.string() + ".new", {6});
             fs::rename(photo.string() + ".new", photo);
         },
         changed, std::vector<uint8_t>{6}},
        {"removed", [](const fs::path& photo) { fs::remove(photo); }, "no longer exists", std::nullopt},
    };
    const HookReset reset;
    for (const auto& c : cases) {
        // Each change runs either before the call or from the hook at the Named step, during the
        // write itself.
        for (const bool duringWrite : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (duringWrite ? ", while the new bytes were written" : ""));
            testsupport::TempDir dir;
            const fs::path photo = dir / "photo.jpg";
            WriteFileBytes(photo, {1});
            const auto read = platform::IdentityOf(photo.string());
            ASSERT_TRUE(read);
            if (duringWrite) {
                // The hook captures c and photo by reference; both outlive the call that runs it.
                testsupport::SetWriteStepHook([&](platform::TWriteStep step) {
                    if (step == platform::TWriteStep::Named)
                        c.Change(photo);
                });
            } else {
                c.Change(photo);
            }
            std::string error;
            EXPECT_FALSE(platform::ReplaceFileContents(*read, std::vector<uint8_t>{9}, &error));
            // Cleared at once so that the hook, which refers to this pass's locals, never runs in
            // a later pass.
            testsupport::SetWriteStepHook({});
            EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
            EXPECT_EQ(fs::exists(photo), c.Left.has_value());
            if (c.Left)
                EXPECT_EQ(ReadFileBytes(photo), *c.Left);
            // One entry when a file is left under the name, none when it was removed. Either way
            // the temporary is gone.
            EXPECT_EQ(EntriesIn(dir.path()), c.Left ? 1u : 0u);
        }
    }
}

// Another program acts on the photo between the last look and the exchange that puts the new file in
// its place: the other's file comes out of the exchange, goes back under the photo's name byte for
// byte, and the refusal names the photo. Nothing of the write stays beside it.
TEST(SafeWrite, AFileChangedAfterTheLastLookGoesBackAndTheWriteIsRefused)
{
    // Its size and seed differ from those of the photo (50000, seed 1) and of the new contents
    // (60000, seed 9). Comparing bytes therefore tells whose file ended up under the name.
    const std::vector<uint8_t> others = Pattern(70000, 5);
    const struct
    {
        const char* Name;
        std::function<void(const fs::path& photo)> Change;
    } cases[] = {
        {"another file renamed over it",
         [&](const fs::path& photo) {
             WriteFileBytes(photo.string() + ".incoming", others);
             fs::rename(photo.string() + ".incoming", photo);
         }},
        {"overwritten in place", [&](const fs::path& photo) { WriteFileBytes(photo, others); }},
    };
    const HookReset reset;
    for (const auto& c : cases) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (unnamed ? ", unnamed temporary" : ", named temporary"));
            testsupport::SetUnnamedTemporaryAllowed(unnamed);
            testsupport::TempDir dir;
            const fs::path photo = dir / "photo.jpg";
            WriteFileBytes(photo, Pattern(50000, 1));
            const auto read = platform::IdentityOf(photo.string());
            ASSERT_TRUE(read);
            // The change runs at the Looked step, after the last check and before the exchange.
            testsupport::SetWriteStepHook([&](platform::TWriteStep step) {
                if (step == platform::TWriteStep::Looked)
                    c.Change(photo);
            });
            std::string error;
            EXPECT_FALSE(platform::ReplaceFileContents(*read, Pattern(60000, 9), &error));
            testsupport::SetWriteStepHook({});
            // The refusal must equal, word for word, the text ChangedSinceRead produces for the
            // path that was read.
            EXPECT_EQ(error, platform::ChangedSinceRead(read->Path));
            EXPECT_EQ(ReadFileBytes(photo), others);
            EXPECT_EQ(EntriesIn(dir.path()), 1u);
        }
    }
}

// Another name of the photo added or removed (a hard link's sibling saved, and so replaced) moves the
// photo's change time with its link count: no change of the photo, whose write goes on.
TEST(SafeWrite, ALinkCountChangedElsewhereIsNoChangeOfTheFile)
{
    const HookReset reset;
    for (const bool added : {false, true}) {
        SCOPED_TRACE(added ? "a link added" : "a link removed");
        testsupport::TempDir dir;
        const fs::path photo = dir / "photo.jpg";
        WriteFileBytes(photo, {1});
        // In the "removed" case the sibling exists before the read, so the identity is taken with
        // a link count of 2.
        if (!added)
            fs::create_hard_link(photo, dir / "sibling.jpg");
        const auto read = platform::IdentityOf(photo.string());
        ASSERT_TRUE(read);
        testsupport::SetWriteStepHook([&](platform::TWriteStep step) {
            if (step != platform::TWriteStep::Named)
                return;
            // Once the file system's clock has moved past the read (a scratch file's change time
            // tells), the link change moves the photo's change time for sure.
            const fs::path scratch = dir / "scratch";
            WriteFileBytes(scratch, {0});
            const auto changedAsRead = [&](const fs::path& file) {
                const timespec changed = platform::IdentityOf(file.string())->Changed;
                return changed.tv_sec == read->Changed.tv_sec && changed.tv_nsec == read->Changed.tv_nsec;
            };
            // Each chmod sets the scratch file's change time to the file system's current time.
            // The loop ends once that time differs from the one recorded at the read.
            while (changedAsRead(scratch))
                fs::permissions(scratch, fs::perms::owner_all);
            fs::remove(scratch);
            if (added)
                fs::create_hard_link(photo, dir / "sibling.jpg");
            else
                fs::remove(dir / "sibling.jpg");
            // Shows the link change really moved the photo's change time, so the successful write
            // below proves such a move is tolerated.
            EXPECT_FALSE(changedAsRead(photo));
        });
        std::string error;
        // The write must still succeed despite the moved change time.
        EXPECT_TRUE(platform::ReplaceFileContents(*read, std::vector<uint8_t>{2}, &error)) << error;
        testsupport::SetWriteStepHook({});
        EXPECT_EQ(ReadFileBytes(photo), std::vector<uint8_t>{2});
    }
}

// A file removed, or another renamed over it, while it was open to be read: the read's identity says
// which, in the words a write refused for the same cause uses.
TEST(FileIdentity, AFileGoneOrReplacedWhileReadIsSaidSo)
{
    const struct
    {
        const char* Name;
        std::function<void(const fs::path& photo)> Change;
        std::string Reason;
    } cases[] = {
        {"removed", [](const fs::path& photo) { fs::remove(photo); }, "no longer exists"},
        {"another renamed over it",
         [](const fs::path& photo) {
             WriteFileBytes(photo.string() + ".new", {6});
             fs::rename(photo.string() + ".new", photo);
         },
         "was changed or replaced by another program since it was read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        const fs::path photo = dir / "photo.jpg";
        WriteFileBytes(photo, {1});
        // The descriptor keeps referring to the original file after it is removed or renamed over.
        const int fd = ::open(photo.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        c.Change(photo);
        std::string error;
        // The identity check compares the open file with what the path now names, and fails with
        // the matching reason.
        EXPECT_FALSE(platform::IdentityOfOpenFile(fd, photo.string(), &error));
        ::close(fd);
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    }
}

TEST(SafeWrite, SharedFileIsMadeOrReplacedWithAFreshTime)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "mimeapps.list";
    // Under umask 022 a new file gets 0644.
    const mode_t mask = umask(022);
    ASSERT_TRUE(platform::WriteSharedFile(file.string(), std::vector<uint8_t>{1, 2}));
    umask(mask);
    EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(platform::ReadFileStamp(file.string())->Mode, 0644u);

    // Replaced: the mode stays, the time is new, so that the desktop's caches see the change.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // Old times are set so that a fresh write time is sure to be later than them.
    SetTimes(file, {1000000000, 0}, {1000000000, 0});
    // The second write goes through this link; the link must remain a link and the target get the
    // bytes.
    fs::create_symlink(file, dir / "link.list");
    ASSERT_TRUE(platform::WriteSharedFile((dir / "link.list").string(), std::vector<uint8_t>{3}));
    EXPECT_TRUE(fs::is_symlink(dir / "link.list"));
    EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>{3});
    const auto stamp = platform::ReadFileStamp(file.string());
    EXPECT_EQ(stamp->Mode, 0600u);
    EXPECT_GT(stamp->Write.tv_sec, 1000000000);
    // Two entries, the file and its link, with no temporary left.
    EXPECT_EQ(EntriesIn(dir.path()), 2u);

    std::string error;
    // A directory is refused with a reason, and nothing is added beside it.
    EXPECT_FALSE(platform::WriteSharedFile(dir.path().string(), std::vector<uint8_t>{4}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
}
