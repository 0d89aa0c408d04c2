// Which file a name led to when it was read, so that a write replaces that file and no other.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

struct TFileIdentity
{
    dev_t Device = 0; // the file itself, symbolic links followed
    ino_t Inode = 0;
    std::string Path;       // the absolute path the name resolved to, free of links
    dev_t FolderDevice = 0; // the folder holding Path
    ino_t FolderInode = 0;

    bool SameFile(const TFileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
};

// The identity of the file open as fd, which was opened by the name path. nullopt with the reason in
// error (when given).
std::optional<TFileIdentity> IdentityOfOpenFile(int fd, const std::string& path,
                                                std::string* error = nullptr);
// The identity of the file path leads to now.
std::optional<TFileIdentity> IdentityOf(const std::string& path, std::string* error = nullptr);

// Whether the name, which led to earlier, still leads there now: to the same file, or to the file
// another program saved in its place (at the same path in the same folder). A link put in the name's
// place, or a folder on the way renamed or replaced, leads elsewhere: false, with the reason naming
// the file in error (when given).
bool StillLeadsThere(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                     std::string* error = nullptr);

} // namespace platform
