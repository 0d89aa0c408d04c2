// Creating and removing single files and folders, and setting a file's mode bits.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Creates the folder path (its parent must exist), with mode 0777 less the umask. False with the
// reason in error (when given), also when something exists at path already.
bool MakeFolder(const std::string& path, std::string* error = nullptr);
// Removes the folder path when it is empty; false when it holds something or cannot be removed.
bool RemoveEmptyFolder(const std::string& path);
// Removes the file (a symbolic link itself, never its target). False with the reason in error.
bool RemoveFile(const std::string& path, std::string* error = nullptr);
// Gives the file the permission bits mode (07777). False with the reason in error.
bool SetFileMode(const std::string& path, mode_t mode, std::string* error = nullptr);

} // namespace platform
