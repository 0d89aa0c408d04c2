// Which file a name led to when it was read, so that a write replaces that file and no other.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

struct TFileIdentity
{
    dev_t Device = 0; // the file itself, symbolic links followed
    ino_t Inode = 0;
    std::string Path;       // the absolute path the name resolved to, free of links
    dev_t FolderDevice = 0; // the folder holding Path
    ino_t FolderInode = 0;
    // The file's state when it was opened to be read: a write that finds another size or other times
    // finds content this read never saw.
    off_t Size = 0;
    timespec Modified{}; // last write of its bytes
    timespec Changed{};  // last change of its bytes or attributes

    // The file and its state as a stat of it tells them.
    void SetFile(const struct stat& st);
    bool SameFile(const TFileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
    // The same file, its bytes and attributes untouched since the other read as far as the file system
    // tells: a change within one tick of its clock that keeps the size shows in neither time.
    bool SameState(const TFileIdentity& other) const;
};

// The identity of the file open as fd, which was opened by the name path; its state is the file's
// now, or opened (the file's stat when it was opened) when given. nullopt with the reason in error
// (when given): "no longer exists" when the name leads nowhere now.
std::optional<TFileIdentity> IdentityOfOpenFile(int fd, const std::string& path, std::string* error = nullptr,
                                                const struct stat* opened = nullptr);
// The identity of the file path leads to now.
std::optional<TFileIdentity> IdentityOf(const std::string& path, std::string* error = nullptr);

// Whether the name, which led to earlier, still leads there now: to the same file, or to the file
// another program saved in its place (at the same path in the same folder). A link put in the name's
// place, or a folder on the way renamed or replaced, leads elsewhere: false, with the reason naming
// the file in error (when given).
bool StillLeadsThere(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                     std::string* error = nullptr);

// Whether the name, read as earlier, now holds that very file as it was read (SameState): what a write
// made from the earlier read may replace. Otherwise false with the reason in error (when given): the
// name leads elsewhere (StillLeadsThere), or another file or other content is there now.
bool StillTheFileRead(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                      std::string* error = nullptr);
// The reason a write gives when the file under the name is no longer the one it read.
std::string ChangedSinceRead(const std::string& name);

} // namespace platform
