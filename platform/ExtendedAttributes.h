// Carrying a file's extended attributes (tags, ratings, POSIX ACLs) over to its copy.
#pragma once

#include <string>

namespace platform {

// Gives the open file or folder out every extended attribute of the open in that a copy keeps:
// all but the security modules' own (security.*), which label a new file themselves. POSIX ACLs
// that in lacks and out inherited from its new folder are taken away, so that the copy has the
// source's access rights. Call before setting out's mode bits, which the access ACL touches. False
// with the reason in error (naming to, the copy's path), also when the target's file system keeps
// no extended attributes at all but in has some.
bool CopyExtendedAttributes(int in, int out, const std::string& to, std::string* error);

} // namespace platform
