#include "platform/FileOps.h"

#include "TestSupport.h"
#include "platform/FolderNames.h"
#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> Source = {'s', 'o', 'u', 'r', 'c', 'e'};
const std::vector<uint8_t> Other = {'o', 't', 'h', 'e', 'r'};

mode_t ModeOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

} // namespace

// Renaming, moving and copying give the file a new name only when nothing holds it, and report why
// when they fail.
TEST(FileOpsTest, NewNamesNeverReplaceWhatIsThere)
{
    enum class TOp
    {
        Rename,
        Move,
        Copy
    };
    enum class TTarget
    {
        Free,
        File,
        Folder
    };
    struct TCase
    {
        const char* Name;
        TOp Op;
        TTarget Target;
    };
    const TCase cases[] = {
        {"rename to a free name", TOp::Rename, TTarget::Free},
        {"rename over a file", TOp::Rename, TTarget::File},
        {"rename over a folder", TOp::Rename, TTarget::Folder},
        {"move to a free name", TOp::Move, TTarget::Free},
        {"move over a file", TOp::Move, TTarget::File},
        {"copy to a free name", TOp::Copy, TTarget::Free},
        {"copy over a file", TOp::Copy, TTarget::File},
        {"copy over a folder", TOp::Copy, TTarget::Folder},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        const fs::path from = dir / "a.jpg", to = dir / "b.jpg";
        testsupport::WriteFileBytes(from, Source);
        ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
        if (c.Target == TTarget::File)
            testsupport::WriteFileBytes(to, Other);
        if (c.Target == TTarget::Folder)
            fs::create_directory(to);
        std::string error;
        const bool done = c.Op == TOp::Rename ? platform::RenameNoReplace(from, to, &error)
                          : c.Op == TOp::Move ? platform::MoveFile(from, to, &error)
                                              : platform::CopyFile(from, to, &error);
        const bool free = c.Target == TTarget::Free;
        EXPECT_EQ(done, free) << error;
        if (!free) {
            EXPECT_NE(error.find(to.string()), std::string::npos) << error;
            EXPECT_EQ(testsupport::ReadFileBytes(from), Source);
            if (c.Target == TTarget::File)
                EXPECT_EQ(testsupport::ReadFileBytes(to), Other);
            else
                EXPECT_TRUE(fs::is_empty(to));
            continue;
        }
        EXPECT_EQ(testsupport::ReadFileBytes(to), Source);
        EXPECT_EQ(ModeOf(to), mode_t(0640));
        EXPECT_EQ(fs::exists(from), c.Op == TOp::Copy);
        // Nothing else is left in the folder: no temporary file of the copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  free && c.Op == TOp::Copy ? 2 : 1);
    }
}

// A folder renames like a file, and a copy takes regular files only.
TEST(FileOpsTest, FoldersRenameButDoNotCopy)
{
    testsupport::TempDir dir;
    fs::create_directory(dir / "folder");
    testsupport::WriteFileBytes(dir / "folder" / "x", Source);
    std::string error;
    EXPECT_FALSE(platform::CopyFile(dir / "folder", dir / "copy", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_FALSE(platform::CopyFile(dir / "missing", dir / "copy", &error));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    ASSERT_TRUE(platform::RenameNoReplace(dir / "folder", dir / "renamed", &error)) << error;
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "renamed" / "x"), Source);
}

// A move to another file system copies and removes the original.
TEST(FileOpsTest, MovesBetweenFileSystems)
{
    testsupport::TempDir dir;
    const fs::path shm = "/dev/shm";
    struct stat here
    {
    }, there{};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(shm.c_str(), W_OK) != 0)
        FAIL() << "/dev/shm must be a memory file system apart from the disk of " << dir.path()
               << " for the move between file systems";
    const fs::path from = dir / "a.jpg", to = shm / ("quillon-move-test-" + std::to_string(::getpid()));
    testsupport::WriteFileBytes(from, Source);
    std::string error;
    ASSERT_TRUE(platform::MoveFile(from, to, &error)) << error;
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(testsupport::ReadFileBytes(to), Source);
    fs::remove(to);
}

