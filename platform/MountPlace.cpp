/*
 * Finds the device and mount an entry is reached through, with one statx call that follows no link
 * and triggers no automount.
 */
#include "platform/MountPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

std::optional<TMountPlace> MountPlaceAt(int dir, const char* name)
{
    struct statx sx
    {
    };
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    TMountPlace place;
    place.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    // Without STATX_MNT_ID in the reply, 0 makes SameMount decide by the device alone.
    place.Mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    place.MountRoot =
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return place;
}

} // namespace platform
