#include "platform/FileOps.h"

#include "platform/Descriptor.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Leftovers.h"
#include "platform/MountPlace.h"
#include "platform/PendingFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

bool Failed(std::string* error, const char* what, const std::string& path)
{
    if (error)
        *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool MakeFolder(const std::string& path, std::string* error)
{
    return ::mkdir(path.c_str(), 0777) == 0 || Failed(error, "cannot create folder", path);
}

bool MakeFolders(const std::string& path, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec && !std::filesystem::is_directory(path, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec && error)
        *error = "cannot create folder " + path + ": " + ec.message();
    return !ec;
}

bool RemoveEmptyFolder(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

bool RemoveFile(const std::string& path, std::string* error)
{
    return ::unlink(path.c_str()) == 0 || Failed(error, "cannot remove", path);
}

bool SetFileMode(const std::string& path, mode_t mode, std::string* error)
{
    return ::chmod(path.c_str(), mode & 07777) == 0 || Failed(error, "cannot set the mode of", path);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EntryKindOf(const std::string& path, TEntryKind& kind, std::string& error)
{
    struct stat st
    {
    };
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
        kind = S_ISREG(st.st_mode)   ? TEntryKind::File
               : S_ISDIR(st.st_mode) ? TEntryKind::Folder
                                     : TEntryKind::Other;
        return true;
    }
    // A name below something that is no folder any more is gone as well.
    if (path.empty() || errno == ENOENT || errno == ENOTDIR) {
        kind = TEntryKind::Missing;
        return true;
    }
    error = std::strerror(errno);
    return false;
}

bool IsWritableFolder(const std::string& path)
{
    struct stat st
    {
    };
    // access asks with the real user's rights, and says no on a read-only file system.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error)
{
    return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to) || Failed(error, "cannot rename to", to);
}

bool MoveFile(const std::string& from, const std::string& to, std::string* error)
{
    if (RenameNoReplace(from, to, error))
        return true;
    return errno == EXDEV && MoveByCopy(from, to, error);
}

namespace {

bool WriteAll(int out, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(out, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The bytes a copy takes in one go in the kernel: a step to report between pieces.
constexpr size_t CopyPiece = size_t(1) << 23;

// Copies what is left of in to out; piece is called after each piece written.
bool CopyBytes(int in, int out, const std::function<void()>& piece)
{
    // In the kernel where it can; plain reads where the file systems do not take it.
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, CopyPiece, 0);
        if (n == 0)
            return true;
        if (n > 0)
            piece();
        if (n > 0 || errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer.data(), size_t(n)))
            return false;
        piece();
    }
}

std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A failure whose reason is already known (errno has none).
bool FailedAs(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

std::string Below(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The path without the slashes that end it, so that its last part is its name.
std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The entry name in the open folder dir, never following a link.
bool StatAt(int dir, const std::string& name, struct stat& st)
{
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the folder name in dir (stat st) lies on another file system than device, or is the root
// of a mount (also a bind mount of the same file system, which shares its device number).
bool IsMountPoint(int dir, const std::string& name, const struct stat& st, dev_t device)
{
    if (st.st_dev != device)
        return true;
    struct statx sx
    {
    };
    return ::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder name in dir that was seen as seen; -1 when it is no longer that folder (a link
// or another folder put there since), with errno set.
int OpenFolderAt(int dir, const std::string& name, const struct stat& seen)
{
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !SameEntry(st, seen))) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// The names in the open folder dir, read through a description of their own.
bool ListFolder(int dir, std::vector<std::string>& names)
{
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int saved = errno;
    ::closedir(listing);
    errno = saved;
    return saved == 0;
}

std::string MountPointReason(const std::string& path)
{
    return "refused: " + path + " is a mount point (another file system), which is not entered";
}

// Checks, before anything is done, that the tree below the open folder dir (at path) lies on the
// file system device alone: false with the reason naming the first mount point met.
bool CheckOneFileSystem(int dir, const std::string& path, dev_t device, std::string* error)
{
    std::vector<std::string> names;
    if (!ListFolder(dir, names))
        return Failed(error, "cannot read the folder", path);
    for (const std::string& name : names) {
        const std::string below = Below(path, name);
        struct stat st
        {
        };
        if (!StatAt(dir, name, st))
            return Failed(error, "cannot read", below);
        if (!S_ISDIR(st.st_mode))
            continue;
        if (IsMountPoint(dir, name, st, device))
            return FailedAs(error, MountPointReason(below));
        const TDescriptor sub(OpenFolderAt(dir, name, st));
        if (!sub.Valid())
            return Failed(error, "cannot read the folder", below);
        if (!CheckOneFileSystem(sub.Get(), below, device, error))
            return false;
    }
    return true;
}

// The item path: its folder opened, its name and its status (links not followed).
struct TItem
{
    TDescriptor Folder;
    std::string Name;
    struct stat St
    {
    };
};

bool OpenItem(const std::string& path, TItem& item, std::string* error)
{
    const auto [folder, name] = SplitPath(path);
    item.Folder.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    item.Name = name;
    return (item.Folder.Valid() && StatAt(item.Folder.Get(), name, item.St)) ||
           Failed(error, "cannot read", path);
}

// Whether the folder item is itself the root of a mount.
bool IsMountRoot(const TItem& item)
{
    struct stat parent
    {
    };
    return ::fstat(item.Folder.Get(), &parent) == 0 &&
           IsMountPoint(item.Folder.Get(), item.Name, item.St, parent.st_dev);
}

// Opens the regular file name in dir that was seen as seen, for reading, its status in opened; -1
// when it is no longer that file, with errno set.
int OpenFileAt(int dir, const std::string& name, const struct stat& seen, struct stat& opened)
{
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameEntry(opened, seen))) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// A file's copy that gets its name only once it is whole and flushed (a TPendingFile): a copy cut
// short leaves nothing, or on a disk without unnamed files (FAT, exFAT, most FUSE disks) a marked part
// that the next listing of the folder removes.
class TFileCopy
{
public:
    // The copy is to be name in the open folder dir (at to).
    TFileCopy(int dir, const std::string& name, const std::string& to) : file_(dir, name, PartSuffix), to_(to)
    {
    }

    // Fills it from the open regular file in (stat st, at from): its bytes, its extended attributes
    // (those the disk cannot hold named in leftOut), mode bits and times, flushed.
    bool Make(int in, const struct stat& st, const std::string& from, TTreeSteps* steps, std::string* error,
              TLeftOut* leftOut)
    {
        const auto reached = [&](TTreeStep step) {
            if (steps)
                steps->Reached(step, from);
        };
        if (!file_.Create(!steps || steps->UnnamedFiles(), 0600))
            return Failed(error, "cannot copy to", to_);
        reached(TTreeStep::FileStarted);
        const int out = file_.Descriptor();
        if (!CopyBytes(in, out, [&] { reached(TTreeStep::FileBytes); }))
            return Failed(error, "cannot copy to", to_);
        std::string attributeError;
        if (!CopyExtendedAttributes(in, out, to_, &attributeError, leftOut))
            return FailedAs(error, attributeError);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0)
            return Failed(error, "cannot copy to", to_);
        reached(TTreeStep::FileFlushed);
        return true;
    }

    // Gives it its name, which must be free: nothing there is ever replaced.
    bool TakeFreeName(std::string* error)
    {
        return file_.TakeFreeName() || Failed(error, "cannot copy to", to_);
    }

    // Gives an unnamed copy a part name beside its name; it stays held.
    bool NamePart(std::string* error) { return file_.Name() || Failed(error, "cannot copy to", to_); }

    // Renames it, named by NamePart, over its name.
    bool RenameOver(std::string* error) { return file_.RenameOver() || Failed(error, "cannot replace", to_); }

private:
    TPendingFile file_;
    std::string to_;
};

// The open regular file in (stat st, at from) to the free name `name` in the open folder dir (at
// to), as TFileCopy makes it; steps as for CopyTree.
bool CopyOpenFile(int in, const struct stat& st, const std::string& from, int dir, const std::string& name,
                  const std::string& to, TTreeSteps* steps, std::string* error, TLeftOut* leftOut)
{
    TFileCopy copy(dir, name, to);
    return copy.Make(in, st, from, steps, error, leftOut) && copy.TakeFreeName(error);
}

// The symbolic link name in the open folder fromDir (stat st, at from) as a link of its own at the
// free name toName in the open folder toDir (at to), with its times. made says whether it was made.
bool CopyLinkAt(int fromDir, const std::string& name, const struct stat& st, const std::string& from,
                int toDir, const std::string& toName, const std::string& to, std::string* error, bool& made)
{
    std::string target(size_t(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(fromDir, name.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size())
        return Failed(error, "cannot copy", from);
    target.resize(size_t(n));
    if (::symlinkat(target.c_str(), toDir, toName.c_str()) != 0)
        return Failed(error, "cannot copy to", to);
    made = true;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(toDir, toName.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ||
           Failed(error, "cannot set the times of", to);
}

// What one tree operation carries along its walk.
struct TWalk
{
    dev_t Device = 0; // the file system of the item acted on
    TTreeSteps* Steps = nullptr;
    TCopyRecord* Copied = nullptr;
    std::string* Error = nullptr;
    TLeftOut* LeftOut = nullptr;

    void Reached(TTreeStep step, const std::string& path) const
    {
        if (Steps)
            Steps->Reached(step, path);
    }
};

TCopiedEntry Recorded(const std::string& relative, const struct stat& st)
{
    return {relative, TFileState::Of(st), S_ISDIR(st.st_mode)};
}

std::string Relative(const std::string& relative, const std::string& name)
{
    return relative.empty() ? name : relative + "/" + name;
}

// Copies the entry name of the open folder fromDir (at from, relative below the copy's source) to
// the free name toName in the open folder toDir (at to). made says whether anything was put there.
bool CopyAt(const TWalk& walk, int fromDir, const std::string& name, const std::string& from,
            const std::string& relative, int toDir, const std::string& toName, const std::string& to,
            bool& made)
{
    struct stat st
    {
    };
    if (!StatAt(fromDir, name, st))
        return Failed(walk.Error, "cannot copy", from);
    if (S_ISREG(st.st_mode)) {
        struct stat opened
        {
        };
        const TDescriptor in(OpenFileAt(fromDir, name, st, opened));
        if (!in.Valid())
            return Failed(walk.Error, "cannot copy", from);
        made = CopyOpenFile(in.Get(), opened, from, toDir, toName, to, walk.Steps, walk.Error, walk.LeftOut);
        if (!made)
            return false;
        walk.Copied->push_back(Recorded(relative, opened));
        walk.Reached(TTreeStep::FileCopied, from);
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!CopyLinkAt(fromDir, name, st, from, toDir, toName, to, walk.Error, made))
            return false;
        walk.Copied->push_back(Recorded(relative, st));
        walk.Reached(TTreeStep::FileCopied, from);
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTSUP;
        return Failed(walk.Error, "cannot copy the special file", from);
    }
    // Checked before the copy began; this one was mounted since.
    if (!relative.empty() && IsMountPoint(fromDir, name, st, walk.Device))
        return FailedAs(walk.Error, MountPointReason(from));
    const TDescriptor in(OpenFolderAt(fromDir, name, st));
    if (!in.Valid())
        return Failed(walk.Error, "cannot copy", from);
    // The folder has its final mode from the start, so that a copy cut short leaves no folder
    // closed to others; only the rights we need to fill it are added until it is full.
    const mode_t mode = st.st_mode & 07777;
    const mode_t filling = mode | S_IRWXU;
    if (::mkdirat(toDir, toName.c_str(), mode & 0777) != 0)
        return Failed(walk.Error, "cannot copy to", to);
    made = true;
    const TDescriptor out(::openat(toDir, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.Valid())
        return Failed(walk.Error, "cannot copy to", to);
    if (!CopyExtendedAttributes(in.Get(), out.Get(), to, walk.Error, walk.LeftOut))
        return false;
    if (::fchmod(out.Get(), filling) != 0)
        return Failed(walk.Error, "cannot set the mode of", to);
    walk.Reached(TTreeStep::FolderMade, from);
    std::vector<std::string> names;
    if (!ListFolder(in.Get(), names))
        return Failed(walk.Error, "cannot read the folder", from);
    for (const std::string& child : names) {
        bool childMade = false;
        if (!CopyAt(walk, in.Get(), child, Below(from, child), Relative(relative, child), out.Get(), child,
                    Below(to, child), childMade))
            return false;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if ((filling != mode && ::fchmod(out.Get(), mode) != 0) || ::futimens(out.Get(), times) != 0 ||
        ::fsync(out.Get()) != 0)
        return Failed(walk.Error, "cannot copy to", to);
    walk.Copied->push_back(Recorded(relative, st));
    walk.Reached(TTreeStep::FolderCopied, from);
    return true;
}

// Whether the entry seen now is the one copied: the same file, unchanged since.
bool Unchanged(const TCopiedEntry& copied, const struct stat& st)
{
    const TFileState now = TFileState::Of(st);
    if (!copied.State.SameFile(now) || copied.Folder != S_ISDIR(st.st_mode))
        return false;
    // A folder's times change with what comes and goes in it; its entries are judged one by one.
    return copied.Folder || copied.State.SameState(now);
}

// What a removal of copied entries leaves behind.
struct TLeft
{
    std::vector<std::string> Stayed; // appeared or changed since the copy
    std::string Failure;             // the first entry that could not be removed
};

using TCopiedByPath = std::unordered_map<std::string, const TCopiedEntry*>;

// Removes the copied entry name of the open folder dir (at path, relative below the source).
void RemoveCopiedAt(const TWalk& walk, const TCopiedByPath& copied, int dir, const std::string& name,
                    const std::string& path, const std::string& relative, TLeft& left)
{
    const auto failed = [&](const char* what) {
        if (left.Failure.empty())
            left.Failure = std::string(what) + " " + path + ": " + std::strerror(errno);
    };
    struct stat st
    {
    };
    // Gone already (removed by another program): its copy is at the target all the same.
    if (!StatAt(dir, name, st))
        return errno == ENOENT ? void() : failed("cannot remove");
    const auto found = copied.find(relative);
    if (found == copied.end() || !Unchanged(*found->second, st)) {
        left.Stayed.push_back(path);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // The recorded device number keeps a mount point out; a bind mount shares it.
        if (!relative.empty() && IsMountPoint(dir, name, st, walk.Device)) {
            left.Stayed.push_back(path);
            return;
        }
        const TDescriptor sub(OpenFolderAt(dir, name, st));
        std::vector<std::string> names;
        if (!sub.Valid() || !ListFolder(sub.Get(), names))
            return failed("cannot read the folder");
        const size_t stayed = left.Stayed.size();
        for (const std::string& child : names)
            RemoveCopiedAt(walk, copied, sub.Get(), child, Below(path, child), Relative(relative, child),
                           left);
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
            if (errno != ENOTEMPTY && errno != EEXIST)
                return failed("cannot remove");
            // What it holds stayed and is named already, unless it came after the folder was read.
            names.clear();
            if (left.Stayed.size() == stayed && left.Failure.empty()) {
                if (!ListFolder(sub.Get(), names))
                    left.Stayed.push_back(path);
                for (const std::string& child : names)
                    left.Stayed.push_back(Below(path, child));
            }
            return;
        }
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
        return errno == ENOENT ? void() : failed("cannot remove");
    }
    walk.Reached(TTreeStep::Removed, path);
}

// Removes everything below the open folder dir (at path), never leaving the file system device.
bool RemoveAllIn(int dir, const std::string& path, dev_t device, std::string* error)
{
    std::vector<std::string> names;
    if (!ListFolder(dir, names))
        return Failed(error, "cannot read the folder", path);
    for (const std::string& name : names) {
        const std::string below = Below(path, name);
        struct stat st
        {
        };
        if (!StatAt(dir, name, st))
            return Failed(error, "cannot remove", below);
        if (S_ISDIR(st.st_mode)) {
            if (IsMountPoint(dir, name, st, device))
                return FailedAs(error, MountPointReason(below));
            const TDescriptor sub(OpenFolderAt(dir, name, st));
            if (!sub.Valid())
                return Failed(error, "cannot remove", below);
            if (!RemoveAllIn(sub.Get(), below, device, error))
                return false;
        }
        if (::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
            return Failed(error, "cannot remove", below);
    }
    return true;
}

// The names that stayed, the first few in full.
std::string StayedList(const std::vector<std::string>& stayed)
{
    constexpr size_t Shown = 10;
    std::string list;
    for (size_t i = 0; i < stayed.size() && i < Shown; ++i)
        list += (i ? ", " : "") + stayed[i];
    if (stayed.size() > Shown)
        list += " and " + std::to_string(stayed.size() - Shown) + " more";
    return list;
}

} // namespace

bool CopyFile(const std::string& from, const std::string& to, std::string* error)
{
    const TDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0)
        return Failed(error, "cannot copy", from);
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
        return Failed(error, "cannot copy", from);
    }
    const auto [folder, name] = SplitPath(to);
    const TDescriptor dir(::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!dir.Valid())
        return Failed(error, "cannot copy to", to);
    if (!CopyOpenFile(in.Get(), st, from, dir.Get(), name, to, nullptr, error, nullptr))
        return false;
    ::fsync(dir.Get());
    return true;
}

bool CopyTree(const std::string& from, const std::string& to, std::string* error, TLeftOut* leftOut)
{
    TCopyRecord copied;
    return CopyTree(from, to, copied, error, nullptr, leftOut);
}

bool CopyTree(const std::string& fromPath, const std::string& toPath, TCopyRecord& copied, std::string* error,
              TTreeSteps* steps, TLeftOut* leftOut)
{
    const std::string from = Trimmed(fromPath), to = Trimmed(toPath);
    TItem source, target;
    if (!OpenItem(from, source, error))
        return false;
    const auto [toFolder, toName] = SplitPath(to);
    target.Folder.Reset(::open(toFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.Folder.Valid())
        return Failed(error, "cannot copy to", to);
    // What was left out counts only once the copy is made.
    TLeftOut left;
    const TWalk walk{source.St.st_dev, steps, &copied, error, &left};
    if (S_ISDIR(source.St.st_mode)) {
        const TDescriptor folder(OpenFolderAt(source.Folder.Get(), source.Name, source.St));
        if (!folder.Valid())
            return Failed(error, "cannot copy", from);
        if (!CheckOneFileSystem(folder.Get(), from, source.St.st_dev, error))
            return false;
    }
    copied.clear();
    bool made = false;
    if (CopyAt(walk, source.Folder.Get(), source.Name, from, "", target.Folder.Get(), toName, to, made)) {
        // The new name is on disk with the rest.
        ::fsync(target.Folder.Get());
        if (leftOut)
            leftOut->insert(left.begin(), left.end());
        return true;
    }
    copied.clear();
    if (made) {
        const int saved = errno;
        RemoveTree(to);
        errno = saved;
    }
    return false;
}

bool RemoveCopied(const std::string& fromPath, const TCopyRecord& copied, std::string* error,
                  TTreeSteps* steps)
{
    const std::string from = Trimmed(fromPath);
    TItem source;
    if (!OpenItem(from, source, error))
        return false;
    TCopiedByPath byPath;
    for (const TCopiedEntry& entry : copied)
        byPath.emplace(entry.Path, &entry);
    const auto root = byPath.find("");
    const TWalk walk{root == byPath.end() ? dev_t(0) : root->second->State.Device, steps, nullptr, error,
                     nullptr};
    TLeft left;
    RemoveCopiedAt(walk, byPath, source.Folder.Get(), source.Name, from, "", left);
    ::fsync(source.Folder.Get());
    std::string reason = left.Failure;
    if (!left.Stayed.empty())
        reason += (reason.empty() ? "" : "; ") +
                  std::string("left in place what appeared or changed meanwhile: ") + StayedList(left.Stayed);
    return reason.empty() || FailedAs(error, reason);
}

bool MoveByCopy(const std::string& fromPath, const std::string& to, std::string* error, TTreeSteps* steps,
                TLeftOut* leftOut)
{
    const std::string from = Trimmed(fromPath);
    TItem source;
    if (!OpenItem(from, source, error))
        return false;
    if (S_ISDIR(source.St.st_mode) && IsMountRoot(source))
        return FailedAs(error, MountPointReason(from));
    TCopyRecord copied;
    if (!CopyTree(from, to, copied, error, steps, leftOut))
        return false;
    std::string reason;
    if (RemoveCopied(from, copied, &reason, steps))
        return true;
    return FailedAs(error, "copied to " + to + ", but " + reason);
}

bool ReplaceWith(const std::string& from, const std::string& to, std::string* error)
{
    struct stat source
    {
    }, target{};
    if (::lstat(from.c_str(), &source) != 0)
        return Failed(error, "cannot move", from);
    if (::lstat(to.c_str(), &target) != 0)
        return Failed(error, "cannot replace", to);
    if (S_ISDIR(source.st_mode) != S_ISDIR(target.st_mode)) {
        errno = S_ISDIR(target.st_mode) ? EISDIR : ENOTDIR;
        return Failed(error, "cannot replace", to);
    }
    if (!S_ISDIR(source.st_mode))
        return ::rename(from.c_str(), to.c_str()) == 0 || Failed(error, "cannot replace", to);
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0 ||
           Failed(error, "cannot replace", to);
}

bool SameFileSystem(const std::string& path, const std::string& folder)
{
    // By mount, not by device number: a rename cannot leave a bind mount for the rest of its disk.
    const TDescriptor into(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto folderPlace = into.Valid() ? MountPlaceAt(into.Get(), "") : std::nullopt;
    const auto place = MountPlaceAt(AT_FDCWD, path.c_str());
    return folderPlace && place && place->SameMount(*folderPlace);
}

struct TReplacingCopy::TState
{
    std::string Target;
    TTreeSteps* Steps = nullptr;
    // The target's folder outlives the copy made in it.
    TDescriptor Folder;
    std::string Name;
    std::unique_ptr<TFileCopy> File;
    std::string Link; // the part name of a link's copy, until it took the target's place
};

TReplacingCopy::TReplacingCopy(const std::string& target, TTreeSteps* steps)
    : state_(std::make_unique<TState>())
{
    state_->Target = Trimmed(target);
    state_->Steps = steps;
}

TReplacingCopy::~TReplacingCopy()
{
    if (!state_->Link.empty())
        ::unlinkat(state_->Folder.Get(), state_->Link.c_str(), 0);
}

bool TReplacingCopy::Copy(const std::string& fromPath, TCopyRecord& copied, std::string* error,
                          TLeftOut* leftOut)
{
    TState& s = *state_;
    const std::string from = Trimmed(fromPath);
    copied.clear();
    TItem source;
    if (!OpenItem(from, source, error))
        return false;
    const auto [folder, name] = SplitPath(s.Target);
    s.Folder.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    s.Name = name;
    if (!s.Folder.Valid())
        return Failed(error, "cannot copy to", s.Target);
    const auto reached = [&] {
        copied.push_back(Recorded("", source.St));
        if (s.Steps)
            s.Steps->Reached(TTreeStep::FileCopied, from);
        return true;
    };
    if (S_ISLNK(source.St.st_mode)) {
        // A link holds no bytes to lose, and no listing removes one.
        const std::string part = LeftoverName(name, PartSuffix);
        bool made = false;
        const bool done = CopyLinkAt(source.Folder.Get(), source.Name, source.St, from, s.Folder.Get(), part,
                                     s.Target, error, made);
        if (made)
            s.Link = part;
        return done && reached();
    }
    if (!S_ISREG(source.St.st_mode)) {
        errno = S_ISDIR(source.St.st_mode) ? EISDIR : ENOTSUP;
        return Failed(error, "cannot copy", from);
    }
    struct stat opened
    {
    };
    const TDescriptor in(OpenFileAt(source.Folder.Get(), source.Name, source.St, opened));
    if (!in.Valid())
        return Failed(error, "cannot copy", from);
    source.St = opened;
    s.File = std::make_unique<TFileCopy>(s.Folder.Get(), name, s.Target);
    return s.File->Make(in.Get(), opened, from, s.Steps, error, leftOut) && s.File->NamePart(error) &&
           reached();
}

bool TReplacingCopy::Replace(std::string* error)
{
    TState& s = *state_;
    if (s.File)
        return s.File->RenameOver(error);
    if (s.Link.empty() || ::renameat(s.Folder.Get(), s.Link.c_str(), s.Folder.Get(), s.Name.c_str()) != 0)
        return Failed(error, "cannot replace", s.Target);
    s.Link.clear();
    return true;
}

bool CheckNotMountPoint(const std::string& pathIn, std::string* error)
{
    const std::string path = Trimmed(pathIn);
    TItem item;
    if (!OpenItem(path, item, error))
        return false;
    return !S_ISDIR(item.St.st_mode) || !IsMountRoot(item) || FailedAs(error, MountPointReason(path));
}

bool RemoveTree(const std::string& pathIn, std::string* error)
{
    const std::string path = Trimmed(pathIn);
    TItem item;
    if (!OpenItem(path, item, error))
        return false;
    if (!S_ISDIR(item.St.st_mode))
        return ::unlinkat(item.Folder.Get(), item.Name.c_str(), 0) == 0 ||
               Failed(error, "cannot remove", path);
    // Its contents would go, and the folder itself could not.
    if (IsMountRoot(item))
        return FailedAs(error, MountPointReason(path));
    const TDescriptor folder(OpenFolderAt(item.Folder.Get(), item.Name, item.St));
    if (!folder.Valid())
        return Failed(error, "cannot remove", path);
    // Checked whole first, so that nothing is removed from a tree that is refused.
    if (!CheckOneFileSystem(folder.Get(), path, item.St.st_dev, error) ||
        !RemoveAllIn(folder.Get(), path, item.St.st_dev, error))
        return false;
    return ::unlinkat(item.Folder.Get(), item.Name.c_str(), AT_REMOVEDIR) == 0 ||
           Failed(error, "cannot remove", path);
}

std::string WorkingFolder()
{
    std::string folder(4096, '\0');
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE)
            return {};
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder;
}

} // namespace platform
