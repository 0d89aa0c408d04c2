#include "platform/Trash.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Items go into the home trash with an info file that names where they were (escaped as the trash
// layout asks) and when; a second item of the same name gets a name of its own there.
TEST(TrashTest, ItemsGoToTheHomeTrashWithTheirOrigin)
{
    testsupport::TempDir dir;
    const fs::path data = dir / "data";
    const std::string before = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    struct TRestore
    {
        std::string Value;
        ~TRestore() { setenv("XDG_DATA_HOME", Value.c_str(), 1); }
    } restore{before};
    fs::create_directories(dir / "photos" / "Album 2");
    testsupport::WriteFileBytes(dir / "photos" / "Album 2" / "x.jpg", {'x'});
    testsupport::WriteFileBytes(dir / "photos" / "Ärger 100%.jpg", {'1'});
    const fs::path again = dir / "again";
    fs::create_directories(again);
    testsupport::WriteFileBytes(again / "Ärger 100%.jpg", {'2'});

    struct TCase
    {
        fs::path Path;
        std::string InTrash;
        std::string Escaped;
    };
    const TCase cases[] = {
        {dir / "photos" / "Album 2", "Album 2", "Album%202"},
        {dir / "photos" / "Ärger 100%.jpg", "Ärger 100%.jpg", "%C3%84rger%20100%25.jpg"},
        {again / "Ärger 100%.jpg", "Ärger 100%.jpg.2", "%C3%84rger%20100%25.jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.string());
        std::string trashed, error;
        ASSERT_TRUE(platform::MoveToTrash(c.Path.string(), &trashed, &error)) << error;
        EXPECT_FALSE(fs::exists(c.Path));
        EXPECT_EQ(trashed, (data / "Trash" / "files" / c.InTrash).string());
        EXPECT_TRUE(fs::exists(trashed));
        const std::string info = ReadText(data / "Trash" / "info" / (c.InTrash + ".trashinfo"));
        // The test folders' names need no escapes.
        const std::string path = c.Path.parent_path().string() + "/" + c.Escaped;
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + path + "\nDeletionDate=", 0), 0u) << info;
        // A date and time of the form 2024-05-01T12:30:00.
        const size_t date = info.find("DeletionDate=") + 13;
        ASSERT_LT(date + 19, info.size() + 1);
        EXPECT_EQ(info[date + 4], '-');
        EXPECT_EQ(info[date + 10], 'T');
        EXPECT_EQ(info.back(), '\n');
    }
    EXPECT_EQ(testsupport::ReadFileBytes(data / "Trash" / "files" / "Album 2" / "x.jpg"),
              std::vector<uint8_t>{'x'});

    std::string error;
    EXPECT_FALSE(platform::MoveToTrash((dir / "missing.jpg").string(), nullptr, &error));
    EXPECT_NE(error.find("missing.jpg"), std::string::npos) << error;
    EXPECT_FALSE(platform::MoveToTrash("relative.jpg", nullptr, &error));
    EXPECT_FALSE(fs::exists(data / "Trash" / "info" / "missing.jpg.trashinfo"));
}

namespace {

// Runs body in a child process with a mount namespace of its own, where mounts made for a second disk
// vanish with the child. The child's failures (printed above) fail the test, and so does a child that
// cannot set the namespace up: the trash tests need root, as CI and the development machines have.
void InMountNamespace(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::fprintf(stderr, "cannot make a mount namespace (run the tests as root): %s\n",
                         std::strerror(errno));
            std::fflush(stderr);
            ::_exit(2);
        }
        body();
        std::fflush(stdout);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed (see above)";
}

// A memory file system mounted at folder (made), in the child's namespace.
void MountDisk(const fs::path& folder)
{
    fs::create_directories(folder);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755"), 0)
        << folder << ": " << std::strerror(errno);
}

// Every entry below folder, links not followed, with its kind: what a failed trash must leave as it was.
std::set<std::string> Tree(const fs::path& folder)
{
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status st = entry.symlink_status();
        entries.insert(fs::relative(entry.path(), folder).string() + (fs::is_symlink(st) ? "@" : "") +
                       (fs::is_directory(st) ? "/" : ""));
    }
    return entries;
}

