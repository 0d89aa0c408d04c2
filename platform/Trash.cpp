#include "platform/Trash.h"

#include "platform/Descriptor.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/MountPlace.h"
#include "platform/XdgFolders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr char InfoSuffix[] = ".trashinfo";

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

bool OnMount(int fd, const TMountPlace& place)
{
    const auto at = MountPlaceAt(fd, "");
    return at && at->SameMount(place);
}

// The top folder of the mount that holds the folder folder (free of links): the last folder upwards
// on it. For a folder bind-mounted from elsewhere on the same disk, that is where it is mounted.
std::string TopFolderOf(const std::string& folder, const TMountPlace& place)
{
    std::string top = folder;
    for (;;) {
        const auto parent = top == "/" ? std::nullopt : MountPlaceAt(AT_FDCWD, ParentOf(top).c_str());
        if (!parent || !parent->SameMount(place))
            return top;
        top = ParentOf(top);
    }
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

// The folders made on the way to a trash, removed again (when still empty) when the item does not
// go there: a failed trash leaves nothing behind.
class TMadeFolders
{
public:
    TMadeFolders() = default;
    TMadeFolders(const TMadeFolders&) = delete;
    TMadeFolders& operator=(const TMadeFolders&) = delete;
    ~TMadeFolders() { Undo(); }

    void Add(int parent, const std::string& name) { made_.push_back({::dup(parent), name}); }
    void Undo()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (it->first >= 0) {
                ::unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);
                ::close(it->first);
            }
        }
        made_.clear();
    }
    void Keep()
    {
        for (const auto& [fd, name] : made_) {
            if (fd >= 0)
                ::close(fd);
        }
        made_.clear();
    }

private:
    std::vector<std::pair<int, std::string>> made_;
};

// Opens the folder name below parent into fd when it is a real folder (not a link) of the user's own,
// made 0700 when missing. One of the user's own that others may enter (a chmod gone wide) is made
// private again on the opened descriptor before anything goes into it: it is the user's trash, and the
// layout asks for 0700. False with the reason in why.
bool OwnFolder(int parent, const std::string& name, const std::string& shown, TMadeFolders& made,
               TDescriptor& fd, std::string& why)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    fd.Reset(::openat(parent, name.c_str(), flags));
    if (!fd.Valid() && errno == ENOENT) {
        if (::mkdirat(parent, name.c_str(), 0700) == 0) {
            made.Add(parent, name);
        } else if (errno != EEXIST) {
            why = "cannot make the trash folder " + shown + ": " + std::strerror(errno);
            return false;
        }
        fd.Reset(::openat(parent, name.c_str(), flags));
    }
    if (!fd.Valid()) {
        why = shown + (errno == ELOOP || errno == ENOTDIR ? " is a link or not a folder"
                                                          : std::string(": ") + std::strerror(errno));
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd.Get(), &st) != 0) {
        why = shown + ": " + std::strerror(errno);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = shown + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.Get(), st.st_mode & 07700) != 0) {
        why = shown + " may be entered by others and cannot be made private: " + std::strerror(errno);
        return false;
    }
    return true;
}

// A trash ready for an item: its files/ and info/ folders open, on the item's mount.
struct TTrash
{
    std::string Path;
    TDescriptor Files;
    TDescriptor Info;
};

// The trash folder name below parent with its files/ and info/ parts, all real folders of the user's
// own on the mount place. False with the reason in why.
bool OpenTrash(int parent, const std::string& name, const std::string& path, const TMountPlace& place,
               TMadeFolders& made, TTrash& trash, std::string& why)
{
    TDescriptor folder;
    if (!OwnFolder(parent, name, path, made, folder, why) ||
        !OwnFolder(folder.Get(), "files", path + "/files", made, trash.Files, why) ||
        !OwnFolder(folder.Get(), "info", path + "/info", made, trash.Info, why))
        return false;
    if (!OnMount(trash.Files.Get(), place) || !OnMount(trash.Info.Get(), place)) {
        why = path + " lies on another file system or mount";
        return false;
    }
    trash.Path = path;
    return true;
}

