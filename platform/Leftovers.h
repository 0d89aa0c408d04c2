// What a write or transfer killed half-way may leave beside its target, and how a later look tells
// it apart from everything else in the folder. Such a file carries a name only this program writes:
// ".<target>.<nonce>.<tag><suffix>", the nonce random, the tag a keyed hash of nonce and target
// under the program's own key, so that no other program's file, whatever its name says, passes for
// ours. The mark is in the name, so it holds on every file system (no extended attributes needed)
// and vanishes with the rename that puts the file in its place.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// The suffixes of marked names: a safe write's temporary file, a transfer's copy under way.
inline constexpr std::string_view TemporarySuffix = ".tmp";
inline constexpr std::string_view PartSuffix = ".part";

// A fresh marked name for a file that is to take the name target (a name, not a path) in the same
// folder; suffix is TemporarySuffix or PartSuffix.
std::string LeftoverName(std::string_view target, std::string_view suffix);
// The same beside the file at targetPath: its folder joined with LeftoverName of its name.
std::string LeftoverPathFor(const std::string& targetPath, std::string_view suffix);

// A writer holds its marked file open and locked (flock) while it lives; the lock goes with its
// process. Takes that lock on the open file fd; false when the file system keeps no locks.
bool HoldLeftover(int fd);

// Removes folder/name when it is provably the leftover of a killed write of ours: a marked name
// whose tag the program's key confirms, a regular file of this user's on the folder's own mount, the
// target of a temporary standing beside it (a transfer's part goes without its target, as a copy cut
// short leaves one before its photo has a name), last changed before madeBefore (a write of this program,
// which started then, may still be under way otherwise), and no live writer holding its lock. Anything else
// stays: folders, links, unmarked names, names another program chose. True when it was removed.
bool RemoveLeftover(const std::string& folder, const std::string& name, const timespec& madeBefore);

} // namespace platform