void Plant(const fs::path& path, mode_t mode, uid_t owner)
{
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

void PlantLink(const fs::path& link, const fs::path& target, uid_t owner)
{
    fs::create_directory_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

} // namespace

// Trash folders planted on a second disk (and in the home trash) by another user or left in a wrong
// state: the photo goes only into a trash of the user's own, made private, and is never lost; where no
// such trash exists it stays in its place and nothing is left behind. A folder that is a mount point
// is refused before anything is made; a name too long for the trash gets a shortened entry.
TEST(TrashTest, OnlyATrashOfTheUsersOwnIsUsed)
{
    testsupport::TempDir dir;
    InMountNamespace([&] {
        const uid_t other = 12345;
        const std::string uid = std::to_string(::getuid());
        const std::string own = ".Trash-" + uid;
        const std::string longName = std::string(251, 'a') + ".jpg";
        struct TCase
        {
            const char* Name;
            std::function<void(const fs::path& disk)> Plant;
            // Where the photo lands, relative to the disk; empty: it stays, and the call fails.
            std::string Lands;
            std::string File = "p.jpg";
            // The user's data folder (and with it the home trash) on the disk.
            bool HomeOnDisk = false;
        };
        const TCase cases[] = {
            {"no trash yet", [](const fs::path&) {}, own + "/files/p.jpg"},
            {"own trash a link to another user's folder",
             [&](const fs::path& disk) {
                 Plant(disk / "elsewhere", 0777, other);
                 PlantLink(disk / own, disk / "elsewhere", other);
             },
             ""},
            {"own trash a link to a folder of the user's own",
             [&](const fs::path& disk) {
                 Plant(disk / "elsewhere", 0700, ::getuid());
                 PlantLink(disk / own, "elsewhere", ::getuid());
             },
             ""},
            {"own trash owned by another user, 0777",
             [&](const fs::path& disk) { Plant(disk / own, 0777, other); }, ""},
            {"own trash owned by another user, 0700",
             [&](const fs::path& disk) { Plant(disk / own, 0700, other); }, ""},
            {"own trash of the user's own but 0777, made private",
             [&](const fs::path& disk) { Plant(disk / own, 0777, ::getuid()); }, own + "/files/p.jpg"},
            {"files/ in the own trash a link",
             [&](const fs::path& disk) {
                 Plant(disk / own, 0700, ::getuid());
                 Plant(disk / "elsewhere", 0700, ::getuid());
                 PlantLink(disk / own / "files", disk / "elsewhere", ::getuid());
             },
             ""},
            {"info/ in the own trash another user's",
             [&](const fs::path& disk) {
                 Plant(disk / own, 0700, ::getuid());
                 Plant(disk / own / "info", 0777, other);
             },
             ""},
            {"shared .Trash with the sticky bit",
             [&](const fs::path& disk) { Plant(disk / ".Trash", 01777, 0); },
             ".Trash/" + uid + "/files/p.jpg"},
            {"shared .Trash without the sticky bit",
             [&](const fs::path& disk) {
                 Plant(disk / ".Trash", 0777, 0);
                 Plant(disk / ".Trash" / uid, 0700, ::getuid());
             },
             own + "/files/p.jpg"},
            {"shared .Trash a link to a sticky folder",
             [&](const fs::path& disk) {
                 Plant(disk / "sticky", 01777, 0);
                 PlantLink(disk / ".Trash", "sticky", other);
             },
             own + "/files/p.jpg"},
            {".Trash/<uid> a link",
             [&](const fs::path& disk) {
                 Plant(disk / ".Trash", 01777, 0);
                 Plant(disk / "elsewhere", 0777, other);
                 PlantLink(disk / ".Trash" / uid, disk / "elsewhere", other);
             },
             own + "/files/p.jpg"},
            {".Trash/<uid> another user's",
             [&](const fs::path& disk) {
                 Plant(disk / ".Trash", 01777, 0);
                 Plant(disk / ".Trash" / uid, 0777, other);
             },
             own + "/files/p.jpg"},
            {"a 255-byte name", [](const fs::path&) {}, own + "/files/" + std::string(241, 'a') + ".jpg",
             longName},
            {"home trash", [](const fs::path&) {}, "data/Trash/files/p.jpg", "p.jpg", true},
            {"home trash a link",
             [&](const fs::path& disk) {
                 Plant(disk / "elsewhere", 0700, ::getuid());
                 fs::create_directories(disk / "data");
                 PlantLink(disk / "data" / "Trash", disk / "elsewhere", ::getuid());
             },
             "", "p.jpg", true},
            {"home trash another user's",
             [&](const fs::path& disk) { Plant(disk / "data" / "Trash", 0777, other); }, "", "p.jpg", true},
        };
        int n = 0;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            const fs::path disk = dir / ("disk" + std::to_string(++n));
            MountDisk(disk);
            fs::create_directories(disk / "photos");
            const fs::path photo = disk / "photos" / c.File;
            const std::vector<uint8_t> bytes{'p', 'h', 'o', 't', 'o', uint8_t(n)};
            testsupport::WriteFileBytes(photo, bytes);
            c.Plant(disk);
            const fs::path data = c.HomeOnDisk ? disk / "data" : dir / "home-data";
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            fs::create_directories(data);
            const std::set<std::string> before = Tree(disk);

            std::string trashed, error;
            const bool moved = platform::MoveToTrash(photo.string(), &trashed, &error);
            if (c.Lands.empty()) {
                EXPECT_FALSE(moved) << trashed;
                EXPECT_FALSE(error.empty());
                EXPECT_EQ(testsupport::ReadFileBytes(photo), bytes);
                // Nothing made on the way stays behind, and nothing reached the planted folders.
                EXPECT_EQ(Tree(disk), before);
                continue;
            }
            ASSERT_TRUE(moved) << error;
            EXPECT_EQ(trashed, (disk / c.Lands).string());
            EXPECT_FALSE(fs::exists(fs::symlink_status(photo)));
            EXPECT_EQ(testsupport::ReadFileBytes(disk / c.Lands), bytes);
            // Every folder of the trash is a real folder, the user's own and private.
            const fs::path trash = (disk / c.Lands).parent_path().parent_path();
            for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
                struct stat st
                {
                };
                ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
                EXPECT_EQ(st.st_uid, ::getuid()) << folder;
                EXPECT_EQ(st.st_mode & 077, 0u) << folder;
            }
            // Path= holds the original name whole: relative to the disk's top in its own trash.
            const std::string entry = (disk / c.Lands).filename().string();
            const std::string info = ReadText(trash / "info" / (entry + ".trashinfo"));
            const std::string path = c.HomeOnDisk ? photo.string() : "photos/" + c.File;
            EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + path + "\n", 0), 0u) << info;
        }

        // A folder that is itself a mount point: refused, its files where they were, and no trash
        // made on either disk.
        SCOPED_TRACE("mount point");
        const fs::path disk = dir / "disk-outer";
        MountDisk(disk);
        MountDisk(disk / "card");
        testsupport::WriteFileBytes(disk / "card" / "p.jpg", {'c'});
        setenv("XDG_DATA_HOME", (dir / "home-data").c_str(), 1);
        const std::set<std::string> before = Tree(disk);
        std::string error;
        EXPECT_FALSE(platform::MoveToTrash((disk / "card").string(), nullptr, &error));
        EXPECT_NE(error.find("mount point"), std::string::npos) << error;
        EXPECT_EQ(Tree(disk), before);
        EXPECT_EQ(testsupport::ReadFileBytes(disk / "card" / "p.jpg"), std::vector<uint8_t>{'c'});
    });
}

