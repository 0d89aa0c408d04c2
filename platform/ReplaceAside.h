// Rewriting a file by moving the original aside: it keeps its bytes under a free name beside the
// file until the new contents are on disk under the file's own name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Lets a caller (a test) watch or interrupt ReplaceAside.
class TReplaceAsideObserver
{
public:
    virtual ~TReplaceAsideObserver() = default;
    // The original now lies at asidePath; false makes the replace fail at this point.
    virtual bool MovedAside(const std::string& asidePath) = 0;
};

// The new contents made from the original's bytes; they must stay valid until ReplaceAside
// returns. nullopt, with the reason in error, when they cannot be made.
using TContentsFromOriginal = std::function<std::optional<std::span<const uint8_t>>(
    std::span<const uint8_t> original, std::string* error)>;

// Replaces the file at path with contents made from it:
//  1. the file is renamed to path + n, for the first n from 0 on whose name is free (an existing
//     file is never overwritten);
//  2. the renamed file is read, make gives the new contents, and they are written under the
//     file's own name, created anew with the original's mode bits, group and extended attributes,
//     and flushed;
//  3. on success the renamed file is deleted once the new name is on disk; on any failure the new
//     file is deleted and the renamed file goes back to its own name, so the file is left as it
//     was.
// A symbolic link is followed: the file it points to is replaced and the link kept. False with
// the reason in error (when given).
bool ReplaceAside(const std::string& path, const TContentsFromOriginal& make, std::string* error = nullptr,
                  TReplaceAsideObserver* observer = nullptr);

} // namespace platform
