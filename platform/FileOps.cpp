#include "platform/FileOps.h"

#include "platform/Descriptor.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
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
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return Failed(error, "cannot rename to", to);
    // A file system without the flag: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0)
            return true;
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return Failed(error, "cannot rename", from);
    }
    // A folder takes no link: it is renamed when nothing holds the name, which leaves a short race
    // on such file systems.
    struct stat st
    {
    };
    if (errno != EPERM || ::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Failed(error, "cannot rename to", to);
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return Failed(error, "cannot rename to", to);
    }
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed(error, "cannot rename to", to);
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

bool CopyBytes(int in, int out)
{
    // In the kernel where it can; plain reads where the file systems do not take it.
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            return true;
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
    }
}

std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The open regular file in (stat st) to the free name to, flushed, with st's mode bits and times.
// An unnamed file that gets its name when complete where the file system allows.
bool CopyOpenFile(int in, const struct stat& st, const std::string& to, std::string* error)
{
    const auto [folder, name] = SplitPath(to);
    const TDescriptor dir(::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.Get() < 0)
        return Failed(error, "cannot copy to", to);
    TDescriptor out(::openat(dir.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    bool named = false;
    if (out.Get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Failed(error, "cannot copy to", to);
        out.Reset(::openat(dir.Get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (out.Get() < 0)
            return Failed(error, "cannot copy to", to);
        named = true;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    bool done = CopyBytes(in, out.Get()) && ::fchmod(out.Get(), st.st_mode & 07777) == 0 &&
                ::futimens(out.Get(), times) == 0 && ::fsync(out.Get()) == 0;
    if (done && !named) {
        const std::string self = "/proc/self/fd/" + std::to_string(out.Get());
        done = ::linkat(AT_FDCWD, self.c_str(), dir.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (!done) {
        const int saved = errno;
        if (named)
            ::unlinkat(dir.Get(), name.c_str(), 0);
        errno = saved;
        return Failed(error, "cannot copy to", to);
    }
    ::fsync(dir.Get());
    return true;
}

// CopyTree without the clean-up; made says whether anything was put at to.
bool CopyEntry(const std::string& from, const std::string& to, std::string* error, bool& made)
{
    struct stat st
    {
    };
    if (::lstat(from.c_str(), &st) != 0)
        return Failed(error, "cannot copy", from);
    if (S_ISREG(st.st_mode)) {
        const TDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.Get() < 0)
            return Failed(error, "cannot copy", from);
        made = CopyOpenFile(in.Get(), st, to, error);
        return made;
    }
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size())
            return Failed(error, "cannot copy", from);
        target.resize(size_t(n));
        made = ::symlink(target.c_str(), to.c_str()) == 0;
        return made || Failed(error, "cannot copy to", to);
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTSUP;
        return Failed(error, "cannot copy the special file", from);
    }
    // Private until complete, then the source's mode bits and times.
    if (::mkdir(to.c_str(), 0700) != 0)
        return Failed(error, "cannot copy to", to);
    made = true;
    DIR* listing = ::opendir(from.c_str());
    if (!listing)
        return Failed(error, "cannot copy", from);
    bool done = true;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool child = false;
        if (!CopyEntry(from + "/" + name, to + "/" + name, error, child)) {
            done = false;
            break;
        }
        errno = 0;
    }
    if (done && errno != 0)
        done = Failed(error, "cannot read the folder", from);
    ::closedir(listing);
    if (!done)
        return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const TDescriptor dir(::open(to.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.Get() < 0 || ::fsync(dir.Get()) != 0 || ::fchmod(dir.Get(), st.st_mode & 07777) != 0 ||
        ::futimens(dir.Get(), times) != 0)
        return Failed(error, "cannot copy to", to);
    return true;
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
    return CopyOpenFile(in.Get(), st, to, error);
}

bool CopyTree(const std::string& from, const std::string& to, std::string* error)
{
    bool made = false;
    if (CopyEntry(from, to, error, made))
        return true;
    if (made) {
        const int saved = errno;
        RemoveTree(to);
        errno = saved;
    }
    return false;
}

bool MoveByCopy(const std::string& from, const std::string& to, std::string* error)
{
    if (!CopyTree(from, to, error))
        return false;
    // The new name is on disk before the old one goes.
    const TDescriptor dir(::open(SplitPath(to).first.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    std::string reason;
    if (RemoveTree(from, &reason))
        return true;
    if (error)
        *error = "copied to " + to + ", but " + reason;
    return false;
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
    struct stat a
    {
    }, b{};
    return ::lstat(path.c_str(), &a) == 0 && ::stat(folder.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

bool RemoveTree(const std::string& path, std::string* error)
{
    // remove_all removes a symbolic link itself and never descends through one.
    std::error_code ec;
    const std::filesystem::path target(path);
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        errno = ENOENT;
        return Failed(error, "cannot remove", path);
    }
    std::filesystem::remove_all(target, ec);
    if (ec && error)
        *error = "cannot remove " + path + ": " + ec.message();
    return !ec;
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
