// A file in a folder that gets its name only when it is whole: a safe write's temporary file, a
// transfer's copy under way.
#pragma once

#include "platform/Descriptor.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Made unnamed (O_TMPFILE) where the file system allows, so that a write killed half-way leaves
// nothing; elsewhere under a fresh marked name (LeftoverName, platform/Leftovers.h). Either way it is
// held (HoldLeftover) while this object lives, so that what a killed write leaves is proved dead and
// goes with the next listing of the folder, and no listing takes a live one. Its marked name is
// removed with the object unless the file took a name or was left. Failures are false with errno set.
class TPendingFile
{
public:
    // A file that is to take the name target in the open folder folder, which outlives it; its marked
    // names end in suffix (TemporarySuffix or PartSuffix).
    TPendingFile(int folder, std::string target, std::string_view suffix);
    ~TPendingFile();
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // Creates it with mode (less the umask): unnamed when unnamed says it may be and the file system
    // has unnamed files, otherwise under a marked name.
    bool Create(bool unnamed, mode_t mode);
    // The file, open for writing.
    int Descriptor() const { return fd_.Get(); }
    // Its marked name in the folder; empty while unnamed.
    const std::string& MarkedName() const { return marked_; }

    // Gives an unnamed file a marked name; a named one keeps its own.
    bool Name();
    // Renames it, named, over the target.
    bool RenameOver();
    // Exchanges it, named, with what the target holds (RENAME_EXCHANGE), which is under the marked
    // name afterwards; a second call exchanges them back.
    bool Exchange();
    // Gives it the target, which must be free: nothing there is ever replaced.
    bool TakeFreeName();
    // Leaves what the marked name holds now where it is: no longer this object's to remove.
    void Leave() { placed_ = true; }

private:
    bool Link(const std::string& name) const;

    int folder_;
    std::string target_;
    std::string_view suffix_;
    TDescriptor fd_;
    std::string marked_; // empty while unnamed
    bool placed_ = false;
};

// Gives the entry from of the open folder fromDir the free name to in the open folder toDir, also on
// a file system that cannot rename without replacing (there, where it takes no links either, a name
// taken between the look and the rename is the one race left). False with errno set.
bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);

} // namespace platform
