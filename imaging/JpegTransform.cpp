#include "JpegTransform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

std::function<bool(const std::string&)> g_fileHook;

// TurboJPEG numbers its operations differently from ours; map them by name, never by value.
struct TOpEntry
{
    TJpegTransformOp Op;
    int TjOp;
};
constexpr TOpEntry OpTable[] = {
    {TJpegTransformOp::Rotate90, TJXOP_ROT90},        {TJpegTransformOp::Rotate180, TJXOP_ROT180},
    {TJpegTransformOp::Rotate270, TJXOP_ROT270},      {TJpegTransformOp::FlipHorizontal, TJXOP_HFLIP},
    {TJpegTransformOp::FlipVertical, TJXOP_VFLIP},    {TJpegTransformOp::Transpose, TJXOP_TRANSPOSE},
    {TJpegTransformOp::Transverse, TJXOP_TRANSVERSE},
};

struct THandleCloser
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using THandle = std::unique_ptr<void, THandleCloser>;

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

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string* error)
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
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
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

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Extended attributes of source onto the open file fd. File managers keep tags, ratings and
// comments there (Dolphin's user.xdg.*), so losing one of the user namespace is a failure; the
// others (ACLs, labels) are copied where we are allowed to.
bool CopyAttributes(const std::string& source, int fd, std::string* error)
{
    ssize_t size = ::listxattr(source.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP; // a file system without attributes: nothing to keep
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::listxattr(source.c_str(), names.data(), names.size() - 1);
    if (size < 0) {
        SetError(error, ErrnoText("cannot list the attributes of", source));
        return false;
    }
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const bool user = std::strncmp(name, "user.", 5) == 0;
        std::vector<char> value;
        ssize_t length = ::getxattr(source.c_str(), name, nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<size_t>(length));
            length = ::getxattr(source.c_str(), name, value.data(), value.size());
        }
        if ((length < 0 || ::fsetxattr(fd, name, value.data(), static_cast<size_t>(length), 0) != 0) &&
            user) {
            SetError(error, ErrnoText(std::string("cannot keep the attribute ") + name + " of", source));
            return false;
        }
    }
    return true;
}

// Creates path exclusively with the given bytes and the attributes, mode and group of the file at
// source, flushed to disk. On failure a file it created is removed again.
bool WriteNewFile(const std::string& path, std::span<const uint8_t> bytes, const std::string& source,
                  const struct stat& original, std::string* error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create", path));
        return false;
    }
    // Group before mode: a change of group may clear the set-group-id bit. A group we may not
    // give the file is not worth failing for; the mode is, as it keeps a private photo private.
    if (original.st_gid != ::getegid())
        (void)::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
    bool ok = CopyAttributes(source, fd, error);
    // The mode after the attributes: a copied access list would set the group bits anew.
    if (ok && !(::fchmod(fd, original.st_mode & 07777) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0)) {
        SetError(error, ErrnoText("cannot write", path));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        SetError(error, ErrnoText("cannot write", path));
        ok = false;
    }
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

} // namespace

void SetJpegTransformFileHook(std::function<bool(const std::string&)> hook)
{
    g_fileHook = std::move(hook);
}

std::optional<std::vector<uint8_t>> TransformJpeg(std::span<const uint8_t> jpeg,
                                                  const TJpegTransformOptions& options, std::string* error)
{
    if (jpeg.empty()) {
        SetError(error, "empty file");
        return std::nullopt;
    }
    tjtransform transform{};
    for (const auto& entry : OpTable)
        if (entry.Op == options.Op)
            transform.op = entry.TjOp;
    transform.options = (options.Trim ? TJXOPT_TRIM : 0) | (options.Gray ? TJXOPT_GRAY : 0) |
                        (options.CopyAllMarkers ? 0 : TJXOPT_COPYNONE);

    THandle handle(tjInitTransform());
    if (!handle) {
        SetError(error, tjGetErrorStr2(nullptr));
        return std::nullopt;
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // A warning (for example a truncated scan) would leave a silently damaged picture: stop and
    // count it as a failure.
    const int rc = tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &outSize, &transform,
                               TJFLAG_STOPONWARNING);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
    if (rc != 0 || !out || outSize == 0) {
        SetError(error, tjGetErrorStr2(handle.get()));
        return std::nullopt;
    }
    return std::vector<uint8_t>(out, out + outSize);
}

bool TransformJpegFile(const std::string& path, const TJpegTransformOptions& options, std::string* error)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        SetError(error, ErrnoText("cannot open", path));
        return false;
    }
    const std::string target = real.get();
    struct stat original
    {
    };
    if (::stat(target.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) {
        SetError(error, "not a regular file: " + path);
        return false;
    }

    std::string temp;
    bool moved = false;
    for (unsigned n = 0; n < 100000 && !moved; ++n) {
        temp = target + std::to_string(n);
        if (RenameNoReplace(target, temp) == 0)
            moved = true;
        else if (errno != EEXIST)
            break;
    }
    if (!moved) {
        SetError(error, ErrnoText("cannot rename", path));
        return false;
    }

    bool ok = !g_fileHook || g_fileHook(temp);
    if (!ok)
        SetError(error, "interrupted");
    std::vector<uint8_t> bytes;
    ok = ok && ReadAll(temp, bytes, error);
    std::optional<std::vector<uint8_t>> result;
    if (ok) {
        result = TransformJpeg(bytes, options, error);
        ok = result.has_value();
    }
    ok = ok && WriteNewFile(target, *result, temp, original, error);

    if (ok) {
        // Only once the rotated file and its name are on disk may the original go.
        SyncFolderOf(target);
        ::unlink(temp.c_str());
        return true;
    }
    // Put the original back. WriteNewFile removed what it created, so the name is free unless
    // someone else took it meanwhile; then the original stays under the temporary name rather
    // than overwriting that file.
    if (RenameNoReplace(temp, target) != 0 && error)
        *error += "; the original was kept as " + temp;
    SyncFolderOf(target);
    return false;
}
