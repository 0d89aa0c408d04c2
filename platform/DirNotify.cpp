#include "platform/DirNotify.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint32_t NameBits = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr uint32_t WriteBits = FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// inotify has one event for every change of the inode: mode, owner, times, extended attributes.
constexpr uint32_t AttribBits = FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_LAST_ACCESS | FILE_NOTIFY_CHANGE_CREATION |
                                FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t TreeEvents = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO;

// How long a move out waits for its other half when the queue ended between the two.
constexpr int MovePairWaitMs = 10;
constexpr int MaxPairWaits = 3;
// Bounds one batch so that a flood of changes still reaches the window thread in steps.
constexpr int MaxReadsPerBatch = 8;

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + '/' + name;
}

bool IsBelow(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

} // namespace

TDirNotify::~TDirNotify()
{
    if (inotify_ >= 0)
        close(inotify_);
    if (stopFd_ >= 0)
        close(stopFd_);
}

bool TDirNotify::Open(const std::string& root, bool subTree, uint32_t filter, int& error)
{
    root_ = root;
    subTree_ = subTree;
    filter_ = filter;
    mask_ = 0;
    if (filter & NameBits)
        mask_ |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    // Once per closed write instead of once per write() call.
    if (filter & WriteBits)
        mask_ |= IN_CLOSE_WRITE;
    if (filter & AttribBits)
        mask_ |= IN_ATTRIB;
    // Sub-folders created or moved later need watches of their own.
    if (subTree)
        mask_ |= TreeEvents;

    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        error = errno;
        return false;
    }
    stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd_ < 0) {
        error = errno;
        return false;
    }
    // The watched folder going itself (removed, renamed away) is always reported: the watch would
    // follow a folder no longer at root, and a folder made again there would go unwatched.
    rootWd_ = inotify_add_watch(inotify_, root.c_str(),
                                mask_ | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK);
    if (rootWd_ < 0) {
        error = errno;
        return false;
    }
    watches_[rootWd_] = std::string();
    return true;
}

void TDirNotify::WatchSubFolders()
{
    if (subTree_)
        ScanTree(std::string(), nullptr);
}

std::string TDirNotify::FullPath(const std::string& relPath) const
{
    if (relPath.empty())
        return root_;
    if (!root_.empty() && root_.back() == '/')
        return root_ + relPath;
    return root_ + '/' + relPath;
}

bool TDirNotify::AddWatch(const std::string& relPath)
{
    if (watchesExhausted_)
        return false;
    // Symbolic links inside the tree are not followed, so a link to an ancestor cannot loop.
    const int wd = inotify_add_watch(inotify_, FullPath(relPath).c_str(),
                                     mask_ | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK);
    if (wd < 0) {
        // Out of watches (fs.inotify.max_user_watches): the rest of the tree stays unwatched
        // rather than failing the whole watch.
        if (errno == ENOSPC)
            watchesExhausted_ = true;
        return false;
    }
    // Already watched by the scan at the start: still worth listing. Seen under another path (a
    // bind mount of an ancestor): keep the first path and do not descend, or we would loop.
    const auto known = watches_.find(wd);
    if (known != watches_.end())
        return known->second == relPath;
    watches_[wd] = relPath;
    return true;
}

void TDirNotify::ScanTree(const std::string& relPath, std::vector<TDirChange>* found)
{
    DIR* dir = opendir(FullPath(relPath).c_str());
    if (!dir)
        return;
    std::vector<std::string> subFolders;
    while (dirent* entry = readdir(dir)) {
        if (stopRequested_.load(std::memory_order_relaxed))
            break;
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st
            {
            };
            isDir = fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        const std::string child = Join(relPath, name);
        if (found && (filter_ & (isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)))
            found->push_back({FILE_ACTION_ADDED, child});
        if (isDir)
            subFolders.push_back(child);
    }
    closedir(dir);
    for (const std::string& child : subFolders) {
        if (stopRequested_.load(std::memory_order_relaxed))
            return;
        if (AddWatch(child))
            ScanTree(child, found);
    }
}

void TDirNotify::RenameWatches(const std::string& from, const std::string& to)
{
    for (auto& [wd, path] : watches_) {
        if (wd != rootWd_ && IsBelow(path, from))
            path = to + path.substr(from.size());
    }
}

void TDirNotify::RemoveWatches(const std::string& relPath)
{
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->first != rootWd_ && IsBelow(it->second, relPath)) {
            inotify_rm_watch(inotify_, it->first);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

bool TDirNotify::ReadEvents(std::vector<TEvent>& events, int timeoutMs, bool& stopped, TWaitResult& failure)
{
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    int ready;
    do {
        ready = poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        failure = TWaitResult::WaitFailed;
        return false;
    }
    if ((fds[0].revents & POLLIN) || stopRequested_.load()) {
        stopped = true;
        return false;
    }
    if (ready == 0)
        return true;

    alignas(inotify_event) char buffer[65536];
    for (int reads = 0; reads < MaxReadsPerBatch; ++reads) {
        const ssize_t n = read(inotify_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            failure = TWaitResult::ReadFailed;
            return false;
        }
        for (ssize_t pos = 0; pos + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + pos);
            const ssize_t next = pos + ssize_t(sizeof(inotify_event)) + e->len;
            if (next > n)
                break;
            events.push_back(
                {e->wd, e->mask, e->cookie, std::string(e->name, e->len ? strnlen(e->name, e->len) : 0)});
            pos = next;
        }
    }
    return true;
}