// A photo in a folder bind-mounted from elsewhere on the home disk cannot be renamed into the home
// trash (the same disk, another mount): it goes to the trash at the top of its own mount, with its
// path from there. The bind-mounted folder itself is refused as a mount point, and stays.
TEST(TrashTest, APhotoInABindMountGoesToTheTrashOfItsMount)
{
    testsupport::TempDir dir;
    InMountNamespace([&] {
        const fs::path real = dir / "real", bound = dir / "home" / "bound", data = dir / "data";
        fs::create_directories(real / "album");
        fs::create_directories(bound);
        testsupport::WriteFileBytes(real / "album" / "p.jpg", {'p'});
        ASSERT_EQ(::mount(real.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        setenv("XDG_DATA_HOME", data.c_str(), 1);

        std::string trashed, error;
        ASSERT_TRUE(platform::MoveToTrash((bound / "album" / "p.jpg").string(), &trashed, &error)) << error;
        const fs::path trash = bound / (".Trash-" + std::to_string(::getuid()));
        EXPECT_EQ(trashed, (trash / "files" / "p.jpg").string());
        EXPECT_EQ(testsupport::ReadFileBytes(trashed), std::vector<uint8_t>{'p'});
        const std::string info = ReadText(trash / "info" / "p.jpg.trashinfo");
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=album/p.jpg\n", 0), 0u) << info;
        EXPECT_FALSE(fs::exists(data / "Trash" / "files" / "p.jpg"));

        EXPECT_FALSE(platform::MoveToTrash(bound.string(), nullptr, &error));
        EXPECT_NE(error.find("mount point"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_directory(bound / "album"));
    });
}
