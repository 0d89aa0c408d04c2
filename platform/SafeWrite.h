// The one way a user's image file is rewritten.
#pragma once

#include "platform/FileIdentity.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// What a replaced file's times become.
enum class TFileTimes
{
    Kept, // the access and write times of the file replaced (a metadata edit)
    New,  // the time of the write (a new picture, which thumbnail caches must see)
};

// Replaces the file that was read with bytes. read is its identity, taken from the descriptor it was
// read through (TReadOnlyFile::Identity). The new bytes go to a temporary file in the file's folder,
// unnamed where the file system allows, are flushed to disk, and the temporary file is linked in
// under a marked name (platform/Leftovers.h) only at the end. The file keeps its mode bits, group,
// extended attributes and, as times says, its times. The file replaced is the file that was read,
// as it was read (TFileState::SameState): when the folder or the file at read.Path is no longer the
// one read (moved, replaced, written into, a link put in its place), nothing is written. The last
// step exchanges the new file with the one at the path (RENAME_EXCHANGE) and lets the old one go only
// when it is the file read; another file that came out is exchanged back and the write refused.
// Where the file system cannot exchange, the new file is renamed over the name after a last look.
// A write killed at any point leaves the file old or new, whole, and at most a marked leftover that
// the next listing of the folder removes. On any failure the original is untouched, no temporary file
// is left, the result is false and error (when given) says why.
bool ReplaceFileContents(const TFileIdentity& read, std::span<const uint8_t> bytes,
                         std::string* error = nullptr, TFileTimes times = TFileTimes::Kept);
// The same for the file path leads to now (a symbolic link is followed and its target replaced).
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

// Writes a small file that other programs read as well (a desktop entry, the MIME-application
// list) so that they see either the old or the new contents: the bytes go to a temporary file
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

} // namespace platform
