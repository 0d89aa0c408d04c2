// The desktop's trash in the freedesktop.org layout that file managers share, so that a file manager
// lists what was put there and can put it back.
#pragma once

#include <string>

namespace platform {

// Moves the file or folder at path (absolute) into the trash of its file system: the home trash
// below $XDG_DATA_HOME when it lies on the same file system, else the file system's own trash at its
// top folder (.Trash/<uid> when the administrator made .Trash a real folder with the sticky bit, else
// .Trash-<uid>). Only a trash of the user's own is used: each of its folders a real folder (never a
// link) owned by the user, opened without following links and made private (0700); a trash that
// fails is passed over, and folders made for it are removed again. An info file says where the item
// came from and when; a name too long for the trash gets a shortened entry there. Nothing is copied
// and nothing is deleted: where no trash can be reached by a rename (a mount point is the top folder
// of its own disk), the call fails. trashed (when given) gets the path it has in the trash. False
// with the reason in error, path left as it was.
bool MoveToTrash(const std::string& path, std::string* trashed = nullptr, std::string* error = nullptr);

} // namespace platform
