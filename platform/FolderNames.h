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

// When this process started (taken before main): what changed before it cannot be the work of
// one of its own writes.
timespec ProcessStartTime();

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// The UTF-8 text a name or path is shown by: valid UTF-8 as it is; otherwise each byte that is no
// part of a well-formed sequence as "\xFF" and each backslash as "\\", so that "x\xFF.jpg" is told
// from its look-alike "x\uFFFD.jpg".
std::string ShownName(std::string_view bytes);

} // namespace platform
