#include "platform/PathChain.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool LiesWithin(const std::string& folder, const std::string& item)
{
    struct stat target
    {
    };
    // Only a folder holds anything; a file is never a folder to go into (asked for every drag move).
    if (::lstat(item.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
        return false;
    // Walked up by "..", each step from the folder opened one before, so that no path spelling,
    // link or rename of a parent meanwhile decides where the chain goes.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool within = false;
    // A chain deeper than any path the system accepts means a loop; it ends there.
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat here
        {
        };
        if (::fstat(fd, &here) != 0)
            break;
        if (here.st_dev == target.st_dev && here.st_ino == target.st_ino) {
            within = true;
            break;
        }
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat up
        {
        };
        if (parent < 0 || ::fstat(parent, &up) != 0 ||
            (up.st_dev == here.st_dev && up.st_ino == here.st_ino)) {
            // The root is its own parent.
            if (parent >= 0)
                ::close(parent);
            break;
        }
        ::close(fd);
        fd = parent;
    }
    ::close(fd);
    return within;
}

bool SameEntry(const std::string& a, const std::string& b)
{
    struct stat first
    {
    }, second{};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SyncFolder(const std::string& folder, std::string* error)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && ::fsync(fd) == 0;
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    if (!done && error)
        *error = "cannot flush " + folder + ": " + std::strerror(saved);
    return done;
}

} // namespace platform
