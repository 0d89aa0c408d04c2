/*
 * Opens a name as a regular file to read, and turns a failed open into a TOpenFailure from which
 * UnreachableReason and UnreachableCause make the user's words. Open checks the type on the opened
 * descriptor and keeps its fstat, so Size, Mode and Identity all describe the file as opened,
 * before any read. ReadAt loops pread to a full count, and ReadWhole sizes its buffer from the
 * opened size.
 */
#include "platform/ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string UnreachableCause(const TOpenFailure& failure)
{
    if (failure.Gone())
        return {};
    if (failure.NotAFile)
        return "not a regular file";
    if (failure.DanglingLink)
        return "the link leads to nothing";
    return std::strerror(failure.Errno);
}

std::string UnreachableReason(const TOpenFailure& failure)
{
    return failure.Gone() ? "no longer exists" : "cannot be reached: " + UnreachableCause(failure);
}

std::unique_ptr<TReadOnlyFile> TReadOnlyFile::Open(const std::string& path, std::string* error,
                                                   TOpenFailure* failure)
{
    // Keeps errno across the lstat and the message building, so the caller still sees the open's
    // error.
    const auto fail = [&](const char* what, bool notAFile) {
        const int code = errno;
        if (failure) {
            *failure = TOpenFailure{code, notAFile, false};
            struct stat link
            {
            };
            // The name itself is there: a link whose target is gone is no gone file.
            failure->DanglingLink = code == ENOENT && !path.empty() && ::lstat(path.c_str(), &link) == 0;
        }
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(code);
        errno = code;
        return nullptr;
    };
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // An empty path fails as ENOENT without a system call, which then reads as a gone file.
    int fd = path.empty() ? (errno = ENOENT, -1) : ::open(path.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) // O_NOATIME on a file that is not ours
        fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return fail("cannot open", false);
    struct stat st
    {
    };
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // A folder reports EISDIR; any other non-regular file reports EINVAL with NotAFile set, so
        // Gone is false for it.
        const int saved = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = saved;
        return fail("cannot read", known && !S_ISDIR(st.st_mode));
    }
    std::unique_ptr<TReadOnlyFile> file(new TReadOnlyFile);
    file->fd_ = fd;
    file->path_ = path;
    file->opened_ = st;
    return file;
}

TReadOnlyFile::~TReadOnlyFile()
{
    ::close(fd_);
}

size_t TReadOnlyFile::ReadAt(uint64_t off, void* buf, size_t n) const
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, static_cast<uint8_t*>(buf) + done, n - done, off_t(off + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the file shrank under us, or a read error: the caller sees the short count
        done += size_t(got);
    }
    return done;
}

bool TReadOnlyFile::ReadWhole(TFileBytes& bytes, std::string* error) const
{
    bytes.Size = size_t(Size());
    // At least one byte is asked for, so an empty file is not taken for a failed allocation.
    bytes.Data.reset(static_cast<uint8_t*>(AllocateLargeBuffer(bytes.Size ? bytes.Size : 1)));
    // Cleared so that a short read with no error set reads as a shorter file, not as a stale
    // error.
    errno = 0;
    if (bytes.Data && ReadAt(0, bytes.Data.get(), bytes.Size) == bytes.Size)
        return true;
    if (error)
        *error = "cannot read " + path_ + ": " +
                 (!bytes.Data ? std::strerror(ENOMEM)
                  : errno     ? std::strerror(errno)
                              : "the file is shorter");
    return false;
}

std::optional<TFileIdentity> TReadOnlyFile::Identity(std::string* error, const TFileIdentity* earlier) const
{
    // The identity is built from the stat taken at open, then checked against earlier only when
    // both are there.
    auto identity = IdentityOfOpenFile(fd_, path_, error, &opened_);
    if (identity && earlier && !StillTheFileRead(*earlier, *identity, path_, error))
        return std::nullopt;
    return identity;
}

} // namespace platform
