// A file's mode bits and times, read and put back around a rewrite.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

struct TFileStamp
{
    mode_t Mode = 0;                  // permission bits only (07777)
    timespec Access{};                // last access
    timespec Write{};                 // last modification of the contents
    std::optional<timespec> Creation; // birth time, where the file system records one
    bool IsDirectory = false;
    uint64_t Size = 0;
};

// Reads the stamp of path (following symbolic links); nullopt when there is no such entry.
std::optional<TFileStamp> ReadFileStamp(const std::string& path);

// Puts back the mode bits and the access and write times of stamp. Linux cannot set a creation
// time, so that one is left alone. False when the file cannot be reached or a call fails.
bool WriteFileStamp(const std::string& path, const TFileStamp& stamp);

} // namespace platform
