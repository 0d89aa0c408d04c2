/*
 * Walks a folder tree depth first and hands each regular file to a callback, and lowers a thread's
 * processor and disk priority. WalkFiles keeps a stack of pending folders. Only the root is opened
 * following a link, and it arrives already open. Every folder below is pushed as a path, opened
 * without following a link when it is popped, and passed over when its device differs from the
 * root's. Each file is handed over as a TWalkEntry, whose size and times are read lazily through
 * statx against the listing's descriptor. The stop flag is polled before each folder and each
 * entry.
 */
#include "platform/DirWalk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

timespec ToTimespec(const statx_timestamp& t)
{
    return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

struct TDirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

// Opens path as a folder; with noFollow not through a link in its last component.
TDirPtr OpenFolder(const std::string& path, dev_t* device, bool noFollow = true)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    // The device comes from the opened descriptor, so it describes the folder actually opened and
    // not what the name may lead to later.
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    *device = st.st_dev;
    // On success fdopendir owns fd; on failure the descriptor is still ours and is closed here.
    DIR* dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return TDirPtr(dir);
}

// Join("/", "a") gives "/a" and Join("/x", "a") gives "/x/a": a slash is added only where the
// folder lacks one.
std::string Join(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

} // namespace

const std::optional<TWalkStamp>& TWalkEntry::Stamp() const
{
    // Set before the call, so a failing statx is not retried: stamp_ stays empty and every later
    // call returns nullopt.
    if (!stamped_) {
        stamped_ = true;
        struct statx sx
        {
        };
        // Relative to the listing's descriptor, so Stamp works only while visit runs and that
        // folder is still open.
        if (statx(dirFd_, name_, AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) == 0) {
            TWalkStamp stamp;
            stamp.Size = sx.stx_size;
            stamp.Write = ToTimespec(sx.stx_mtime);
            // File systems without a birth time leave STATX_BTIME out of stx_mask, so Creation
            // stays empty.
            if (sx.stx_mask & STATX_BTIME)
                stamp.Creation = ToTimespec(sx.stx_btime);
            stamp_ = stamp;
        }
    }
    return stamp_;
}

bool WalkFiles(const std::string& root, const std::atomic<bool>& stop,
               const std::function<void(const TWalkEntry&)>& visit)
{
    dev_t rootDevice = 0;
    // The root is what the user chose, also when it is a link; links below it are not followed.
    TDirPtr first = OpenFolder(root, &rootDevice, false);
    if (!first)
        return false;
    struct TPending
    {
        std::string Path;
        TDirPtr Dir;
    };
    std::vector<TPending> pending;
    pending.push_back({root, std::move(first)});
    while (!pending.empty() && !stop.load(std::memory_order_relaxed)) {
        TPending current = std::move(pending.back());
        pending.pop_back();
        // Only the root comes in open, so at most one folder is open at a time.
        if (!current.Dir) {
            dev_t device = 0;
            current.Dir = OpenFolder(current.Path, &device);
            if (!current.Dir || device != rootDevice)
                continue;
        }
        const int dirFd = dirfd(current.Dir.get());
        std::vector<std::string> folders;
        while (const dirent* entry = readdir(current.Dir.get())) {
            // A stopped walk still counts as a success.
            if (stop.load(std::memory_order_relaxed))
                return true;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            // Some file systems do not fill d_type; the entry itself is then examined, never
            // through a link.
            if (type == DT_UNKNOWN) {
                struct stat st
                {
                };
                if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // Anything neither folder nor regular file ends as DT_LNK, which neither branch
                // below takes.
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR)
                folders.push_back(Join(current.Path, name));
            else if (type == DT_REG)
                visit(TWalkEntry(dirFd, current.Path, name));
        }
        // Reversed onto the stack, so that sub-folders are walked in the order they were listed.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            pending.push_back({std::move(*it), nullptr});
    }
    return true;
}

void LowerCurrentThreadPriority(int steps)
{
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // Cleared because getpriority may return -1 as a real value.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, nice + steps);
    // ioprio_set(IOPRIO_WHO_PROCESS, tid, best-effort class at its lowest level 7).
    constexpr int whoProcess = 1;
    constexpr int classBestEffort = 2;
    constexpr int classShift = 13;
    // Any failure here, as with setpriority, is ignored.
    syscall(SYS_ioprio_set, whoProcess, static_cast<int>(tid), (classBestEffort << classShift) | 7);
}

void LowerPoolThreadPriority(int steps)
{
    // Per thread: without it, three jobs with steps 1 on one pool thread would lower it to nice+3.
    thread_local bool lowered = false;
    if (!lowered) {
        LowerCurrentThreadPriority(steps);
        lowered = true;
    }
}

} // namespace platform
