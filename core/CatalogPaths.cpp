#include "core/CatalogPaths.h"

#include "core/qmDataHelper.h"
#include "core/qmUtils.h"
#include "platform/DirWalk.h"
#include "platform/LocalPath.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <optional>
#include <vector>

namespace {

// A path split as FILES holds it: the folder with its trailing separator, and the name.
std::pair<QString, QString> FolderAndName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return {path.left(slash + 1), path.mid(slash + 1)};
}

int64_t FolderKey(const QString& folder)
{
    TFolderKeys keys;
    FolderHash(folder, keys);
    return keys.Min;
}

} // namespace

QStringList TCatalogPaths::FilesBelow(const QString& folder)
{
    QStringList files;
    const std::atomic<bool> stop{false};
    const std::string root = platform::LocalPath(folder);
    platform::WalkFiles(root, stop, [&](const platform::TWalkEntry& entry) {
        const std::string path = entry.Folder() + "/" + entry.Name();
        files.append(QFile::decodeName(QByteArray::fromStdString(path.substr(root.size() + 1))));
    });
    return files;
}

bool TCatalogPaths::Replaced(const QString& path, const QStringList& files, QString& reason)
{
    return RunInTransaction(
        [&] {
            TSqliteStatement drop = NewQuery("DELETE FROM IMAGES WHERE PATHHASH = ?1");
            for (const QString& file : files) {
                drop.Reset();
                drop.Bind(1, PathHash(path + u'/' + file));
                drop.Step();
            }
        },
        reason);
}

bool TCatalogPaths::Moved(const QString& from, const QString& to, QString& reason)
{
    return Follow(from, to, false, reason);
}

bool TCatalogPaths::Copied(const QString& from, const QString& to, QString& reason)
{
    return Follow(from, to, true, reason);
}

bool TCatalogPaths::Trashed(const QString& path, QString& reason)
{
    return RunInTransaction([&] { ForgetThumbnails(path, QString()); }, reason);
}

void TCatalogPaths::ForgetThumbnails(const QString& path, const QString& keep)
{
    const auto [folder, name] = FolderAndName(path);
    TSqliteStatement file =
        NewQuery("DELETE FROM FILES WHERE FOLDERHASH = ?1 AND FOLDERNAME = ?2 AND FILENAME = ?3");
    file.Bind(1, FolderKey(folder)).Bind(2, folder).Bind(3, name);
    file.Step();
    // Rows of keep (a folder's own, or its files') stay, also where keep lies below path.
    const auto [keepFolder, keepName] = FolderAndName(keep);
    TSqliteStatement tree = NewQuery(
        "DELETE FROM FILES WHERE substr(FOLDERNAME, 1, length(?1)) = ?1 AND NOT (FOLDERNAME = ?2 AND "
        "FILENAME = ?3) AND (?4 = '' OR substr(FOLDERNAME, 1, length(?4)) <> ?4)");
    tree.Bind(1, path + u'/')
        .Bind(2, keepFolder)
        .Bind(3, keepName)
        .Bind(4, keep.isEmpty() ? QString() : keep + u'/');
    tree.Step();
}

