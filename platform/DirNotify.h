// Folder change notification on inotify: the system side of the directory watcher. Changes come
// out as change records (an action 1..5 and a name relative to the folder), so the layer above
// stays free of inotify.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// Change-notify filter bits.
constexpr uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
constexpr uint32_t FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
constexpr uint32_t FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
constexpr uint32_t FILE_NOTIFY_CHANGE_SIZE = 0x008;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020;
constexpr uint32_t FILE_NOTIFY_CHANGE_CREATION = 0x040;
constexpr uint32_t FILE_NOTIFY_CHANGE_SECURITY = 0x100;

// Actions of a change record.
constexpr int FILE_ACTION_ADDED = 1;
constexpr int FILE_ACTION_REMOVED = 2;
constexpr int FILE_ACTION_MODIFIED = 3;
constexpr int FILE_ACTION_RENAMED_OLD_NAME = 4;
constexpr int FILE_ACTION_RENAMED_NEW_NAME = 5;

struct TDirChange
{
    int Action = 0;
    // Relative to the watched folder, '/' between parts. Empty for the two records about the
    // folder as a whole: the rescan record (FILE_ACTION_MODIFIED: the kernel's queue overflowed
    // and changes were lost, so everything must be checked again) and the gone record
    // (FILE_ACTION_REMOVED, once: the watched folder itself was removed or renamed away; a
    // folder made again under its name is not watched).
    std::string Name;

    bool operator==(const TDirChange&) const = default;
};

// One watched folder. Open, then run WatchSubFolders and Wait on one worker thread; Stop may be
// called from any thread and makes a running or later Wait return at once.
class TDirNotify
{
public:
    enum class TWaitResult
    {
        Changes,    // changes filled (never empty)
        Stopped,    // Stop was called
        ReadFailed, // reading the notification queue failed
        WaitFailed, // waiting for the queue failed
    };

    TDirNotify() = default;
    ~TDirNotify();
    TDirNotify(const TDirNotify&) = delete;
    TDirNotify& operator=(const TDirNotify&) = delete;

    // Starts watching root (a folder; symbolic links to folders are followed). On failure returns
    // false and sets error to the system's error number.
    bool Open(const std::string& root, bool subTree, uint32_t filter, int& error);

    // Adds watches for the existing sub-folders when the sub-tree is watched; stops early on Stop.
    void WatchSubFolders();

    // Blocks until changes arrive or Stop is called.
    TWaitResult Wait(std::vector<TDirChange>& changes);

    // Blocks until Stop is called (used after a failure).
    void WaitForStop();

    void Stop();

private:
    struct TEvent
    {
        int Wd;
        uint32_t Mask;
        uint32_t Cookie;
        std::string Name;
    };

    static bool HasUnpairedMoveFrom(const std::vector<TEvent>& events);
    bool ReadEvents(std::vector<TEvent>& events, int timeoutMs, bool& stopped, TWaitResult& failure);
    void Translate(std::vector<TEvent>& events, std::vector<TDirChange>& changes);
    // Watches the sub-folders below relPath (itself already watched); found collects its entries.
    void ScanTree(const std::string& relPath, std::vector<TDirChange>* found);
    bool AddWatch(const std::string& relPath);
    void RenameWatches(const std::string& from, const std::string& to);
    void RemoveWatches(const std::string& relPath);
    std::string FullPath(const std::string& relPath) const;

    int inotify_ = -1;
    int stopFd_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::string root_;
    bool subTree_ = false;
    uint32_t filter_ = 0;
    uint32_t mask_ = 0;
    int rootWd_ = -1;
    std::map<int, std::string> watches_; // watch descriptor -> folder relative to the root ("" for the root)
    bool watchesExhausted_ = false;
    bool rootGoneReported_ = false;
};

} // namespace platform