// A tree is removed with what it holds; a symbolic link goes itself, never what it points to.
TEST(FileOpsTest, RemoveTreeStopsAtLinks)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "tree" / "sub");
    fs::create_directory(dir / "kept");
    testsupport::WriteFileBytes(dir / "tree" / "sub" / "x", Source);
    testsupport::WriteFileBytes(dir / "kept" / "y", Source);
    fs::create_directory_symlink(dir / "kept", dir / "tree" / "link");
    fs::create_directory_symlink(dir / "kept", dir / "top-link");
    std::string error;
    EXPECT_TRUE(platform::RemoveTree(dir / "tree", &error)) << error;
    EXPECT_TRUE(platform::RemoveTree(dir / "top-link", &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_FALSE(fs::is_symlink(dir / "top-link"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "kept" / "y"), Source);
    EXPECT_FALSE(platform::RemoveTree(dir / "tree", &error));
    EXPECT_NE(error.find("tree"), std::string::npos);
}

// Only regular files open for reading, and reads stop at the end of the file.
TEST(FileOpsTest, ReadOnlyFileOpensRegularFilesOnly)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "file", Source);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file", dir / "link");
    struct TCase
    {
        const char* Name;
        bool Regular;
    };
    const TCase cases[] = {
        {"file", true}, {"link", true}, {"folder", false}, {"fifo", false}, {"missing", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir / c.Name;
        EXPECT_EQ(platform::IsRegularFile(path), c.Regular);
        std::string error;
        const auto file = platform::TReadOnlyFile::Open(path, &error);
        ASSERT_EQ(file != nullptr, c.Regular);
        if (!file) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(file->Size(), Source.size());
        uint8_t buf[16] = {};
        EXPECT_EQ(file->ReadAt(2, buf, sizeof buf), Source.size() - 2);
        EXPECT_EQ(buf[0], 'u');
        EXPECT_EQ(file->ReadAt(100, buf, sizeof buf), 0u);
    }
}

// Missing parents are made as well; a file in the way is a failure with its reason.
TEST(FileOpsTest, MakeFoldersMakesTheParentsToo)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "file", Source);
    std::string error;
    EXPECT_TRUE(platform::MakeFolders(dir / "a" / "b" / "c", &error)) << error;
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(platform::MakeFolders(dir / "a" / "b", &error)) << error;
    EXPECT_FALSE(platform::MakeFolders(dir / "file", &error));
    EXPECT_NE(error.find("file"), std::string::npos);
    EXPECT_FALSE(platform::MakeFolders(dir / "file" / "below", &error));
}

namespace {

timespec WriteTimeOf(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// A folder with a file, a sub-folder with a file of its own, a read-only file and a link, each with
// a time of its own.
void MakeAlbum(const fs::path& album)
{
    fs::create_directories(album / "sub");
    testsupport::WriteFileBytes(album / "a.jpg", Source);
    testsupport::WriteFileBytes(album / "sub" / "b.jpg", Other);
    testsupport::WriteFileBytes(album / "locked.jpg", Source);
    ASSERT_EQ(::chmod((album / "locked.jpg").c_str(), 0444), 0);
    fs::create_symlink("a.jpg", album / "link.jpg");
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    for (const char* name : {"a.jpg", "sub/b.jpg", "sub", "locked.jpg"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (album / name).c_str(), times, 0), 0);
    ASSERT_EQ(::chmod((album / "sub").c_str(), 0750), 0);
}

void ExpectAlbum(const fs::path& album)
{
    EXPECT_EQ(testsupport::ReadFileBytes(album / "a.jpg"), Source);
    EXPECT_EQ(testsupport::ReadFileBytes(album / "sub" / "b.jpg"), Other);
    EXPECT_EQ(ModeOf(album / "locked.jpg"), mode_t(0444));
    EXPECT_EQ(ModeOf(album / "sub"), mode_t(0750));
    EXPECT_EQ(fs::read_symlink(album / "link.jpg"), fs::path("a.jpg"));
    for (const char* name : {"a.jpg", "sub/b.jpg", "sub", "locked.jpg"}) {
        EXPECT_EQ(WriteTimeOf(album / name).tv_sec, 1200000000) << name;
        EXPECT_EQ(WriteTimeOf(album / name).tv_nsec, 500) << name;
    }
}

} // namespace

// A tree is copied whole: files with their bytes, modes and times, folders with theirs, links as
// links; a failure leaves nothing at the new name, and never touches what is there.
TEST(FileOpsTest, CopyTreeCopiesEverythingOrNothing)
{
    testsupport::TempDir dir;
    MakeAlbum(dir / "album");
    std::string error;
    ASSERT_TRUE(platform::CopyTree(dir / "album", dir / "copy", &error)) << error;
    ExpectAlbum(dir / "album");
    ExpectAlbum(dir / "copy");

    // A file copied alone keeps its time as well.
    ASSERT_TRUE(platform::CopyTree(dir / "album" / "a.jpg", dir / "one.jpg", &error)) << error;
    EXPECT_EQ(WriteTimeOf(dir / "one.jpg").tv_sec, 1200000000);

    struct TCase
    {
        const char* Name;
        std::function<void()> Prepare;
        const char* From;
        const char* To;
        bool ToExisted;
    };
    const TCase cases[] = {
        {"the name is taken by a file", [] {}, "album", "one.jpg", true},
        {"the name is taken by a folder", [] {}, "album", "copy", true},
        {"a special file inside", [&] { ASSERT_EQ(::mkfifo((dir / "album" / "pipe").c_str(), 0600), 0); },
         "album", "failed", false},
        {"the source is missing", [] {}, "missing", "failed", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Prepare();
        error.clear();
        EXPECT_FALSE(platform::CopyTree(dir / c.From, dir / c.To, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.To)), c.ToExisted);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "one.jpg"), Source);
    ExpectAlbum(dir / "copy");
}

