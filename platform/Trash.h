// The desktop's trash in the freedesktop.org layout that file managers share, so that a file manager
// lists what was put there and can put it back.
#pragma once

#include <string>

namespace platform {

// Moves the file or folder at path (absolute) into the trash of its file system: the home trash
// below $XDG_DATA_HOME when it lies on the same file system, else the file system's own trash at its
// top folder (.Trash/<uid> when the administrator made .Trash, else .Trash-<uid>). An info file says
// where it came from and when. Nothing is copied and nothing is deleted: where no trash can be
// reached by a rename, the call fails. trashed (when given) gets the path it has in the trash. False
// with the reason in error, path left as it was.
bool MoveToTrash(const std::string& path, std::string* trashed = nullptr, std::string* error = nullptr);

} // namespace platform
