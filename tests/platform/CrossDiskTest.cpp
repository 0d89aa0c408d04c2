// Copies, moves and removals between two real file systems: the memory file system (/dev/shm) and
// the disk the test folders are on, with another program acting on the tree at chosen steps, file
// systems mounted inside the tree, and the move killed at every step.
#include "TestSupport.h"
#include "platform/FileOps.h"
#include "platform/Leftovers.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

dev_t DeviceOf(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// A scratch folder on the memory file system, removed with its owner.
class TMemoryDir
{
public:
    TMemoryDir()
    {
        std::string name = "/dev/shm/quillon-test-XXXXXX";
        if (::mkdtemp(name.data()))
            path_ = name;
    }
    ~TMemoryDir()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    TMemoryDir(const TMemoryDir&) = delete;
    TMemoryDir& operator=(const TMemoryDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The disk and the memory file system, which must be two: the cross-disk cases are what these
// tests are for, so a machine without them fails here rather than passing untested.
struct TTwoDisks
{
    testsupport::TempDir Disk;
    TMemoryDir Memory;

    bool Ready() const { return !Memory.path().empty() && DeviceOf(Disk.path()) != DeviceOf(Memory.path()); }
};

#define ASSERT_TWO_DISKS(disks)                                                                              \
    ASSERT_TRUE((disks).Ready()) << "/dev/shm must be a memory file system apart from the disk of "          \
                                 << (disks).Disk.path() << " for the cross-disk cases"

// An album of nested folders, each file with bytes of its own, a symbolic link and a hard one.
const std::map<std::string, std::string> AlbumFiles = {
    {"a.jpg", "first photo"},
    {"b.jpg", "second photo"},
    {"sub/c.jpg", "third photo"},
    {"sub/d.jpg", "fourth photo"},
    {"sub/deep/e.jpg", "fifth"},
    {"sub/deep/f.jpg", "sixth photo"},
    {"sub/deep/g.jpg", "the seventh"},
    {"h.jpg", "eighth photo here"},
    {"sub/h-again.jpg", "eighth photo here"},
};

void MakeAlbum(const fs::path& album)
{
    fs::create_directories(album / "sub" / "deep");
    for (const auto& [name, text] : AlbumFiles)
        testsupport::WriteFileBytes(album / name, Bytes(text));
    fs::create_symlink("a.jpg", album / "link.jpg");
    // A second name of one file: removing the first changes the file's change time.
    fs::remove(album / "sub" / "h-again.jpg");
    fs::create_hard_link(album / "h.jpg", album / "sub" / "h-again.jpg");
    ASSERT_EQ(::chmod((album / "sub").c_str(), 0750), 0);
    ASSERT_EQ(::chmod((album / "sub" / "deep").c_str(), 0705), 0);
}

// Tells a function of every step, for the cases where another program acts in the tree.
class TStepHook : public platform::TTreeSteps
{
public:
    explicit TStepHook(std::function<void(platform::TTreeStep, const std::string&)> hook)
        : hook_(std::move(hook))
    {
    }
    void Reached(platform::TTreeStep step, const std::string& path) override { hook_(step, path); }

private:
    std::function<void(platform::TTreeStep, const std::string&)> hook_;
};

std::string Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos ? std::string() : "\"" + text + "\" does not name " + part;
}

} // namespace

// A move between file systems removes only what it copied: a file that appears in a folder already
// copied, or a file changed after its copy, stays at the source and is named, and the move does not
// report plain success; the copy at the target is whole.
TEST(CrossDiskTest, MoveLeavesWhatAppearedOrChanged)
{
    TTwoDisks disks;
    ASSERT_TWO_DISKS(disks);
    struct TCase
    {
        const char* Name;
        platform::TTreeStep Step; // when the other program acts
        const char* At;           // on reaching this entry of the source
        const char* Written;      // it writes this file of the source
    };
    const TCase cases[] = {
        {"nothing happens", platform::TTreeStep::FolderCopied, "", nullptr},
        {"a photo arrives in a copied sub-folder", platform::TTreeStep::FolderCopied, "sub/deep",
         "sub/deep/new.jpg"},
        {"a photo arrives at the top once all is copied", platform::TTreeStep::FolderCopied, "", "new.jpg"},
        {"a copied photo is rewritten", platform::TTreeStep::FileCopied, "b.jpg", "b.jpg"},
        {"a photo arrives while the removal runs", platform::TTreeStep::Removed, "sub/c.jpg", "sub/late.jpg"},
    };
    for (const bool toMemory : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (toMemory ? ", disk to memory" : ", memory to disk"));
            const fs::path from = (toMemory ? disks.Disk.path() : disks.Memory.path()) / "album";
            const fs::path to = (toMemory ? disks.Memory.path() : disks.Disk.path()) / "moved";
            MakeAlbum(from);
            const std::string written = c.Written ? (from / c.Written).string() : std::string();
            const std::string at = c.At[0] ? (from / c.At).string() : from.string();
            TStepHook hook([&](platform::TTreeStep step, const std::string& path) {
                if (c.Written && step == c.Step && path == at)
                    testsupport::WriteFileBytes(written, Bytes("written meanwhile, longer"));
            });
            std::string error;
            const bool done = platform::MoveByCopy(from, to, &error, &hook);
            EXPECT_EQ(done, c.Written == nullptr) << error;
            for (const auto& [name, text] : AlbumFiles)
                EXPECT_EQ(testsupport::ReadFileBytes(to / name), Bytes(text)) << name;
            EXPECT_EQ(fs::read_symlink(to / "link.jpg"), fs::path("a.jpg"));
            EXPECT_EQ(ModeOf(to / "sub"), mode_t(0750));
            EXPECT_EQ(ModeOf(to / "sub" / "deep"), mode_t(0705));
            if (!c.Written) {
                EXPECT_FALSE(fs::exists(from));
                fs::remove_all(to);
                continue;
            }
            EXPECT_TRUE(Contains(error, written).empty()) << Contains(error, written);
            EXPECT_EQ(testsupport::ReadFileBytes(written), Bytes("written meanwhile, longer"));
            // Everything else went: only the file and the folders holding it are left.
            size_t left = 0;
            for (const auto& entry : fs::recursive_directory_iterator(from)) {
                EXPECT_TRUE(written.rfind(entry.path().string(), 0) == 0) << entry.path();
                ++left;
            }
            EXPECT_EQ(left, size_t(std::count(c.Written, c.Written + std::strlen(c.Written), '/') + 1));
            fs::remove_all(from);
            fs::remove_all(to);
        }
    }
}