// A move by copy removes the source only once the copy is whole; a replacement takes the old
// item's place in one step, and refuses to put a file in a folder's place.
TEST(FileOpsTest, MoveByCopyAndReplace)
{
    testsupport::TempDir dir;
    MakeAlbum(dir / "album");
    std::string error;
    ASSERT_TRUE(platform::MoveByCopy(dir / "album", dir / "moved", &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "album"));
    ExpectAlbum(dir / "moved");

    // The copy fails: the source stays as it was.
    ASSERT_EQ(::mkfifo((dir / "moved" / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(platform::MoveByCopy(dir / "moved", dir / "again", &error));
    EXPECT_FALSE(fs::exists(dir / "again"));
    ExpectAlbum(dir / "moved");
    fs::remove(dir / "moved" / "pipe");

    fs::create_directory(dir / "old");
    testsupport::WriteFileBytes(dir / "old" / "gone.jpg", Other);
    ASSERT_TRUE(platform::ReplaceWith(dir / "moved", dir / "old", &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "old" / "gone.jpg"));
    ExpectAlbum(dir / "old");
    // The folder replaced is where the new one was, whole, for the caller to remove.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "moved" / "gone.jpg"), Other);

    testsupport::WriteFileBytes(dir / "new.jpg", Source);
    testsupport::WriteFileBytes(dir / "was.jpg", Other);
    ASSERT_TRUE(platform::ReplaceWith(dir / "new.jpg", dir / "was.jpg", &error)) << error;
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "was.jpg"), Source);
    EXPECT_FALSE(fs::exists(dir / "new.jpg"));

    EXPECT_FALSE(platform::ReplaceWith(dir / "was.jpg", dir / "old", &error));
    EXPECT_NE(error.find("old"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(dir / "was.jpg"));
    ExpectAlbum(dir / "old");
}

TEST(FileOpsTest, SameFileSystem)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.jpg", Source);
    EXPECT_TRUE(platform::SameFileSystem(dir / "a.jpg", dir.path()));
    EXPECT_FALSE(platform::SameFileSystem(dir / "missing.jpg", dir.path()));
    EXPECT_FALSE(platform::SameFileSystem(dir / "a.jpg", "/proc"));
}

// A name is shown as it is when it is valid UTF-8, else with each stray byte escaped, and each
// backslash, so that no escape can be spelled by the name itself: it is not taken for its look-alike.
TEST(FolderNamesTest, AnUndecodableNameIsShownWithItsBytesEscaped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"x\xEF\xBF\xBD.jpg", "x\xEF\xBF\xBD.jpg"},
        {"a\\b.jpg", "a\\b.jpg"},
        {"x\xff.jpg", "x\\xFF.jpg"},
        {"\xC3\xA4\xff\\\xC3", "\xC3\xA4\\xFF\\\\\\xC3"},
        {"over\xE0\x80\x80long", "over\\xE0\\x80\\x80long"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(platform::ShownName(name), shown) << name;
}
