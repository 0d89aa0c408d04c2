// The mounted file systems that can hold the user's files: the drives of the search-location box.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace platform {

struct TVolume
{
    QString RootPath; // the mount point, without a trailing "/" except for "/" itself
    QString Label;    // the file system's label; empty when it has none
    bool Removable = false;
};

// Kernel and memory file systems (proc, sysfs, tmpfs, cgroup, ...) and read-only package images:
// they hold no user files, and a search that walked them would read the kernel's tables.
bool IsPseudoFileSystem(const QByteArray& type);

// Desktop mounters put removable media below /media or /run/media.
bool IsRemovableMountPoint(const QString& rootPath);

// Whether the file system holding path is a removable one (as MountedVolumes judges it).
bool IsOnRemovableVolume(const QString& path);

// The bytes an ordinary user may still write on the file system holding path (an existing file or
// folder); none when that cannot be told.
std::optional<qint64> AvailableBytes(const QString& path);

// The mounted real file systems in mount-table order, each mount point once. Removable: the
// kernel marks the device's disk removable, or the mount point is a removable one.
QList<TVolume> MountedVolumes();

} // namespace platform
