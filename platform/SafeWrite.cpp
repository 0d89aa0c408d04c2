#include "platform/SafeWrite.h"

#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/WriteSeam.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Writes in pieces of this size, so that a failure half-way can be injected and observed.
constexpr size_t WriteChunk = 1 << 20;

void SetError(std::string* error, const std::string& what, const std::string& path)
{
    if (error)
        *error = what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    int writeNumber = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        ++writeNumber;
        if (!WriteMayProceed(writeNumber)) {
            errno = EIO;
            return false;
        }
        const size_t n = std::min(WriteChunk, bytes.size() - done);
        const ssize_t written = ::write(fd, bytes.data() + done, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Extended attributes of source onto the open file fd: those of the user namespace must come
// along; the others (access lists, security labels) are copied where we are allowed to.
bool CopyAttributes(const std::string& source, int fd)
{
    ssize_t size = ::listxattr(source.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP; // a file system without attributes: nothing to keep
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::listxattr(source.c_str(), names.data(), names.size() - 1);
    if (size < 0)
        return false;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const bool user = std::strncmp(name, "user.", 5) == 0;
        std::vector<char> value;
        ssize_t length = ::getxattr(source.c_str(), name, nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<size_t>(length));
            length = ::getxattr(source.c_str(), name, value.data(), value.size());
        }
        if ((length < 0 || ::fsetxattr(fd, name, value.data(), static_cast<size_t>(length), 0) != 0) && user)
            return false;
    }
    return true;
}

// A name in the folder of target that nothing uses yet; WriteNewFileLike creates it exclusively,
// so a name taken meanwhile only costs another try.
std::string TemporaryNameFor(const std::string& target, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
    const auto slash = target.rfind('/');
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + "." + std::to_string(::getpid()) +
           "." + std::to_string(counter++) + "." + std::to_string(attempt) + ".tmp";
}

// Writes bytes into the new file fd when ok, flushes and closes it; on any failure the file at
// path is removed again.
bool FillNewFile(int fd, const std::string& path, std::span<const uint8_t> bytes, bool ok, std::string* error)
{
    if (ok && !(WriteAll(fd, bytes) && ::fsync(fd) == 0)) {
        SetError(error, "cannot write", path);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        SetError(error, "cannot write", path);
        ok = false;
    }
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

// Creates path exclusively with mode 0666 less the umask and fills it with bytes.
bool CreateFilled(const std::string& path, std::span<const uint8_t> bytes, std::string* error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, "cannot create", path);
        return false;
    }
    return FillNewFile(fd, path, bytes, true, error);
}

// Writes a temporary file beside target with write(name); returns its name, empty on failure.
template <typename Write> std::string WriteTemporaryBeside(const std::string& target, Write write)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryNameFor(target, attempt);
        if (write(temp))
            return temp;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Puts the written temporary file in place of target.
bool RenameOver(const std::string& temp, const std::string& target, std::string* error)
{
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        SetError(error, "cannot rename over", target);
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

} // namespace

std::string ResolvedPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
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

bool WriteNewFileLike(const std::string& path, std::span<const uint8_t> bytes, const std::string& like,
                      std::string* error)
{
    struct stat original
    {
    };
    if (::stat(like.c_str(), &original) != 0) {
        SetError(error, "cannot read the attributes of", like);
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, "cannot create", path);
        return false;
    }
    // Group before mode: a change of group may clear the set-group-id bit. A group we may not give
    // the file is not worth failing for; the mode is, as it keeps a private photo private. The
    // owner stays ours; only root could give it away.
    if (original.st_gid != ::getegid() || original.st_uid != ::geteuid())
        (void)::fchown(fd, ::geteuid() == 0 ? original.st_uid : uid_t(-1), original.st_gid);
    bool ok = CopyAttributes(like, fd);
    if (!ok)
        SetError(error, "cannot keep the extended attributes of", like);
    // The mode after the attributes: a copied access list would set the group bits anew.
    if (ok && ::fchmod(fd, original.st_mode & 07777) != 0) {
        SetError(error, "cannot write", path);
        ok = false;
    }
    return FillNewFile(fd, path, bytes, ok, error);
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes, std::string* error)
{
    const std::string target = ResolvedPath(path);
    if (target.empty()) {
        SetError(error, "cannot find", path);
        return false;
    }
    const auto stamp = ReadFileStamp(target);
    if (!stamp || stamp->IsDirectory) {
        if (stamp)
            errno = EISDIR;
        SetError(error, "cannot replace", target);
        return false;
    }

    const std::string temp = WriteTemporaryBeside(
        target, [&](const std::string& name) { return WriteNewFileLike(name, bytes, target, error); });
    if (temp.empty())
        return false;
    if (!WriteFileStamp(temp, *stamp)) {
        SetError(error, "cannot keep the times and mode of", target);
        ::unlink(temp.c_str());
        return false;
    }
    return RenameOver(temp, target, error);
}

bool WriteSharedFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error)
{
    std::string target = ResolvedPath(path);
    const bool exists = !target.empty();
    if (!exists)
        target = path;
    else if (const auto stamp = ReadFileStamp(target); !stamp || stamp->IsDirectory) {
        errno = EISDIR;
        SetError(error, "cannot replace", target);
        return false;
    }

    const std::string temp = WriteTemporaryBeside(target, [&](const std::string& name) {
        return exists ? WriteNewFileLike(name, bytes, target, error) : CreateFilled(name, bytes, error);
    });
    return !temp.empty() && RenameOver(temp, target, error);
}

bool WriteNewFile(const std::string& path, std::span<const uint8_t> bytes, bool replace, std::string* error)
{
    if (replace)
        return WriteSharedFile(path, bytes, error);
    const std::string temp =
        WriteTemporaryBeside(path, [&](const std::string& name) { return CreateFilled(name, bytes, error); });
    if (temp.empty())
        return false;
    // The name is taken only if nothing holds it.
    if (!RenameNoReplace(temp, path, nullptr)) {
        SetError(error, "cannot create", path);
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

} // namespace platform
