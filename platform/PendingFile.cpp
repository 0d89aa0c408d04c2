#include "platform/PendingFile.h"

#include "platform/Leftovers.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Tries fresh marked names for target until make takes one; a name taken meanwhile (EEXIST) is
// passed over, a few times. The name taken, or empty with errno set.
template <typename Make>
std::string TakeMarkedName(const std::string& target, std::string_view suffix, Make make)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = LeftoverName(target, suffix);
        if (make(name))
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace

bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag (most FUSE disks): a hard link refuses an existing name too.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
        if (::unlinkat(fromDir, from.c_str(), 0) == 0)
            return true;
        const int saved = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        errno = saved;
        return false;
    }
    // A folder takes no link, nor does a file on a disk without links (FAT, exFAT): it is renamed
    // when nothing holds the name, which leaves a short race on such file systems.
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat st
    {
    };
    if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

TPendingFile::TPendingFile(int folder, std::string target, std::string_view suffix)
    : folder_(folder), target_(std::move(target)), suffix_(suffix)
{
}

TPendingFile::~TPendingFile()
{
    if (!marked_.empty() && !placed_)
        ::unlinkat(folder_, marked_.c_str(), 0);
}

bool TPendingFile::Create(bool unnamed, mode_t mode)
{
    if (unnamed) {
        fd_.Reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_.Valid()) {
            HoldLeftover(fd_.Get());
            return true;
        }
        // Only a file system without unnamed files goes on with a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    marked_ = TakeMarkedName(target_, suffix_, [&](const std::string& name) {
        fd_.Reset(::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd_.Valid())
            return false;
        HoldLeftover(fd_.Get());
        return true;
    });
    return !marked_.empty();
}

bool TPendingFile::Name()
{
    if (marked_.empty())
        marked_ = TakeMarkedName(target_, suffix_, [&](const std::string& name) { return Link(name); });
    return !marked_.empty();
}

bool TPendingFile::RenameOver()
{
    if (::renameat(folder_, marked_.c_str(), folder_, target_.c_str()) != 0)
        return false;
    placed_ = true;
    return true;
}

bool TPendingFile::Exchange()
{
    return ::renameat2(folder_, marked_.c_str(), folder_, target_.c_str(), RENAME_EXCHANGE) == 0;
}

bool TPendingFile::TakeFreeName()
{
    if (marked_.empty() ? !Link(target_) : !RenameNoReplaceAt(folder_, marked_, folder_, target_))
        return false;
    placed_ = true;
    return true;
}

// Linking an unnamed file goes through its /proc entry.
bool TPendingFile::Link(const std::string& name) const
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    return ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace platform
