// Creating, naming, copying and removing files and folders, and setting a file's mode bits.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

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
// True when path names a folder (a symbolic link is followed) in which this user may make files.
bool IsWritableFolder(const std::string& path);
// Gives the file or folder at from the name to, which must be free: nothing at to is ever replaced,
// also on a file system that cannot rename without replacing. False with the reason in error.
bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error = nullptr);
// Moves the file or folder at from to the free name to: a rename, or between file systems MoveByCopy.
// False with the reason in error.
bool MoveFile(const std::string& from, const std::string& to, std::string* error = nullptr);
// Copies the regular file from to the free name to, with from's mode bits and times, flushed to
// disk; to appears only once it is complete. False with the reason in error, leaving nothing at to.
bool CopyFile(const std::string& from, const std::string& to, std::string* error = nullptr);
// Copies the file or folder at from to the free name to: a folder with everything below it, files as
// CopyFile does, folders with their mode bits and times, a symbolic link as a link (never followed).
// False with the reason in error, leaving nothing at to.
bool CopyTree(const std::string& from, const std::string& to, std::string* error = nullptr);
// Moves the file or folder at from to the free name to by copying it (CopyTree), then removing from
// once the copy is on disk: the move between file systems. False with the reason in error: when the
// copy failed, from is as it was and nothing is at to; when only the removal failed, the complete
// copy stays at to and what could not be removed stays at from.
bool MoveByCopy(const std::string& from, const std::string& to, std::string* error = nullptr);
// Puts the file or folder from in the place of to, which must be of the same kind on the same file
// system (from is usually a temporary name beside it), in one step: a file is renamed over to; a
// folder is exchanged with it, so that the old folder is at from afterwards for the caller to
// remove. False with the reason in error, to left as it was.
bool ReplaceWith(const std::string& from, const std::string& to, std::string* error = nullptr);
// Whether path and folder lie on one file system, so that a move between them is a rename. False
// when either cannot be read.
bool SameFileSystem(const std::string& path, const std::string& folder);
// Removes path and, when it is a folder, everything below it; a symbolic link is removed itself and
// never followed. False with the reason in error, also when nothing is at path.
bool RemoveTree(const std::string& path, std::string* error = nullptr);
// The process's current folder; empty when it cannot be read (removed, too long).
std::string WorkingFolder();
// Gives the file the permission bits mode (07777). False with the reason in error.
bool SetFileMode(const std::string& path, mode_t mode, std::string* error = nullptr);

} // namespace platform
