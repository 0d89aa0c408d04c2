#include "platform/FileOps.h"

#include "platform/ReadOnlyFile.h"
#include "platform/SafeWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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
    if (errno != EXDEV)
        return false;
    if (!CopyFile(from, to, error))
        return false;
    if (!RemoveFile(from, error)) {
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool CopyFile(const std::string& from, const std::string& to, std::string* error)
{
    const auto source = TReadOnlyFile::Open(from, error);
    if (!source)
        return false;
    TFileBytes bytes;
    if (!source->ReadWhole(bytes, error))
        return false;
    if (!WriteNewFile(to, bytes.View(), false, error))
        return false;
    if (!SetFileMode(to, source->Mode(), error)) {
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    }
    return true;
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
