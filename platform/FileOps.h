// Creating, naming, copying and removing files and folders, and setting a file's mode bits.
#pragma once

#include "platform/FileIdentity.h"

#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The steps of CopyTree, MoveByCopy and RemoveCopied that another program could come between.
enum class TTreeStep
{
    FolderMade,   // a folder's copy exists, with its final mode, still empty
    FileStarted,  // a file's copy exists, empty, without its name: unnamed, or under a marked part name
    FileBytes,    // a piece of a file's bytes is in its copy (reached after each piece)
    FileFlushed,  // a file's copy is whole and flushed, still without its name
    FileCopied,   // a file's or link's copy is whole and flushed under its name (its part name, for a
                  // copy that is to replace a file)
    FolderCopied, // a folder's copy is whole and flushed, with its times
    Removed,      // a copied entry was removed from the source
};

// Told of each step of a tree's copy or removal with the entry's path at the source, where one is
// passed: the tests act there as another program would. The program passes none.
class TTreeSteps
{
public:
    virtual ~TTreeSteps() = default;
    virtual void Reached(TTreeStep step, const std::string& sourcePath) = 0;
    // Whether a file's copy may be made unnamed (O_TMPFILE) where the disk allows; a test says no to
    // take the way of a disk without unnamed files (FAT, exFAT, most FUSE disks).
    virtual bool UnnamedFiles() const { return true; }
};

// One entry a copy took from its source, as it was when copied, so that a removal afterwards takes
// that entry only, and only when it is unchanged.
struct TCopiedEntry
{
    std::string Path; // below the copy's source, "" for the source itself
    TFileState State; // as it was copied
    bool Folder = false;
};
using TCopyRecord = std::vector<TCopiedEntry>;

// The names of the extended attributes and ACLs ("user.xdg.origin.url", "system.posix_acl_access")
// that copies left out because the target's file system keeps none of that kind.
using TLeftOut = std::set<std::string>;

// Creates the folder path (its parent must exist), with mode 0777 less the umask. False with the
// reason in error (when given), also when something exists at path already.
bool MakeFolder(const std::string& path, std::string* error = nullptr);
// Creates the folder path and the parents it lacks (mode 0777 less the umask). True when path is a
// folder afterwards; otherwise false with the reason in error (when given).
bool MakeFolders(const std::string& path, std::string* error = nullptr);
// Removes the folder path when it is empty; false when it holds something or cannot be removed.
bool RemoveEmptyFolder(const std::string& path);
// Removes the file (a symbolic link itself, never its target). False with the reason in error.
bool RemoveFile(const std::string& path, std::string* error = nullptr);
// True when path names a regular file (a symbolic link is followed).
bool IsRegularFile(const std::string& path);
// What path names now, a symbolic link followed.
enum class TEntryKind
{
    Missing, // nothing: the name or a folder above it is gone, or a dangling link
    File,    // a regular file
    Folder,
    Other, // a pipe, socket or device
};
// The kind of the entry at path; false with the reason in error when it cannot be looked at (no
// right to a folder above it, a loop of links, a lost device).
bool EntryKindOf(const std::string& path, TEntryKind& kind, std::string& error);
// True when path names a folder (a symbolic link is followed) in which this user may make files.
bool IsWritableFolder(const std::string& path);
// Gives the file or folder at from the name to, which must be free: nothing at to is ever replaced,
// also on a file system that cannot rename without replacing (there, where it takes no links either,
// a name taken between the look and the rename is the one race left). False with the reason in error.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error = nullptr);
// Moves the file or folder at from to the free name to: a rename, or between file systems MoveByCopy.
// False with the reason in error.
bool MoveFile(const std::string& from, const std::string& to, std::string* error = nullptr);
// Copies the regular file from to the free name to, with from's mode bits and times, flushed to
// disk; to appears only once it is complete: the copy is unnamed until then where the disk allows,
// elsewhere under a marked part name (platform/Leftovers.h), held while it is written, which a copy
// cut short leaves for the next listing of the folder to remove. False with the reason in error,
// leaving nothing at to.
bool CopyFile(const std::string& from, const std::string& to, std::string* error = nullptr);
// Copies the file or folder at from to the free name to: a folder with everything below it, files as
// CopyFile does, folders with their mode bits (from the moment each is made) and times, both with
// their extended attributes and POSIX ACLs, a symbolic link as a link (never followed). What the
// target's file system cannot hold of those is left out and named in leftOut (when given). The copy
// stays on from's file system: a folder inside that is a mount point refuses the whole copy before
// anything is copied, with the reason naming it. False with the reason in error, leaving nothing
// at to.
bool CopyTree(const std::string& from, const std::string& to, std::string* error = nullptr,
              TLeftOut* leftOut = nullptr);
