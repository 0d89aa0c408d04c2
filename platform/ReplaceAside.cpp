#include "platform/ReplaceAside.h"

#include "platform/LargeBuffer.h"
#include "platform/SafeWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string ErrnoText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Renames from to to unless to exists. -1 with errno EEXIST when the name is taken.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without RENAME_NOREPLACE: link(2) also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    if (::unlink(from.c_str()) != 0) {
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

struct TFileBytes
{
    TLargeBuffer<uint8_t> Data; // not zero-filled first: every byte is read into it
    size_t Size = 0;
    std::span<const uint8_t> View() const { return {Data.get(), Size}; }
};

bool ReadAll(const std::string& path, TFileBytes& bytes, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot open", path));
        return false;
    }
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        bytes.Size = static_cast<size_t>(st.st_size);
        bytes.Data.reset(static_cast<uint8_t*>(AllocateLargeBuffer(bytes.Size)));
        ok = bytes.Data != nullptr;
        size_t done = 0;
        while (ok && done < bytes.Size) {
            const ssize_t n = ::read(fd, bytes.Data.get() + done, bytes.Size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    if (!ok)
        SetError(error, ErrnoText("cannot read", path));
    ::close(fd);
    return ok;
}

} // namespace

bool ReplaceAside(const std::string& path, const TContentsFromOriginal& make, std::string* error,
                  TReplaceAsideObserver* observer)
{
    const std::string target = ResolvedPath(path);
    if (target.empty()) {
        SetError(error, ErrnoText("cannot open", path));
        return false;
    }
    struct stat original
    {
    };
    if (::stat(target.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) {
        SetError(error, "not a regular file: " + path);
        return false;
    }

    std::string aside;
    bool moved = false;
    for (unsigned n = 0; n < 100000 && !moved; ++n) {
        aside = target + std::to_string(n);
        if (RenameNoReplace(target, aside) == 0)
            moved = true;
        else if (errno != EEXIST)
            break;
    }
    if (!moved) {
        SetError(error, ErrnoText("cannot rename", path));
        return false;
    }

    bool ok = !observer || observer->MovedAside(aside);
    if (!ok)
        SetError(error, "interrupted");
    TFileBytes bytes;
    ok = ok && ReadAll(aside, bytes, error);
    std::optional<std::span<const uint8_t>> contents;
    if (ok) {
        contents = make(bytes.View(), error);
        ok = contents.has_value();
    }
    ok = ok && WriteNewFileLike(target, *contents, aside, error);

    if (ok) {
        // Only once the new file and its name are on disk may the original go.
        SyncFolderOf(target);
        ::unlink(aside.c_str());
        return true;
    }
    // Put the original back. WriteNewFileLike removed what it created, so the name is free unless
    // someone else took it meanwhile; then the original stays under the aside name rather than
    // overwriting that file.
    if (RenameNoReplace(aside, target) != 0 && error)
        *error += "; the original was kept as " + aside;
    SyncFolderOf(target);
    return false;
}

} // namespace platform
