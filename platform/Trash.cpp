#include "platform/Trash.h"

#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/XdgFolders.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool Failed(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

dev_t DeviceOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The top folder of the file system that holds path: the last folder upwards on its device.
std::string TopFolderOf(const std::string& path)
{
    const dev_t device = DeviceOf(path);
    std::string top = ParentOf(path);
    while (top != "/" && DeviceOf(ParentOf(top)) == device)
        top = ParentOf(top);
    return top;
}

// The path as the info file holds it: bytes outside the unreserved set and "/" as %XX.
std::string Escaped(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("-_.~/", c) != nullptr) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A trash folder with its files/ and info/ parts, made private when missing.
bool MakeTrash(const std::string& trash, std::string* error)
{
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Failed(error, "cannot make the trash folder " + folder);
    }
    return true;
}

// The trashes of the file system whose top folder is top, in the order to try them: .Trash/<uid> when
// .Trash is a real folder with the sticky bit (a symbolic link there is refused), then .Trash-<uid>.
std::vector<std::string> TopTrashes(const std::string& top)
{
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    std::vector<std::string> trashes;
    struct stat st
    {
    };
    const std::string shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
        trashes.push_back(shared + "/" + uid);
    trashes.push_back(base + "/.Trash-" + uid);
    return trashes;
}

} // namespace

bool MoveToTrash(const std::string& path, std::string* trashed, std::string* error)
{
    if (path.empty() || path.front() != '/') {
        errno = EINVAL;
        return Failed(error, "cannot move to the trash " + path);
    }
    const dev_t device = DeviceOf(path);
    if (device == dev_t(-1))
        return Failed(error, "cannot move to the trash " + path);

    const std::string home = LocalPath(XdgHome(TXdgHome::Data));
    if (!MakeFolders(home, error))
        return false;
    std::string trash = home + "/Trash";
    std::string infoPath = path;
    if (DeviceOf(home) == device) {
        if (!MakeTrash(trash, error))
            return false;
    } else {
        // Another file system: its own trash, with the path relative to its top folder.
        const std::string top = TopFolderOf(path);
        infoPath = path.substr(top == "/" ? 1 : top.size() + 1);
        trash.clear();
        for (const std::string& candidate : TopTrashes(top)) {
            if (MakeTrash(candidate, error)) {
                trash = candidate;
                break;
            }
        }
        if (trash.empty())
            return false;
    }
    if (DeviceOf(trash) != device) {
        errno = EXDEV;
        return Failed(error, "cannot move to the trash " + path);
    }

    // The info file is made first and exclusively: it reserves the name in the trash.
    const size_t slash = path.find_last_of('/');
    const std::string name = path.substr(slash + 1);
    const std::string info =
        "[Trash Info]\nPath=" + Escaped(infoPath) + "\nDeletionDate=" + LocalTimeText() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoFile = trash + "/info/" + entry + ".trashinfo";
        const std::string target = trash + "/files/" + entry;
        const int fd = ::open(infoFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Failed(error, "cannot write the trash information " + infoFile);
        }
        const bool written =
            ::write(fd, info.data(), info.size()) == ssize_t(info.size()) && ::fsync(fd) == 0;
        const int saved = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.c_str());
            errno = saved;
            return Failed(error, "cannot write the trash information " + infoFile);
        }
        std::string reason;
        if (RenameNoReplace(path, target, &reason)) {
            if (trashed)
                *trashed = target;
            return true;
        }
        const int failed = errno;
        ::unlink(infoFile.c_str());
        if (failed == EEXIST)
            continue;
        if (error)
            *error = "cannot move to the trash " + path + ": " + std::strerror(failed);
        return false;
    }
    errno = EEXIST;
    return Failed(error, "cannot move to the trash " + path);
}

} // namespace platform
