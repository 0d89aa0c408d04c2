// Folders as the chain of entries that leads to them: where a folder lies relative to an item by
// what the paths lead to rather than how they are spelt (a link alias -> real makes two spellings of
// one folder), and a folder's own entries put on disk.
#pragma once

#include <string>

namespace platform {

// True when folder is the folder item itself or lies anywhere below it, links resolved: the device
// and inode of folder and of each folder above it, up to the root, are compared with item's (a link
// at item itself is the link, never its target). False when they differ, when item is no folder,
// or when item or folder cannot be read (the transfer into it then fails by itself, with its
// reason).
bool LiesWithin(const std::string& folder, const std::string& item);
// True when the paths a and b name one file or folder (one device and inode; a link at either is
// the link itself), as two spellings through links or a mount of one folder in another do. False
// when either cannot be read.
bool SameEntry(const std::string& a, const std::string& b);
// Puts the entries of folder on disk (a name just given by a rename, before its other copy goes).
// False with the reason in error (when given).
bool SyncFolder(const std::string& folder, std::string* error = nullptr);

} // namespace platform