bool TCatalogPaths::Follow(const QString& from, const QString& to, bool keepSource, QString& reason)
{
    // Read before the transaction: a folder's files are those at to now.
    const bool folder = QFileInfo(to).isDir() && !QFileInfo(to).isSymLink();
    const QStringList files = folder ? FilesBelow(to) : QStringList{QString()};
    // The files as they are now at to: a copy to another disk is a new file, which keeps the backup's
    // size and write time.
    std::vector<std::optional<TBackupOwner>> owners;
    owners.reserve(size_t(files.size()));
    for (const QString& file : files)
        owners.push_back(BackupOwnerOf(file.isEmpty() ? to : to + u'/' + file));
    return RunInTransaction(
        [&] {
            // What was at to before goes; the item that replaces it may have lain below it.
            ForgetThumbnails(to, from);

            // Thumbnails: the file's row, or the rows of every folder below the folder.
            struct TRow
            {
                int64_t Id;
                QString Folder;
            };
            std::vector<TRow> rows;
            const auto [fromFolder, fromName] = FolderAndName(from);
            TSqliteStatement own = NewQuery("SELECT ID, FOLDERNAME FROM FILES WHERE FOLDERHASH = ?1 AND "
                                            "FOLDERNAME = ?2 AND FILENAME = ?3");
            own.Bind(1, FolderKey(fromFolder)).Bind(2, fromFolder).Bind(3, fromName);
            while (own.Step())
                rows.push_back({own.Int64(0), own.Text(1)});
            const QString fromBelow = from + u'/', toBelow = to + u'/';
            TSqliteStatement tree =
                NewQuery("SELECT ID, FOLDERNAME FROM FILES WHERE substr(FOLDERNAME, 1, length(?1)) = ?1");
            tree.Bind(1, fromBelow);
            while (tree.Step())
                rows.push_back({tree.Int64(0), tree.Text(1)});
            const auto [toFolder, toName] = FolderAndName(to);
            TSqliteStatement move = NewQuery(
                keepSource ? "INSERT INTO FILES (FOLDERNAME, FILENAME, FOLDERHASH, MODIFIED, TAGS, STARS, "
                             "IMAGEWIDTH, IMAGEHEIGHT, THUMBNAIL, COMMENTS, EXIF, INFO, ISFOLDER) "
                             "SELECT ?1, coalesce(?2, FILENAME), ?3, MODIFIED, TAGS, STARS, IMAGEWIDTH, "
                             "IMAGEHEIGHT, THUMBNAIL, COMMENTS, EXIF, INFO, ISFOLDER FROM FILES WHERE ID = ?4"
                           : "UPDATE FILES SET FOLDERNAME = ?1, FILENAME = coalesce(?2, FILENAME), "
                             "FOLDERHASH = ?3 WHERE ID = ?4");
            for (const TRow& row : rows) {
                const bool self = row.Folder == fromFolder;
                const QString newFolder = self ? toFolder : toBelow + row.Folder.mid(fromBelow.size());
                move.Reset();
                move.Bind(1, newFolder).Bind(3, FolderKey(newFolder)).Bind(4, row.Id);
                if (self)
                    move.Bind(2, toName);
                else
                    move.BindNull(2);
                move.Step();
            }

            // Backups, keyed by the digest of the path: one per file.
            TSqliteStatement drop = NewQuery("DELETE FROM IMAGES WHERE PATHHASH = ?1");
            TSqliteStatement carry = NewQuery(
                keepSource ? "INSERT INTO IMAGES (PATHHASH, BACKUP, OWNERDEVICE, OWNERINODE, OWNERSIZE, "
                             "OWNERWRITTEN, STORED) SELECT ?2, BACKUP, OWNERDEVICE, OWNERINODE, OWNERSIZE, "
                             "OWNERWRITTEN, STORED FROM IMAGES WHERE PATHHASH = ?1"
                           : "UPDATE IMAGES SET PATHHASH = ?2 WHERE PATHHASH = ?1");
            // The backup follows the file to its new device and inode only when it was made of that
            // file: one that belonged to another file before keeps asking on restore.
            TSqliteStatement owner =
                NewQuery("UPDATE IMAGES SET OWNERDEVICE = ?2, OWNERINODE = ?3 WHERE PATHHASH = ?1 AND "
                         "OWNERSIZE = ?4 AND OWNERWRITTEN = ?5");
            for (qsizetype i = 0; i < files.size(); ++i) {
                const QString& file = files[i];
                const QString source = file.isEmpty() ? from : fromBelow + file;
                const QString target = file.isEmpty() ? to : toBelow + file;
                drop.Reset();
                drop.Bind(1, PathHash(target));
                drop.Step();
                carry.Reset();
                carry.Bind(1, PathHash(source)).Bind(2, PathHash(target));
                carry.Step();
                if (const std::optional<TBackupOwner>& now = owners[size_t(i)]) {
                    owner.Reset();
                    owner.Bind(1, PathHash(target))
                        .Bind(2, now->Device)
                        .Bind(3, now->Inode)
                        .Bind(4, now->Size)
                        .Bind(5, now->Written);
                    owner.Step();
                }
            }
        },
        reason);
}
