// Carrying a file's extended attributes (tags, ratings, POSIX ACLs) over to its copy.
#pragma once

#include <set>
#include <string>

namespace platform {

// Gives the open file or folder out every extended attribute of the open in that a copy keeps:
// all but the security modules' own (security.*), which label a new file themselves. POSIX ACLs
// that in lacks and out inherited from its new folder are taken away, so that the copy has the
// source's access rights. Call before setting out's mode bits, which the access ACL touches. An
// attribute of a kind that out's file system cannot hold (none at all, no user attributes, no ACLs)
// is left out and its name added to leftOut (when given): the copy is made without it. False with
// the reason in error (naming to, the copy's path) for any other failure.
bool CopyExtendedAttributes(int in, int out, const std::string& to, std::string* error,
                            std::set<std::string>* leftOut = nullptr);

} // namespace platform
