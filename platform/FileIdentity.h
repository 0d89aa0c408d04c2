// Which file a name led to when it was read, so that a write replaces that file and no other.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// A file as it was when looked at: which file, and the state of its bytes and attributes. The one
// record that saves, transfers and leftovers keep of what they found, and the one comparison of it.
struct TFileState
{
    dev_t Device = 0; // the file itself
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{}; // last write of its bytes
    timespec Changed{};  // last change of its bytes, attributes or link count
    nlink_t Links = 0;   // the names it has

    // What the stat of a file tells.
    static TFileState Of(const struct stat& st);
    bool SameFile(const TFileState& other) const { return Device == other.Device && Inode == other.Inode; }
    // Whether now is this very file, its bytes and attributes untouched since this look as far as the
    // file system tells. The change time moves with every rename, link and unlink of any of the file's
    // names: a file with another name may be a hard link's sibling that a save of ours is replacing
    // (renamed, exchanged, then unlinked, in steps another look can fall between), so its change time
    // counts only while the file has one name, then and now; the size and the write time always count.
    // exchanged: now was taken after this program renamed the file itself, which moves its change time:
    // only the size and the write time then tell. Unseen either way: a change within one tick of the
    // file system's clock that keeps the size, and one of a file with several names that keeps the size
    // and the write time.
    bool SameState(const TFileState& now, bool exchanged = false) const;
    // Whether the file was last changed before time.
    bool ChangedBefore(const timespec& time) const;
};

// Which file a name led to when it was read, so that a write replaces that file and no other; its
// state when it was opened to be read: a write that finds another state finds content this read
// never saw.
struct TFileIdentity : TFileState
{
    std::string Path;       // the absolute path the name resolved to, free of links
    dev_t FolderDevice = 0; // the folder holding Path
    ino_t FolderInode = 0;

    // The file and its state as a stat of it tells them.
    void SetFile(const struct stat& st) { static_cast<TFileState&>(*this) = Of(st); }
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
// place, or a folder on the way renamed or replaced, leads elsewhere: false, with ChangedSinceRead
// in error (when given).
bool StillLeadsThere(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                     std::string* error = nullptr);

// Whether the name, read as earlier, now holds that very file as it was read (SameState): what a write
// made from the earlier read may replace. Otherwise false with ChangedSinceRead in error (when given):
// the name leads elsewhere (StillLeadsThere), or another file or other content is there now.
bool StillTheFileRead(const TFileIdentity& earlier, const TFileIdentity& now, const std::string& name,
                      std::string* error = nullptr);
// The reason every write gives when the file under the name is no longer the one it read.
std::string ChangedSinceRead(const std::string& name);

} // namespace platform
