#include "imaging/JpegTransform.h"

#include "platform/LargeBuffer.h"
#include "platform/SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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

struct TFileBytes
{
    platform::TLargeBuffer<uint8_t> Data; // not zero-filled first: every byte is read into it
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
        bytes.Data.reset(static_cast<uint8_t*>(platform::AllocateLargeBuffer(bytes.Size)));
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

struct TTjFree
{
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

using TTjBuffer = std::unique_ptr<unsigned char, TTjFree>;

// The transformed JPEG in a TurboJPEG buffer, handed on without a copy.
struct TTransformed
{
    TTjBuffer Data;
    size_t Size = 0;
    std::span<const uint8_t> View() const { return {Data.get(), Size}; }
};

std::optional<TTransformed> Transform(std::span<const uint8_t> jpeg, const TJpegTransformOptions& options,
                                      std::string* error)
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
    // A lossless transform writes about as many bytes as it reads. Left to itself TurboJPEG starts
    // from 4 KB and doubles, copying every time: for a 12-megapixel photo several megabytes of
    // copies into fresh pages. A larger result still grows the buffer.
    const unsigned long capacity = std::min<unsigned long>(jpeg.size() + jpeg.size() / 8 + 65536, INT_MAX);
    // TurboJPEG frees with free(), so the buffer may come from the large-buffer helper.
    TTjBuffer initial(static_cast<unsigned char*>(platform::AllocateLargeBuffer(capacity)));
    unsigned char* out = initial.get();
    unsigned long outSize = initial ? capacity : 0;
    // A warning (for example a truncated scan) would leave a silently damaged picture: stop and
    // count it as a failure.
    const int rc = tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &outSize, &transform,
                               TJFLAG_STOPONWARNING);
    // Grown, the result lies in a buffer of the library's own, and ours is left to us to free.
    TTransformed result{out == initial.get() ? std::move(initial) : TTjBuffer(out), size_t(outSize)};
    if (rc != 0 || !out || outSize == 0) {
        SetError(error, tjGetErrorStr2(handle.get()));
        return std::nullopt;
    }
    return result;
}

} // namespace

void SetJpegTransformFileHook(std::function<bool(const std::string&)> hook)
{
    g_fileHook = std::move(hook);
}

std::optional<std::vector<uint8_t>> TransformJpeg(std::span<const uint8_t> jpeg,
                                                  const TJpegTransformOptions& options, std::string* error)
{
    const std::optional<TTransformed> result = Transform(jpeg, options, error);
    if (!result)
        return std::nullopt;
    return std::vector<uint8_t>(result->View().begin(), result->View().end());
}

bool TransformJpegFile(const std::string& path, const TJpegTransformOptions& options, std::string* error)
{
    const std::string target = platform::ResolvedPath(path);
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
    TFileBytes bytes;
    ok = ok && ReadAll(temp, bytes, error);
    std::optional<TTransformed> result;
    if (ok) {
        result = Transform(bytes.View(), options, error);
        ok = result.has_value();
    }
    ok = ok && platform::WriteNewFileLike(target, result->View(), temp, error);

    if (ok) {
        // Only once the rotated file and its name are on disk may the original go.
        platform::SyncFolderOf(target);
        ::unlink(temp.c_str());
        return true;
    }
    // Put the original back. WriteNewFileLike removed what it created, so the name is free unless
    // someone else took it meanwhile; then the original stays under the temporary name rather
    // than overwriting that file.
    if (RenameNoReplace(temp, target) != 0 && error)
        *error += "; the original was kept as " + temp;
    platform::SyncFolderOf(target);
    return false;
}
