#include "platform/SafeWrite.h"

#include "platform/Descriptor.h"
#include "platform/Leftovers.h"
#include "platform/PendingFile.h"
#include "platform/WriteSeam.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Writes in pieces of this size, so that a failure half-way can be injected and observed.
constexpr size_t WriteChunk = 1 << 20;

bool Fail(std::string* error, const std::string& what, const std::string& path)
{
    if (error)
        *error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

std::string ResolvedPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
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

// Extended attributes of the open file source onto the open file fd: those of the user namespace
// must come along; the others (access lists, security labels) are copied where we are allowed to.
bool CopyAttributes(int source, int fd)
{
    ssize_t size = ::flistxattr(source, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP; // a file system without attributes: nothing to keep
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::flistxattr(source, names.data(), names.size() - 1);
    if (size < 0)
        return false;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const bool user = std::strncmp(name, "user.", 5) == 0;
        std::vector<char> value;
        ssize_t length = ::fgetxattr(source, name, nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<size_t>(length));
            length = ::fgetxattr(source, name, value.data(), value.size());
        }
        if ((length < 0 || ::fsetxattr(fd, name, value.data(), static_cast<size_t>(length), 0) != 0) && user)
            return false;
    }
    return true;
}

// Linking an unnamed file needs its /proc entry.
bool CanNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// A safe write's temporary file in the folder of its target (a TPendingFile), with what it keeps
// of the file it replaces, and each step told to the write seam.
class TTemporary
{
public:
    TTemporary(int folder, const std::string& folderPath, const std::string& target)
        : folder_(folder), folderPath_(folderPath), path_(folderPath + "/" + target),
          file_(folder, target, TemporarySuffix)
    {
    }

    // Creates it with mode (less the umask).
    bool Create(mode_t mode, std::string* error)
    {
        if (!file_.Create(UnnamedTemporaryAllowed() && CanNameUnnamedFiles(), mode))
            return Fail(error, "cannot create a file in", folderPath_);
        WriteStepReached(TWriteStep::Created);
        return true;
    }

    // Gives it the group, extended attributes and mode bits of the open file original (stat as st).
    bool Like(int original, const struct stat& st, std::string* error)
    {
        const int fd = file_.Descriptor();
        // Group before mode: a change of group may clear the set-group-id bit. A group we may not give
        // the file is not worth failing for; the mode is, as it keeps a private photo private. The
        // owner stays ours; only root could give it away.
        if (st.st_gid != ::getegid() || st.st_uid != ::geteuid())
            (void)::fchown(fd, ::geteuid() == 0 ? st.st_uid : uid_t(-1), st.st_gid);
        if (!CopyAttributes(original, fd))
            return Fail(error, "cannot keep the extended attributes of", path_);
        // The mode after the attributes: a copied access list would set the group bits anew.
        return ::fchmod(fd, st.st_mode & 07777) == 0 || Fail(error, "cannot write", path_);
    }

    // Writes bytes, gives it times (access, write) when given, and flushes it.
    bool Fill(std::span<const uint8_t> bytes, const timespec* times, std::string* error)
    {
        const int fd = file_.Descriptor();
        if (!WriteAll(fd, bytes) || (times && ::futimens(fd, times) != 0) || ::fsync(fd) != 0)
            return Fail(error, "cannot write", path_);
        WriteStepReached(TWriteStep::Flushed);
        return true;
    }

    // Gives an unnamed file its temporary name.
    bool Name(std::string* error)
    {
        if (!file_.Name())
            return Fail(error, "cannot write", path_);
        WriteStepReached(TWriteStep::Named);
        return true;
    }

    // Renames it over the target.
    bool RenameOver(std::string* error)
    {
        if (!file_.RenameOver())
            return Fail(error, "cannot rename over", path_);
        Placed();
        return true;
    }

