/*
 * Reads a file's permission bits, times, kind and size with statx, and puts back only the mode and
 * the access and write times.
 */
#include "platform/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

timespec ToTimespec(const statx_timestamp& t)
{
    return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

} // namespace

std::optional<TFileStamp> ReadFileStamp(const std::string& path)
{
    struct statx sx{};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    TFileStamp stamp;
    stamp.Mode = sx.stx_mode & 07777;
    stamp.Access = ToTimespec(sx.stx_atime);
    stamp.Write = ToTimespec(sx.stx_mtime);
    // statx leaves STATX_BTIME out of the mask when the file system reports no birth time, so
    // Creation then stays empty.
    if (sx.stx_mask & STATX_BTIME)
        stamp.Creation = ToTimespec(sx.stx_btime);
    stamp.IsDirectory = S_ISDIR(sx.stx_mode);
    stamp.Size = sx.stx_size;
    return stamp;
}

bool WriteFileStamp(const std::string& path, const TFileStamp& stamp)
{
    const timespec times[2] = {stamp.Access, stamp.Write};
    const bool timesSet = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    // chmod runs even when utimensat failed, so a single failed call still applies the other
    // change.
    const bool modeSet = chmod(path.c_str(), stamp.Mode) == 0;
    return timesSet && modeSet;
}

} // namespace platform
