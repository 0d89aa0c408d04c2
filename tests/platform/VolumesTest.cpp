/*
 * Tests how volumes are classified: by file system type, by mount-point path under the
 * removable-media folders, and through the live list of this machine's mounts.
 */
#include "platform/Volumes.h"

#include <gtest/gtest.h>

using platform::IsPseudoFileSystem;
using platform::IsRemovableMountPoint;

TEST(Volumes, PseudoFileSystems)
{
    // "fuse.portal" shows that a FUSE type is recognized together with its subtype suffix.
    for (const char* type : {"proc", "sysfs", "tmpfs", "devtmpfs", "cgroup2", "squashfs", "fuse.portal"})
        EXPECT_TRUE(IsPseudoFileSystem(type)) << type;
    // Containers run on overlay; vfat and exfat are memory cards.
    for (const char* type : {"ext4", "btrfs", "xfs", "vfat", "exfat", "ntfs3", "overlay", "nfs4", ""})
        EXPECT_FALSE(IsPseudoFileSystem(type)) << type;
}

TEST(Volumes, RemovableMountPoints)
{
    EXPECT_TRUE(IsRemovableMountPoint("/media/anna/CARD"));
    EXPECT_TRUE(IsRemovableMountPoint("/run/media/anna/CARD"));
    EXPECT_FALSE(IsRemovableMountPoint("/media"));
    // A path that only shares the "/media" prefix is not taken as removable, and neither is
    // "/media" itself.
    EXPECT_FALSE(IsRemovableMountPoint("/mediadata"));
    EXPECT_FALSE(IsRemovableMountPoint("/home"));
}

TEST(Volumes, ThisMachineHasItsRootAndNoKernelFileSystems)
{
    // Runs against the real mount table, so only properties every machine shares are checked.
    const QList<platform::TVolume> volumes = platform::MountedVolumes();
    bool root = false;
    for (const platform::TVolume& volume : volumes) {
        root = root || volume.RootPath == "/";
        for (const char* kernel : {"/proc", "/sys", "/dev"})
            EXPECT_FALSE(volume.RootPath == kernel || volume.RootPath.startsWith(QString(kernel) + "/"))
                << volume.RootPath.toStdString();
        // A root path never ends in '/', except "/" itself.
        EXPECT_TRUE(volume.RootPath == "/" || !volume.RootPath.endsWith('/'))
            << volume.RootPath.toStdString();
    }
    EXPECT_TRUE(root);
}