    // Puts it in the place of the target, which the last look found to be read: the two are
    // exchanged, and what came out is let go only when it is that file, as it was read; any other (put
    // there, or written into, since the look) is exchanged back and the write refused. Where the file
    // system cannot exchange, it is renamed over whatever the target holds by then.
    bool PutInPlaceOf(const TFileState& read, std::string* error)
    {
        if (!ExchangeAllowed() || !file_.Exchange()) {
            if (!ExchangeAllowed() || errno == EINVAL || errno == ENOSYS)
                return RenameOver(error);
            // Removed since the last look: said as by the look.
            if (errno == ENOENT && error)
                *error = "no longer exists";
            return errno == ENOENT ? false : Fail(error, "cannot rename over", path_);
        }
        WriteStepReached(TWriteStep::Exchanged);
        // The exchange itself moved the change time of what came out: its size and write time tell.
        const std::string& out = file_.MarkedName();
        struct stat st
        {
        };
        if (::fstatat(folder_, out.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !read.SameState(TFileState::Of(st), true)) {
            if (!file_.Exchange()) {
                // Not ours to remove, whatever it is: it stays beside the photo, which is whole.
                file_.Leave();
                return Fail(error, "cannot put back the file found at " + path_ + ", now",
                            folderPath_ + "/" + out);
            }
            if (error)
                *error = ChangedSinceRead(path_);
            return false;
        }
        // The photo is saved; an old file that cannot be removed now is a marked leftover that the
        // next listing of the folder removes.
        (void)::unlinkat(folder_, out.c_str(), 0);
        file_.Leave();
        Placed();
        return true;
    }

    // Gives it the target, which must be free: nothing there is ever replaced.
    bool TakeFreeName(std::string* error)
    {
        if (!file_.TakeFreeName())
            return Fail(error, "cannot create", path_);
        Placed();
        return true;
    }

private:
    void Placed()
    {
        WriteStepReached(TWriteStep::Renamed);
        ::fsync(folder_);
    }

    int folder_;
    std::string folderPath_;
    std::string path_;
    TPendingFile file_;
};

// Writes a file into a folder through a temporary file: a replacement of name (like, the open file at
// that name, keeps its group, attributes and mode) or a new file.
bool WriteSharedOrNew(const std::string& path, std::span<const uint8_t> bytes, bool replace,
                      std::string* error)
{
    std::string target = replace ? ResolvedPath(path) : std::string();
    const bool exists = !target.empty();
    if (!exists)
        target = path;
    const std::string folderPath = FolderOf(target);
    const std::string name = NameOf(target);
    const TDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return Fail(error, "cannot create", path);
    TTemporary temp(folder.Get(), folderPath, name);
    if (!exists)
        return temp.Create(0666, error) && temp.Fill(bytes, nullptr, error) &&
               (replace ? temp.Name(error) && temp.RenameOver(error) : temp.TakeFreeName(error));
    const TDescriptor original(
        ::openat(folder.Get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st
    {
    };
    if (!original.Valid() || ::fstat(original.Get(), &st) != 0)
        return Fail(error, "cannot replace", target);
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Fail(error, "cannot replace", target);
    }
    return temp.Create(0600, error) && temp.Like(original.Get(), st, error) &&
           temp.Fill(bytes, nullptr, error) && temp.Name(error) && temp.RenameOver(error);
}

} // namespace

bool ReplaceFileContents(const TFileIdentity& read, std::span<const uint8_t> bytes, std::string* error,
                         TFileTimes times)
{
    const auto refuse = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const auto moved = [&] { return refuse(ChangedSinceRead(read.Path)); };
    // Whether the name no longer holds the file read as it was read (found: the stat's result, at: the
    // file found); the reason then says so as the reads say it.
    const auto notRead = [&](int found, const struct stat& at) {
        if (found != 0) {
            if (errno == ENOENT)
                refuse("no longer exists");
            else
                moved();
            return true;
        }
        TFileIdentity now = read;
        now.SetFile(at);
        if (now.SameState(read))
            return false;
        refuse(ChangedSinceRead(read.Path));
        return true;
    };
    const std::string folderPath = FolderOf(read.Path);
    const std::string name = NameOf(read.Path);
    // Everything below happens in the folder that held the file read, whatever its name is by now.
    const TDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st
    {
    };
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? moved()
                                                   : Fail(error, "cannot open the folder of", read.Path);
    if (st.st_dev != read.FolderDevice || st.st_ino != read.FolderInode)
        return moved();
    const TDescriptor original(
        ::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int opened = original.Valid() ? ::fstat(original.Get(), &st) : -1;
    if (opened != 0 && errno != ENOENT && errno != ELOOP)
        return Fail(error, "cannot replace", read.Path);
    if (notRead(opened, st))
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Fail(error, "cannot replace", read.Path);
    }

    TTemporary temp(folder.Get(), folderPath, name);
    const timespec kept[2] = {st.st_atim, st.st_mtim};
    if (!temp.Create(0600, error) || !temp.Like(original.Get(), st, error) ||
        !temp.Fill(bytes, times == TFileTimes::Kept ? kept : nullptr, error) || !temp.Name(error))
        return false;
    // The last look: the name must still hold the file read, unchanged. A file put there or written
    // into after it comes out of the exchange and goes back; where the file system cannot exchange, it
    // would be replaced. Bytes written into the old file by a program that keeps it open after the
    // exchange are lost with it.
    struct stat now
    {
    };
    const int looked = ::fstatat(folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW);
    if (notRead(looked, now))
        return false;
    WriteStepReached(TWriteStep::Looked);
    return temp.PutInPlaceOf(read, error);
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes, std::string* error)
{
    const auto identity = IdentityOf(path, error);
    return identity && ReplaceFileContents(*identity, bytes, error);
}

bool WriteSharedFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error)
{
    return WriteSharedOrNew(path, bytes, true, error);
}

bool WriteNewFile(const std::string& path, std::span<const uint8_t> bytes, bool replace, std::string* error)
{
    return WriteSharedOrNew(path, bytes, replace, error);
}

} // namespace platform