// CopyTree that also records in copied each entry it took, for RemoveCopied; steps, when given,
// is told of each step.
bool CopyTree(const std::string& from, const std::string& to, TCopyRecord& copied, std::string* error,
              TTreeSteps* steps = nullptr, TLeftOut* leftOut = nullptr);
// Removes from the source from what a CopyTree took from it (copied), once the copy is on disk:
// each entry only while it is as it was copied, a folder only when empty. What appeared or changed
// in the meantime stays, and makes this false with the reason naming it; so does what could not be
// removed. Never leaves from's file system.
bool RemoveCopied(const std::string& from, const TCopyRecord& copied, std::string* error = nullptr,
                  TTreeSteps* steps = nullptr);
// Moves the file or folder at from to the free name to by copying it (CopyTree), then removing
// from it what was copied (RemoveCopied) once the copy is on disk: the move between file systems.
// A source that is itself a mount point is refused. False with the reason in error: when the copy
// failed, from is as it was and nothing is at to; otherwise the complete copy stays at to, and what
// stayed at from (appeared or changed during the move, or not removable) is named in error.
// leftOut as for CopyTree.
bool MoveByCopy(const std::string& from, const std::string& to, std::string* error = nullptr,
                TTreeSteps* steps = nullptr, TLeftOut* leftOut = nullptr);
// Puts the file or folder from in the place of to, which must be of the same kind on the same file
// system (from is usually a temporary name beside it), in one step: a file is renamed over to; a
// folder is exchanged with it, so that the old folder is at from afterwards for the caller to
// remove. False with the reason in error, to left as it was.
bool ReplaceWith(const std::string& from, const std::string& to, std::string* error = nullptr);
// Whether path and folder lie on one mount of one file system, so that a move between them is a
// rename: a folder bind-mounted from elsewhere on the same disk is another mount. False when either
// cannot be read.
bool SameFileSystem(const std::string& path, const std::string& folder);
// A copy of a file or link that is to take the place of the file target: made beside it under a
// marked part name (platform/Leftovers.h), as CopyFile makes a file (unnamed until whole where the
// disk allows), and held while this object lives, so that no listing of the folder takes it for a
// leftover; Replace then puts it in target's place in one step. A copy not put in place goes with
// the object.
class TReplacingCopy
{
public:
    explicit TReplacingCopy(const std::string& target, TTreeSteps* steps = nullptr);
    ~TReplacingCopy();
    TReplacingCopy(const TReplacingCopy&) = delete;
    TReplacingCopy& operator=(const TReplacingCopy&) = delete;

    // Copies the file or link from beside the target, recording it in copied for RemoveCopied;
    // leftOut as for CopyTree. False with the reason in error.
    bool Copy(const std::string& from, TCopyRecord& copied, std::string* error = nullptr,
              TLeftOut* leftOut = nullptr);
    // Renames the copy over the target, which stays as it was until then. False with the reason in
    // error.
    bool Replace(std::string* error = nullptr);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// True when the folder at path is no mount point, so that an operation on what holds it may enter
// it. False with the reason naming path in error when it is the root of a mount (another file
// system, or a bind mount of the same one), or when it cannot be read.
bool CheckNotMountPoint(const std::string& path, std::string* error = nullptr);
// Removes path and, when it is a folder, everything below it; a symbolic link is removed itself and
// never followed. A folder that is a mount point, or holds one, is refused before anything is
// removed, with the reason naming it. False with the reason in error, also when nothing is at path.
bool RemoveTree(const std::string& path, std::string* error = nullptr);
// The process's current folder; empty when it cannot be read (removed, too long).
std::string WorkingFolder();
// Gives the file the permission bits mode (07777). False with the reason in error.
bool SetFileMode(const std::string& path, mode_t mode, std::string* error = nullptr);

} // namespace platform