// A link put in a folder's place while the walk is on its way is taken as a link: what it points to
// is neither copied nor removed.
TEST(CrossDiskTest, LinkPlantedDuringTheMoveIsNotFollowed)
{
    TTwoDisks disks;
    ASSERT_TWO_DISKS(disks);
    const fs::path from = disks.Disk / "album", to = disks.Memory / "moved", outside = disks.Disk / "outside";
    MakeAlbum(from);
    fs::create_directories(outside);
    testsupport::WriteFileBytes(outside / "private.jpg", Bytes("not part of the album"));
    TStepHook hook([&](platform::TTreeStep step, const std::string& path) {
        if (step == platform::TTreeStep::FolderMade && path == (from / "sub").string()) {
            fs::rename(from / "sub" / "deep", disks.Disk / "deep-away");
            fs::create_directory_symlink(outside, from / "sub" / "deep");
        }
    });
    std::string error;
    EXPECT_TRUE(platform::MoveByCopy(from, to, &error, &hook)) << error;
    EXPECT_TRUE(fs::is_symlink(to / "sub" / "deep"));
    EXPECT_EQ(testsupport::ReadFileBytes(outside / "private.jpg"), Bytes("not part of the album"));
    EXPECT_EQ(testsupport::ReadFileBytes(disks.Disk / "deep-away" / "e.jpg"),
              Bytes(AlbumFiles.at("sub/deep/e.jpg")));
    EXPECT_FALSE(fs::exists(from));
}

namespace {

// A POSIX access ACL in the kernel's extended attribute form: owner rw, user 1234 r, group r, mask r.
std::string AccessAcl()
{
    std::string value;
    const auto put = [&](uint32_t number, int size) {
        for (int i = 0; i < size; ++i)
            value.push_back(char((number >> (8 * i)) & 0xff));
    };
    put(2, 4);
    const uint32_t none = 0xffffffff;
    for (const auto& [tag, perm, id] :
         {std::tuple{1u, 6u, none}, std::tuple{2u, 4u, 1234u}, std::tuple{4u, 4u, none},
          std::tuple{0x10u, 4u, none}, std::tuple{0x20u, 0u, none}}) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return value;
}

std::string Attribute(const fs::path& path, const char* name)
{
    std::string value(256, '\0');
    const ssize_t n = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : size_t(n));
    return n < 0 ? "<" + std::string(std::strerror(errno)) + ">" : value;
}

bool SetAttribute(const fs::path& path, const char* name, const std::string& value)
{
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

} // namespace

