// The entries of a folder by the bytes of their names. A name that is not valid UTF-8 has no QString
// that leads back to it: decoded, it shows with replacement characters, and that text encoded again
// names another file (or none). Lists that show such names read them here and keep them apart.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TNamedEntry
{
    std::string Name;    // as stored on disk
    bool IsDir = false;  // a folder, or a link to one
    bool IsFile = false; // a regular file, or a link to one
    bool ValidUtf8 = true;
};

// The entries of folder but "." and ".."; false with the reason when it cannot be read.
bool ReadFolderNames(const std::string& folder, std::vector<TNamedEntry>& entries,
                     std::string* error = nullptr);

// When this process started (taken before main).
timespec ProcessStartTime();

// A copy or replace killed half-way leaves the item it was filling under a hidden name beside its
// target: ".<name>.<pid>.<n>.part". Removes folder/name when it is such an item of this user's that no
// running transfer can be filling: the process that named it is gone, and nothing in it, itself
// included, changed since (ProcessStartTime: this program's own transfers start later). A part that reaches
// into another file system, or that cannot be read whole, stays. True when it was removed.
bool RemoveStrayPart(const std::string& folder, const std::string& name, const timespec& since);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

} // namespace platform
