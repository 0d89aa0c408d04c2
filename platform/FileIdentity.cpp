/*
 * Records which file a name led to and how it looked, so that a later write can check it still
 * replaces that file. IdentityOfOpenFile takes the state from fstat, or from the stat taken at
 * open when that names the same file. It finds the file's present absolute path through
 * /proc/self/fd or realpath, accepting a path only when it stats to the same device and inode. It
 * also records the device and inode of the holding folder. StillLeadsThere and StillTheFileRead
 * compare two such identities, and every mismatch reports ChangedSinceRead.
 */
#include "platform/FileIdentity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// errno is read when the message is built, so this must run before any other call changes it.
bool Fail(std::string* error, const std::string& what, const std::string& path)
{
    if (error)
        *error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

// Where the open file lies now, from the kernel's own record of the descriptor; realpath of the name
// where /proc is missing, trusted only when it leads to the same file.
std::string PathOfOpenFile(int fd, const std::string& name, const struct stat& st)
{
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
    // An answer filling the whole buffer may be cut short and is refused; one not starting with
    // '/' names no path.
    if (n > 0 && size_t(n) < sizeof link && link[0] == '/') {
        struct stat now
        {
        };
        // A removed file reads as "path (deleted)": that name no longer leads to it.
        std::string path(link, size_t(n));
        // Matching device and inode prove this name leads to the open file now.
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            return path;
    }
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
    struct stat now
    {
    };
    if (real && ::stat(real.get(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        return real.get();
    // Empty: no name was found that leads to the open file.
    return {};
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

TFileState TFileState::Of(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_nlink};
}

bool TFileState::SameState(const TFileState& now, bool exchanged) const
{
    // Example: a file with two names whose sibling was renamed has a moved change time, yet counts
    // as the same while size and write time match.
    return SameFile(now) && Size == now.Size && SameTime(Modified, now.Modified) &&
           (exchanged || SameTime(Changed, now.Changed) || Links > 1 || now.Links > 1);
}

bool TFileState::ChangedBefore(const timespec& time) const
{
    // Compared by seconds, then nanoseconds: (5 s, 900 ns) is before (6 s, 0 ns), and equal times
    // are not before.
    return Changed.tv_sec < time.tv_sec || (Changed.tv_sec == time.tv_sec && Changed.tv_nsec < time.tv_nsec);
}

std::optional<TFileIdentity> IdentityOfOpenFile(int fd, const std::string& path, std::string* error,
                                                const struct stat* opened)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        Fail(error, "cannot read the identity of", path);
        return std::nullopt;
    }
    TFileIdentity identity;
    identity.SetFile(st);
    // A stat from another file, for one replaced before the fstat, is not taken.
    if (opened && opened->st_dev == st.st_dev && opened->st_ino == st.st_ino)
        identity.SetFile(*opened); // the state before any byte was read
    identity.Path = PathOfOpenFile(fd, path, st);
    if (identity.Path.empty()) {
        // Removed or replaced while it was read: said as for any file gone, or as a file changed.
        struct stat now
        {
        };
        if (error)
            *error = ::stat(path.c_str(), &now) != 0 && (errno == ENOENT || errno == ENOTDIR)
                         ? std::string("no longer exists")
                         : ChangedSinceRead(path);
        return std::nullopt;
    }
    const auto slash = identity.Path.rfind('/');
    // "/a" gives the folder "/" and "/x/a" gives "/x"; Path is absolute, so a slash is always
    // found.
    const std::string folder = slash == 0 ? "/" : identity.Path.substr(0, slash);
    struct stat dir
    {
    };
    if (::stat(folder.c_str(), &dir) != 0) {
        Fail(error, "cannot read the folder of", path);
        return std::nullopt;
    }
    identity.FolderDevice = dir.st_dev;
    identity.FolderInode = dir.st_ino;
    return identity;
}

std::optional<TFileIdentity> IdentityOf(const std::string& path, std::string* error)
{
    // O_PATH needs no read right on the file, and fstat and the /proc lookup work on such a
    // descriptor.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, "cannot find", path);
        return std::nullopt;
    }
    auto identity = IdentityOfOpenFile(fd, path, error);
    ::close(fd);
    return identity;
}

bool StillLeadsThere(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                     std::string* error)
{
    // Either the very file, or another file saved at the same path in the same folder, as a
    // program replacing it would leave.
    if (now.SameFile(earlier) || (now.Path == earlier.Path && now.FolderDevice == earlier.FolderDevice &&
                                  now.FolderInode == earlier.FolderInode))
        return true;
    if (error)
        *error = ChangedSinceRead(name);
    return false;
}

bool StillTheFileRead(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                      std::string* error)
{
    if (!StillLeadsThere(earlier, now, name, error))
        return false;
    // With the default exchanged false, the change time counts while the file has one name.
    if (now.SameState(earlier))
        return true;
    if (error)
        *error = ChangedSinceRead(name);
    return false;
}

std::string ChangedSinceRead(const std::string& name)
{
    return name + " was changed or replaced by another program since it was read; nothing was written";
}

} // namespace platform
