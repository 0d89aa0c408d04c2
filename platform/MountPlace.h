// Which mount an entry is reached through. A bind mount shares its file system's device number, yet
// a rename cannot cross from one mount to another: what must stay on one mount compares these.
#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace platform {

struct TMountPlace
{
    dev_t Device = 0;
    uint64_t Mount = 0;     // the mount's number; 0 where the kernel does not tell (the device decides)
    bool MountRoot = false; // the entry is the top folder (or file) of a mount

    bool SameMount(const TMountPlace& other) const { return Device == other.Device && Mount == other.Mount; }
};

// The place of the entry name in the open folder dir ("" for dir itself; AT_FDCWD and a path for a
// path), never following a link; empty when it cannot be looked at.
std::optional<TMountPlace> MountPlaceAt(int dir, const char* name);

} // namespace platform