// Copies and moves between file systems keep the extended attributes (tags, ratings, ACLs) of files
// and folders, with their mode bits and times.
TEST(CrossDiskTest, ExtendedAttributesArrive)
{
    TTwoDisks disks;
    ASSERT_TWO_DISKS(disks);
    const std::pair<const char*, const char*> tags[] = {{"user.xdg.tags", "holiday,sea"},
                                                        {"user.baloo.rating", "8"}};
    for (const bool toMemory : {true, false}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") +
                         (toMemory ? ", disk to memory" : ", memory to disk"));
            const fs::path from = (toMemory ? disks.Disk.path() : disks.Memory.path()) / "album";
            const fs::path to = (toMemory ? disks.Memory.path() : disks.Disk.path()) / "arrived";
            MakeAlbum(from);
            for (const char* entry : {"", "a.jpg", "sub", "sub/deep/e.jpg"})
                for (const auto& [name, value] : tags)
                    ASSERT_TRUE(SetAttribute(from / entry, name, value)) << entry << std::strerror(errno);
            // Both disks here keep ACLs; on one that does not, only the tags are checked.
            const bool acls = SetAttribute(from / "b.jpg", "system.posix_acl_access", AccessAcl()) &&
                              SetAttribute(from / "sub", "system.posix_acl_default", AccessAcl());
            const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
            for (const char* entry : {"a.jpg", "sub", "sub/deep"})
                ASSERT_EQ(::utimensat(AT_FDCWD, (from / entry).c_str(), times, 0), 0);
            const mode_t bMode = ModeOf(from / "b.jpg");
            std::string error;
            ASSERT_TRUE(move ? platform::MoveByCopy(from, to, &error) : platform::CopyTree(from, to, &error))
                << error;
            EXPECT_EQ(fs::exists(from), !move);
            for (const char* entry : {"", "a.jpg", "sub", "sub/deep/e.jpg"})
                for (const auto& [name, value] : tags)
                    EXPECT_EQ(Attribute(to / entry, name), value) << entry << " " << name;
            // Nothing where the source had nothing, ACLs inherited from the new folder included.
            for (const char* entry : {"h.jpg", "sub/c.jpg", "sub/deep"})
                EXPECT_EQ(Attribute(to / entry, "user.xdg.tags"),
                          "<" + std::string(std::strerror(ENODATA)) + ">");
            if (acls) {
                EXPECT_EQ(Attribute(to / "b.jpg", "system.posix_acl_access"), AccessAcl());
                EXPECT_EQ(Attribute(to / "sub", "system.posix_acl_default"), AccessAcl());
                EXPECT_EQ(Attribute(to / "sub/c.jpg", "system.posix_acl_access"),
                          "<" + std::string(std::strerror(ENODATA)) + ">");
                EXPECT_EQ(Attribute(to / "sub/deep", "system.posix_acl_default"),
                          "<" + std::string(std::strerror(ENODATA)) + ">");
                EXPECT_EQ(ModeOf(to / "b.jpg"), bMode);
            }
            EXPECT_EQ(ModeOf(to / "sub"), mode_t(0750));
            for (const char* entry : {"a.jpg", "sub", "sub/deep"}) {
                struct stat st
                {
                };
                ASSERT_EQ(::lstat((to / entry).c_str(), &st), 0);
                EXPECT_EQ(st.st_mtim.tv_sec, 1200000000) << entry;
                EXPECT_EQ(st.st_mtim.tv_nsec, 500) << entry;
            }
            fs::remove_all(from);
            fs::remove_all(to);
        }
    }
}