// A move out of one folder whose move into another has not been read yet.
bool TDirNotify::HasUnpairedMoveFrom(const std::vector<TEvent>& events)
{
    std::set<uint32_t> open;
    for (const auto& e : events) {
        if (e.Mask & IN_MOVED_FROM)
            open.insert(e.Cookie);
        else if (e.Mask & IN_MOVED_TO)
            open.erase(e.Cookie);
    }
    return !open.empty();
}

TDirNotify::TWaitResult TDirNotify::Wait(std::vector<TDirChange>& changes)
{
    changes.clear();
    for (;;) {
        std::vector<TEvent> events;
        bool stopped = false;
        TWaitResult failure = TWaitResult::Stopped;
        if (!ReadEvents(events, -1, stopped, failure))
            return stopped ? TWaitResult::Stopped : failure;
        // The two halves of a rename are queued one after the other; the reader may have come
        // between them.
        for (int tries = 0; tries < MaxPairWaits && HasUnpairedMoveFrom(events); ++tries) {
            const size_t before = events.size();
            if (!ReadEvents(events, MovePairWaitMs, stopped, failure))
                return stopped ? TWaitResult::Stopped : failure;
            if (events.size() == before)
                break;
        }
        Translate(events, changes);
        if (!changes.empty())
            return TWaitResult::Changes;
    }
}

void TDirNotify::Translate(std::vector<TEvent>& events, std::vector<TDirChange>& changes)
{
    // Where each move's second half is.
    std::map<uint32_t, size_t> moveTo;
    for (size_t i = events.size(); i-- > 0;) {
        if ((events[i].Mask & IN_MOVED_TO) && events[i].Cookie != 0)
            moveTo[events[i].Cookie] = i;
    }
    std::vector<bool> used(events.size(), false);
    bool overflowReported = false;

    for (size_t i = 0; i < events.size(); ++i) {
        if (used[i])
            continue;
        const TEvent& e = events[i];
        if (e.Mask & IN_Q_OVERFLOW) {
            if (!overflowReported)
                changes.push_back({FILE_ACTION_MODIFIED, std::string()});
            overflowReported = true;
            continue;
        }
        // The root's IN_IGNORED covers what comes without a self event (an unmounted file system).
        if (e.Wd == rootWd_ && (e.Mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
            if (!rootGoneReported_)
                changes.push_back({FILE_ACTION_REMOVED, std::string()});
            rootGoneReported_ = true;
        }
        if (e.Mask & IN_IGNORED) {
            watches_.erase(e.Wd);
            continue;
        }
        // A folder renamed away is still followed by the kernel: its changes are not root's.
        if (rootGoneReported_)
            continue;
        const auto folder = watches_.find(e.Wd);
        // Events about a watched folder itself come again, with a name, from its parent.
        if (folder == watches_.end() || e.Name.empty())
            continue;
        const std::string path = Join(folder->second, e.Name);
        const bool isDir = e.Mask & IN_ISDIR;
        const bool nameReported =
            filter_ & (isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME);

        if (e.Mask & IN_MOVED_FROM) {
            const auto pair = moveTo.find(e.Cookie);
            const TEvent* to = nullptr;
            if (pair != moveTo.end() && pair->second > i && watches_.count(events[pair->second].Wd)) {
                to = &events[pair->second];
                used[pair->second] = true;
            } else if (pair != moveTo.end() && pair->second > i) {
                // Moved into a folder we do not watch: gone from our point of view.
                used[pair->second] = true;
            }
            if (to) {
                const std::string newPath = Join(watches_[to->Wd], to->Name);
                if (isDir && subTree_)
                    RenameWatches(path, newPath);
                if (nameReported) {
                    changes.push_back({FILE_ACTION_RENAMED_OLD_NAME, path});
                    changes.push_back({FILE_ACTION_RENAMED_NEW_NAME, newPath});
                }
            } else {
                // watches_ of a folder moved out would report from outside the tree.
                if (isDir && subTree_)
                    RemoveWatches(path);
                if (nameReported)
                    changes.push_back({FILE_ACTION_REMOVED, path});
            }
        } else if (e.Mask & IN_MOVED_TO) {
            if (nameReported)
                changes.push_back({FILE_ACTION_ADDED, path});
            if (isDir && subTree_ && AddWatch(path))
                ScanTree(path, nullptr);
        } else if (e.Mask & IN_CREATE) {
            if (nameReported)
                changes.push_back({FILE_ACTION_ADDED, path});
            // Entries made before the new folder's watch took hold are reported from a listing.
            if (isDir && subTree_ && AddWatch(path))
                ScanTree(path, &changes);
        } else if (e.Mask & IN_DELETE) {
            if (nameReported)
                changes.push_back({FILE_ACTION_REMOVED, path});
        } else if (e.Mask & IN_CLOSE_WRITE) {
            if (filter_ & WriteBits)
                changes.push_back({FILE_ACTION_MODIFIED, path});
        } else if (e.Mask & IN_ATTRIB) {
            if (filter_ & AttribBits)
                changes.push_back({FILE_ACTION_MODIFIED, path});
        }
    }
}

void TDirNotify::WaitForStop()
{
    pollfd fd = {stopFd_, POLLIN, 0};
    while (!stopRequested_.load()) {
        if (poll(&fd, 1, -1) > 0 && (fd.revents & POLLIN))
            return;
    }
}

void TDirNotify::Stop()
{
    stopRequested_.store(true);
    const uint64_t one = 1;
    if (stopFd_ >= 0) {
        [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
    }
}

} // namespace platform
