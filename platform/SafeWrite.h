// The one way a user's image file is rewritten.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Replaces the contents of path with bytes: the new bytes go to a new temporary file in the same
// folder, are flushed to disk, and the temporary file is renamed over the original, keeping its
// mode bits, group, extended attributes and access and write times. A symbolic link is followed
// and its target replaced. On any failure the original is untouched, no temporary file is left,
// the result is false and error (when given) says why.
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

// Creates path exclusively (never over an existing name) with bytes, giving it the group,
// extended attributes and mode bits of the file like, and flushes it to disk. File managers keep
// tags and ratings in user.* attributes, so one of those that cannot be copied is a failure. On
// failure nothing is left at path and error (when given) says why.
bool WriteNewFileLike(const std::string& path, std::span<const uint8_t> bytes, const std::string& like,
                      std::string* error = nullptr);

// Writes a small file that other programs read as well (a desktop entry, the MIME-application
// list) so that they see either the old or the new contents: the bytes go to a new temporary file
// in the same folder, are flushed, and the temporary file is renamed over path. An existing file
// keeps its mode bits, group and extended attributes but takes the current time, which tells the
// desktop's caches that it changed; a new one gets mode 0666 less the umask. A symbolic link is
// followed and its target replaced. On failure path is untouched, no temporary file is left, and
// error (when given) says why.
bool WriteSharedFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error = nullptr);

// Writes a new file (a scan, an export) so that no half-written file ever carries its name: the
// bytes go to a temporary file beside path, are flushed, and it takes the name only when complete.
// Without replace an existing name is never overwritten (the call fails); with replace an existing
// file is replaced as by WriteSharedFile. A new file gets mode 0666 less the umask. On failure
// nothing is left behind and error (when given) says why.
bool WriteNewFile(const std::string& path, std::span<const uint8_t> bytes, bool replace,
                  std::string* error = nullptr);

// Flushes the folder holding path, so that a rename or a new name in it is on disk.
void SyncFolderOf(const std::string& path);

// The absolute path with every symbolic link resolved; empty when path does not exist.
std::string ResolvedPath(const std::string& path);

} // namespace platform