// A copy, a move or a removal never enters another file system mounted inside the item (nor a bind
// mount): the item is refused before anything is copied or removed, naming the mount point, and
// the mounted files are untouched.
TEST(CrossDiskTest, MountPointsInsideAreNotEntered)
{
    TTwoDisks disks;
    ASSERT_TWO_DISKS(disks);
    const fs::path album = disks.Disk / "album", card = album / "sub" / "card";
    const fs::path elsewhere = disks.Disk / "elsewhere";
    MakeAlbum(album);
    fs::create_directories(card);
    fs::create_directories(elsewhere);
    const fs::path memory = disks.Memory.path();
    const auto faults = testsupport::InMountNamespace([&](std::vector<std::string>& faults) {
        const auto check = [&](bool good, const std::string& what) {
            if (!good)
                faults.push_back(what);
        };
        enum class TOp
        {
            Copy,
            Move,
            Remove
        };
        const std::pair<TOp, const char*> ops[] = {
            {TOp::Copy, "copy"}, {TOp::Move, "move"}, {TOp::Remove, "removal"}};
        for (const char* kind : {"tmpfs", "bind"}) {
            const bool mounted =
                std::strcmp(kind, "tmpfs") == 0
                    ? ::mount("scratch", card.c_str(), "tmpfs", 0, nullptr) == 0
                    : ::mount(elsewhere.c_str(), card.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (!mounted) {
                faults.push_back(std::string("cannot mount ") + kind + ": " + std::strerror(errno));
                continue;
            }
            testsupport::WriteFileBytes(card / "x.jpg", Bytes("on the card"));
            for (const auto& [op, name] : ops) {
                const std::string what = std::string(kind) + " " + name + ": ";
                const fs::path to = memory / "target";
                std::string error;
                const bool done = op == TOp::Copy   ? platform::CopyTree(album, to, &error)
                                  : op == TOp::Move ? platform::MoveByCopy(album, to, &error)
                                                    : platform::RemoveTree(album, &error);
                check(!done, what + "not refused");
                check(error.find(card.string()) != std::string::npos,
                      what + "the reason \"" + error + "\" does not name the mount point");
                check(!fs::exists(to), what + "something was copied");
                check(testsupport::ReadFileBytes(card / "x.jpg") == Bytes("on the card"),
                      what + "the card was touched");
                for (const auto& [file, text] : AlbumFiles)
                    check(testsupport::ReadFileBytes(album / file) == Bytes(text),
                          what + file + " was touched");
            }
            // The mount point itself is its own item: copied, but neither moved nor emptied.
            std::string error;
            check(platform::CopyTree(card, memory / "card", &error),
                  std::string(kind) + " copy of the mount point: " + error);
            check(!platform::MoveByCopy(card, memory / "card2", &error) && !fs::exists(memory / "card2"),
                  std::string(kind) + " move of the mount point not refused");
            check(!platform::RemoveTree(card, &error),
                  std::string(kind) + " removal of the mount point not refused");
            check(fs::exists(card / "x.jpg"), std::string(kind) + " the card was emptied");
            fs::remove_all(memory / "card");
            fs::remove(card / "x.jpg");
            ::umount2(card.c_str(), MNT_DETACH);
        }
    });
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

// A disk that keeps no extended attributes (ramfs here, a FAT memory card alike): copies and moves
// of photos tagged by a browser or a file manager, one with an ACL, arrive whole without them, and
// the names of what was left out come back once each; a move takes its sources away as usual.
TEST(CrossDiskTest, ADiskWithoutAttributesGetsTheCopiesWithoutThem)
{
    testsupport::TempDir disk;
    const fs::path plain = disk / "plain";
    fs::create_directories(plain);
    const std::vector<std::string> tags = {"user.xdg.origin.url", "user.xdg.tags"};
    const auto faults = testsupport::InMountNamespace([&](std::vector<std::string>& faults) {
        const auto check = [&](bool good, const std::string& what) {
            if (!good)
                faults.push_back(what);
        };
        if (::mount("scratch", plain.c_str(), "ramfs", 0, nullptr) != 0) {
            faults.push_back(std::string("cannot mount ramfs: ") + std::strerror(errno));
            return;
        }
        int made = 0;
        for (const bool move : {false, true}) {
            for (const bool whole : {false, true}) {
                const std::string what = std::string(move ? "move of " : "copy of ") +
                                         (whole ? "the album: " : "a photo: ");
                // An album of its own for each case, a.jpg and sub/c.jpg tagged, b.jpg with an ACL.
                const fs::path album = disk / ("album" + std::to_string(++made));
                MakeAlbum(album);
                for (const char* photo : {"a.jpg", "sub/c.jpg"})
                    for (const std::string& name : tags)
                        check(SetAttribute(album / photo, name.c_str(), "https://example.org/"),
                              "cannot tag " + std::string(photo));
                const bool acl = SetAttribute(album / "b.jpg", "system.posix_acl_access", AccessAcl());
                const mode_t bMode = ModeOf(album / "b.jpg");
                platform::TLeftOut expected(tags.begin(), tags.end());
                if (acl && whole)
                    expected.insert("system.posix_acl_access");

                const fs::path from = whole ? album : album / "a.jpg";
                const fs::path to = plain / ("arrived" + std::to_string(made));
                std::string error;
                platform::TLeftOut leftOut;
                const bool done = move ? platform::MoveByCopy(from, to, &error, nullptr, &leftOut)
                                       : platform::CopyTree(from, to, &error, &leftOut);
                check(done, what + "refused: " + error);
                check(fs::exists(from) == !move, what + "the source is where it should not be");
                for (const auto& [file, text] : AlbumFiles) {
                    if (whole || file == "a.jpg")
                        check(testsupport::ReadFileBytes(whole ? to / file : to) == Bytes(text),
                              what + file + " did not arrive whole");
                }
                check(leftOut == expected, what + "not every attribute left out was named once");
                check(!whole || ModeOf(to / "b.jpg") == bMode, what + "b.jpg lost its mode bits");
            }
        }
        // A photo without attributes: nothing is left out.
        platform::TLeftOut leftOut;
        std::string error;
        check(platform::CopyTree(disk / "album1" / "h.jpg", plain / "h.jpg", &error, &leftOut) && leftOut.empty(),
              "an untagged photo: " + error);
        ::umount2(plain.c_str(), MNT_DETACH);
    });
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

namespace {

// Stops the process at a step: SIGKILL, the way a user's kill or a power cut would stop a move. On
// a disk taken to make no unnamed files (unnamed false), as a FAT or exFAT memory card.
class TKillAtStep : public platform::TTreeSteps
{
public:
    TKillAtStep(int step, bool unnamed) : step_(step), unnamed_(unnamed) {}
    void Reached(platform::TTreeStep, const std::string&) override
    {
        if (++count_ == step_)
            ::raise(SIGKILL);
    }
    bool UnnamedFiles() const override { return unnamed_; }
    int Count() const { return count_; }

private:
    int step_;
    bool unnamed_;
    int count_ = 0;
};

} // namespace

// A move between file systems killed at any of its steps loses nothing: every file is at the source
// or at the target with its bytes, and every folder made at the target already has its mode. On a
// disk without unnamed files, what else is at the target is a marked part that a listing removes.
TEST(CrossDiskTest, MoveKilledAtEveryStepLosesNothing)
{
    TTwoDisks disks;
    ASSERT_TWO_DISKS(disks);
    for (const auto& [toMemory, unnamed] :
         {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
        const fs::path from = (toMemory ? disks.Disk.path() : disks.Memory.path()) / "album";
        const fs::path to = (toMemory ? disks.Memory.path() : disks.Disk.path()) / "moved";
        // The steps of a whole move, counted on a move left to finish.
        MakeAlbum(from);
        TKillAtStep counter(0, unnamed);
        std::string error;
        ASSERT_TRUE(platform::MoveByCopy(from, to, &error, &counter)) << error;
        fs::remove_all(to);
        ASSERT_GE(counter.Count(), 20);
        for (int step = 1; step <= counter.Count(); ++step) {
            SCOPED_TRACE("killed at step " + std::to_string(step) + (toMemory ? " to memory" : " to disk") +
                         (unnamed ? "" : " without unnamed files"));
            MakeAlbum(from);
            const pid_t child = ::fork();
            if (child == 0) {
                TKillAtStep killer(step, unnamed);
                platform::MoveByCopy(from, to, nullptr, &killer);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            for (const auto& [name, text] : AlbumFiles) {
                const bool atSource = fs::exists(from / name), atTarget = fs::exists(to / name);
                EXPECT_TRUE(atSource || atTarget) << name << " is lost";
                if (atSource) {
                    EXPECT_EQ(testsupport::ReadFileBytes(from / name), Bytes(text)) << name;
                }
                if (atTarget) {
                    EXPECT_EQ(testsupport::ReadFileBytes(to / name), Bytes(text)) << name;
                }
            }
            for (const auto& [folder, mode] : {std::pair{"sub", 0750}, std::pair{"sub/deep", 0705}})
                if (fs::exists(to / folder)) {
                    EXPECT_EQ(ModeOf(to / folder), mode_t(mode)) << folder;
                }
            // No half photo under a photo's name: what else came is a part of ours, which goes.
            // Listed first: the listing removes what it finds.
            std::vector<fs::path> found;
            if (fs::exists(to)) {
                for (const auto& entry : fs::recursive_directory_iterator(to))
                    found.push_back(entry.path());
            }
            for (const fs::path& entry : found) {
                const std::string name = fs::relative(entry, to).string();
                if (fs::is_directory(entry) || AlbumFiles.count(name) || name == "link.jpg")
                    continue;
                EXPECT_FALSE(unnamed) << name;
                EXPECT_TRUE(platform::RemoveLeftover(entry.parent_path().string(), entry.filename().string(),
                                                     testsupport::Now()))
                    << name;
            }
            fs::remove_all(from);
            fs::remove_all(to);
        }
    }
}