// The trashes of the file system whose top folder is top, in the order the trash layout gives:
// .Trash/<uid> when .Trash is a real folder with the sticky bit, else .Trash-<uid>. The first one that
// passes every check is opened; false with the reasons of each one in why.
bool OpenTopTrash(const std::string& top, const TMountPlace& place, TMadeFolders& made, TTrash& trash,
                  std::string& why)
{
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    TDescriptor topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    if (!topFd.Valid() || !OnMount(topFd.Get(), place)) {
        why = "cannot open the top folder " + top + " of the disk";
        return false;
    }
    std::string reasons;
    TDescriptor shared(::openat(topFd.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (shared.Valid()) {
        if (::fstat(shared.Get(), &st) != 0 || (st.st_mode & S_ISVTX) == 0) {
            reasons = base + "/.Trash has no sticky bit";
        } else {
            std::string sharedWhy;
            if (OpenTrash(shared.Get(), uid, base + "/.Trash/" + uid, place, made, trash, sharedWhy))
                return true;
            made.Undo();
            reasons = sharedWhy;
        }
    } else if (errno == ELOOP || errno == ENOTDIR) {
        reasons = base + "/.Trash is a link or not a folder";
    }
    std::string ownWhy;
    if (OpenTrash(topFd.Get(), ".Trash-" + uid, base + "/.Trash-" + uid, place, made, trash, ownWhy))
        return true;
    made.Undo();
    why = reasons.empty() ? ownWhy : reasons + "; " + ownWhy;
    return false;
}

// The name of the item's entry in files/ (its info file adds ".trashinfo"): the item's name with
// ".<n>" from the second try on, its front shortened where that would be too long for the disk. The
// extension stays, and a cut does not split a UTF-8 sequence.
std::string EntryName(const std::string& name, int n, size_t longest)
{
    const std::string suffix = n == 1 ? std::string() : "." + std::to_string(n);
    const size_t room = longest - std::strlen(InfoSuffix) - suffix.size();
    if (name.size() <= room)
        return name + suffix;
    const size_t dot = name.find_last_of('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    size_t keep = room - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + extension + suffix;
}

} // namespace

bool MoveToTrash(const std::string& path, std::string* trashed, std::string* error)
{
    if (path.empty() || path.front() != '/' || path.back() == '/') {
        errno = EINVAL;
        return Failed(error, "cannot move to the trash " + path);
    }
    const size_t slash = path.find_last_of('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return Failed(error, "cannot move to the trash " + path);
    }
    // The item's folder, free of links, so that the top folder of its disk is found by its real path.
    char* real = ::realpath(ParentOf(path).c_str(), nullptr);
    if (real == nullptr)
        return Failed(error, "cannot move to the trash " + path);
    const std::string folder = real;
    std::free(real);
    TDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto folderPlace = folderFd.Valid() ? MountPlaceAt(folderFd.Get(), "") : std::nullopt;
    const auto place = folderFd.Valid() ? MountPlaceAt(folderFd.Get(), name.c_str()) : std::nullopt;
    if (!folderPlace || !place)
        return Failed(error, "cannot move to the trash " + path);
    // A folder that is itself a mount point (a bind mount too) is the top folder of its own mount: its
    // trash lies inside it, where it cannot go, and a rename cannot carry it off its mount. Refused
    // before anything is made.
    if (place->MountRoot || !place->SameMount(*folderPlace)) {
        if (error)
            *error = "cannot move to the trash " + path +
                     ": it is the mount point of another disk and cannot go into a trash";
        return false;
    }

    TMadeFolders made;
    TTrash trash;
    std::string why;
    std::string infoPath = path;
    const std::string home = LocalPath(XdgHome(TXdgHome::Data));
    if (!MakeFolders(home, error))
        return false;
    TDescriptor homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!homeFd.Valid())
        return Failed(error, "cannot open the data folder " + home);
    // The home trash serves what a rename reaches: the same mount, not merely the same disk (a folder
    // bind-mounted from elsewhere on the home disk has a trash of its own mount).
    if (OnMount(homeFd.Get(), *place)) {
        if (!OpenTrash(homeFd.Get(), "Trash", home + "/Trash", *place, made, trash, why)) {
            if (error)
                *error = "cannot move to the trash " + path + ": " + why;
            return false;
        }
    } else {
        // Another file system or mount: its own trash, with the path relative to its top folder.
        const std::string top = TopFolderOf(folder, *place);
        const std::string full = folder == "/" ? "/" + name : folder + "/" + name;
        infoPath = full.substr(top == "/" ? 1 : top.size() + 1);
        if (!OpenTopTrash(top, *place, made, trash, why)) {
            if (error)
                *error = "cannot move to the trash " + path + ": no trash of this user's own on its disk (" +
                         why + ")";
            return false;
        }
    }

    // The info file is made first and exclusively: it reserves the name in the trash.
    const long nameMax = ::fpathconf(trash.Files.Get(), _PC_NAME_MAX);
    const size_t longest = nameMax > 0 && nameMax < 4096 ? size_t(nameMax) : size_t(NAME_MAX);
    const std::string info =
        "[Trash Info]\nPath=" + Escaped(infoPath) + "\nDeletionDate=" + LocalTimeText() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string entry = EntryName(name, n, longest);
        const std::string infoName = entry + InfoSuffix;
        const int fd = ::openat(trash.Info.Get(), infoName.c_str(),
                                O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Failed(error, "cannot write the trash information " + trash.Path + "/info/" + infoName);
        }
        const bool written =
            ::write(fd, info.data(), info.size()) == ssize_t(info.size()) && ::fsync(fd) == 0;
        const int saved = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(trash.Info.Get(), infoName.c_str(), 0);
            errno = saved;
            return Failed(error, "cannot write the trash information " + trash.Path + "/info/" + infoName);
        }
        if (::renameat2(folderFd.Get(), name.c_str(), trash.Files.Get(), entry.c_str(), RENAME_NOREPLACE) ==
            0) {
            made.Keep();
            if (trashed)
                *trashed = trash.Path + "/files/" + entry;
            return true;
        }
        const int failed = errno;
        ::unlinkat(trash.Info.Get(), infoName.c_str(), 0);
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
