#include "SafeWrite.h"

#include "FileStamp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::function<bool(int)> g_failureHook;

// Writes in pieces of this size, so that a failure half-way can be injected and observed.
constexpr size_t WriteChunk = 1 << 20;

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    int writeNumber = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        ++writeNumber;
        if (g_failureHook && !g_failureHook(writeNumber))
            return false;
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

std::string ResolvedPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void SetSafeWriteFailureHook(std::function<bool(int)> hook)
{
    g_failureHook = std::move(hook);
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes)
{
    const std::string target = ResolvedPath(path);
    if (target.empty())
        return false;
    const auto stamp = ReadFileStamp(target);
    if (!stamp || stamp->IsDirectory)
        return false;

    const auto slash = target.rfind('/');
    const std::string folder = target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = target.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat original{};
    bool ok = ::stat(target.c_str(), &original) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (ok) {
        // Keep the owner where we may (running as root); an ordinary user keeps his own files anyway.
        if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM)
            ok = false;
    }
    ok = (::close(fd) == 0) && ok;
    ok = ok && WriteFileStamp(temp, *stamp) && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

} // namespace platform
