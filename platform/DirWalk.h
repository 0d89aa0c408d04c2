// A walk over folder trees for the file search: regular files only, symbolic links never followed
// and never taken, and each tree kept on the file system of its root (as find -xdev does), so that
// a search of "/" does not wander into /proc or a network mount, and a link loop cannot trap it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// What the search looks at of a file beside its name.
struct TWalkStamp
{
    uint64_t Size = 0;
    timespec Write{};
    std::optional<timespec> Creation; // where the file system records one
};

class TWalkEntry
{
public:
    TWalkEntry(int dirFd, const std::string& folder, const char* name)
        : dirFd_(dirFd), folder_(folder), name_(name)
    {
    }
    const std::string& Folder() const { return folder_; }
    const char* Name() const { return name_; }
    // Read on first use only: most searches never ask for size or times.
    const std::optional<TWalkStamp>& Stamp() const;

private:
    int dirFd_;
    const std::string& folder_;
    const char* name_;
    mutable bool stamped_ = false;
    mutable std::optional<TWalkStamp> stamp_;
};

// Calls visit for every regular file below root (root itself must be a folder or a link to one), depth first,
// until stop is set. Folders that cannot be opened are passed over. False when root cannot be
// opened as a folder.
bool WalkFiles(const std::string& root, const std::atomic<bool>& stop,
               const std::function<void(const TWalkEntry&)>& visit);

// The calling thread steps below its priority for the processor, and at the lowest level of the
// normal class for the disk, so that long work in the background leaves the window and other
// programs alone.
void LowerCurrentThreadPriority(int steps = 1);
// The same for a pool's thread, which is kept and reused for many jobs: lowered on its first call only.
void LowerPoolThreadPriority(int steps);

} // namespace platform
