/*
 * Lists the mounted file systems that can hold user files and judges whether one is removable.
 * MountedVolumes walks Qt's mount list and drops pseudo, unready, duplicate and single-file
 * mounts. It marks each mount it keeps removable by its mount point or by the kernel's flag in
 * sysfs. IsOnRemovableVolume applies the same two tests to the mount holding a given path.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <string_view>

namespace platform {

namespace {

// Matched exactly against the whole type name; any type not listed counts as a real file system.
constexpr std::string_view PseudoFileSystems[] = {
    "autofs",   "binfmt_misc", "bpf",      "cgroup",  "cgroup2",         "configfs",    "debugfs",
    "devpts",   "devtmpfs",    "efivarfs", "fusectl", "hugetlbfs",       "mqueue",      "nsfs",
    "proc",     "pstore",      "ramfs",    "rootfs",  "rpc_pipefs",      "securityfs",  "selinuxfs",
    "squashfs", "sysfs",       "tmpfs",    "tracefs", "fuse.gvfsd-fuse", "fuse.portal",
};

QString WithoutTrailingSlash(QString path)
{
    // Keeps a lone "/" intact: "/media/usb//" becomes "/media/usb", while "/" stays "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool ReadsOne(const QString& path)
{
    QFile file(path);
    // Only a first byte of '1' counts; a missing or unreadable file means not removable.
    return file.open(QIODevice::ReadOnly) && file.read(1) == "1";
}

// The kernel's removable flag lies with the disk; a partition's sysfs folder sits inside its disk's.
bool IsRemovableDevice(const QByteArray& device)
{
    if (!device.startsWith("/dev/"))
        return false;
    // /dev/disk/by-label/... and /dev/mapper/... are links to the kernel's own name.
    const QString node = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (node.isEmpty())
        return false;
    const QString sysfs =
        QDir(QStringLiteral("/sys/class/block/") + QFileInfo(node).fileName()).canonicalPath();
    if (sysfs.isEmpty())
        return false;
    // The device's own removable file is used when present. Otherwise the one in the folder above
    // it is read, which is the disk's folder for a partition.
    const QString own = sysfs + QStringLiteral("/removable");
    if (QFileInfo::exists(own))
        return ReadsOne(own);
    return ReadsOne(sysfs + QStringLiteral("/../removable"));
}

} // namespace

bool IsPseudoFileSystem(const QByteArray& type)
{
    const std::string_view name(type.constData(), size_t(type.size()));
    return std::ranges::find(PseudoFileSystems, name) != std::end(PseudoFileSystems);
}

bool IsRemovableMountPoint(const QString& rootPath)
{
    return rootPath.startsWith(QStringLiteral("/media/")) ||
           rootPath.startsWith(QStringLiteral("/run/media/"));
}

bool IsOnRemovableVolume(const QString& path)
{
    const QStorageInfo storage(path);
    // A mount point below /media or /run/media counts as removable without asking sysfs; otherwise
    // the device decides.
    return storage.isValid() && (IsRemovableMountPoint(WithoutTrailingSlash(storage.rootPath())) ||
                                 IsRemovableDevice(storage.device()));
}

QList<TVolume> MountedVolumes()
{
    QList<TVolume> volumes;
    QSet<QString> seen;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady() || IsPseudoFileSystem(storage.fileSystemType()))
            continue;
        const QString root = WithoutTrailingSlash(storage.rootPath());
        // Containers bind-mount single files (/etc/hosts); only folders can be searched.
        if (seen.contains(root) || !QFileInfo(root).isDir())
            continue;
        // The first mount listed at a root is the one kept; later entries for the same root are
        // skipped.
        seen.insert(root);
        volumes.append(
            {root, storage.name(), IsRemovableMountPoint(root) || IsRemovableDevice(storage.device())});
    }
    return volumes;
}

std::optional<qint64> AvailableBytes(const QString& path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return std::nullopt;
    return storage.bytesAvailable();
}

} // namespace platform
