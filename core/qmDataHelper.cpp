/*
 * Keeps one metadata backup per image path in the IMAGES table, under the key PathHash makes of
 * the path. Each row also records the owner: the device, inode, size and write time of the file
 * the backup was made of, so a caller can tell whether the file now at that path is still that
 * file. Lines are escaped and packed to bytes on the way in and decoded on the way out. Each query
 * connects first and reports engine errors through reason, and writes run inside a transaction.
 */
#include "core/qmDataHelper.h"

#include "core/MetaLines.h"
#include "core/WideStrings.h"
#include "core/qmDm.h"
#include "platform/FileIdentity.h"
#include "platform/FileStamp.h"
#include "platform/LocalPath.h"

#include <QCryptographicHash>
#include <QFile>

QString PathHash(const QString& path)
{
    // The path is not cleaned first, so "/a//b.jpg" and "/a/b.jpg" hash to different keys.
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

QByteArray EncodeBackupLines(const QStringList& lines)
{
    // Escaping comes before packing, so a line break inside a value cannot become a separate
    // stored line when the bytes are decoded.
    return WideLinesToBytes(EscapeMetaLines(lines));
}

QStringList DecodeBackupLines(const QByteArray& bytes)
{
    return UnescapeMetaLines(WideLinesFromBytes(bytes));
}

std::optional<TBackupOwner> BackupOwnerOf(const QString& path)
{
    const std::string local = platform::LocalPath(path);
    const std::optional<platform::TFileIdentity> identity = platform::IdentityOf(local);
    const std::optional<platform::TFileStamp> stamp = platform::ReadFileStamp(local);
    // A folder is never an owner; a missing identity or stamp (no file there, or one that cannot
    // be read) also gives none.
    if (!identity || !stamp || stamp->IsDirectory)
        return std::nullopt;
    TBackupOwner owner;
    owner.Device = int64_t(identity->Device);
    owner.Inode = int64_t(identity->Inode);
    owner.Size = int64_t(stamp->Size);
    // Seconds and nanoseconds fold into one count: 2 s plus 500 ns gives 2000000500.
    owner.Written = int64_t(stamp->Write.tv_sec) * 1000000000 + stamp->Write.tv_nsec;
    return owner;
}

namespace {

// Binds owner to the four parameters from first on; NULLs (unknown) when there is none.
void BindOwner(TSqliteStatement& statement, int first, const std::optional<TBackupOwner>& owner)
{
    // The zeros filled in for a missing owner are never bound, because NULLs go in their place.
    const int64_t values[] = {owner ? owner->Device : 0, owner ? owner->Inode : 0, owner ? owner->Size : 0,
                              owner ? owner->Written : 0};
    for (int i = 0; i < 4; ++i) {
        if (owner)
            statement.Bind(first + i, values[i]);
        else
            statement.BindNull(first + i);
    }
}

} // namespace

// Catalog() commits any pending thumbnail rows before handing over the connection, so that batch
// is closed before the helper works on it.
TDataHelper::TDataHelper() : TDataHelper(DM->Catalog()) {}

TDataHelper::TDataHelper(TSqliteDb& database) : TDataBaseObj(database)
{
    // A connection that fails here is tried again by each call, which then gives the reason.
    QString later;
    Database.Connect(later);
}

bool TDataHelper::StoreBackup(const QString& path, const QStringList& lines, QString& reason)
{
    return Database.Connect(reason) &&
           RunInTransaction(
               [&] {
                   // The upsert keeps one row per key: storing again replaces the backup, owner
                   // and time instead of adding a row.
                   TSqliteStatement store = NewQuery(
                       "INSERT INTO IMAGES (PATHHASH, BACKUP, OWNERDEVICE, OWNERINODE, OWNERSIZE, "
                       "OWNERWRITTEN, STORED) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                       "ON CONFLICT (PATHHASH) DO UPDATE SET BACKUP = excluded.BACKUP, OWNERDEVICE = "
                       "excluded.OWNERDEVICE, OWNERINODE = excluded.OWNERINODE, OWNERSIZE = "
                       "excluded.OWNERSIZE, OWNERWRITTEN = excluded.OWNERWRITTEN, STORED = excluded.STORED");
                   store.Bind(1, PathHash(path)).BindBlob(2, EncodeBackupLines(lines));
                   // The owner is read as the backup is stored; with no file at path the four
                   // owner columns stay NULL, which BackupInfo reads back as an unknown owner.
                   BindOwner(store, 3, BackupOwnerOf(path));
                   store.Bind(7, int64_t(QDateTime::currentSecsSinceEpoch()));
                   store.Step();
               },
               reason);
}

bool TDataHelper::KeepBackupOwner(const QString& path, QString& reason)
{
    const std::optional<TBackupOwner> owner = BackupOwnerOf(path);
    // With no file at path there is nothing to record, so the row stays as it was and this counts
    // as success.
    if (!owner)
        return true;
    return Database.Connect(reason) &&
           RunInTransaction(
               [&] {
                   TSqliteStatement keep = NewQuery("UPDATE IMAGES SET OWNERDEVICE = ?2, OWNERINODE = ?3, "
                                                    "OWNERSIZE = ?4, OWNERWRITTEN = ?5 WHERE PATHHASH = ?1");
                   keep.Bind(1, PathHash(path));
                   BindOwner(keep, 2, owner);
                   keep.Step();
               },
               reason);
}

std::optional<TBackupInfo> TDataHelper::BackupInfo(const QString& path, QString& reason)
{
    if (!Database.Connect(reason))
        return std::nullopt;
    try {
        TSqliteStatement query = NewQuery("SELECT OWNERDEVICE, OWNERINODE, OWNERSIZE, OWNERWRITTEN, STORED "
                                          "FROM IMAGES WHERE PATHHASH = ?1");
        query.Bind(1, PathHash(path));
        if (!query.Step())
            return std::nullopt;
        TBackupInfo info;
        // The owner is known only when all four columns are set; a row with any of them NULL gives
        // none.
        if (!query.IsNull(0) && !query.IsNull(1) && !query.IsNull(2) && !query.IsNull(3))
            info.Owner = TBackupOwner{query.Int64(0), query.Int64(1), query.Int64(2), query.Int64(3)};
        if (!query.IsNull(4))
            info.Stored = QDateTime::fromSecsSinceEpoch(query.Int64(4));
        return info;
    } catch (const ESqliteError& error) {
        reason = QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

bool TDataHelper::HasBackup(const QString& path, QString& reason)
{
    if (!Database.Connect(reason))
        return false;
    try {
        TSqliteStatement query = NewQuery("SELECT 1 FROM IMAGES WHERE PATHHASH = ?1");
        query.Bind(1, PathHash(path));
        return query.Step();
    } catch (const ESqliteError& error) {
        reason = QString::fromUtf8(error.what());
        return false;
    }
}

bool TDataHelper::LoadBackup(const QString& path, QStringList& lines, QString& reason)
{
    if (!Database.Connect(reason))
        return false;
    try {
        TSqliteStatement query = NewQuery("SELECT BACKUP FROM IMAGES WHERE PATHHASH = ?1");
        query.Bind(1, PathHash(path));
        // No row gives false with reason untouched, which tells it apart from an engine error.
        if (!query.Step())
            return false;
        lines = DecodeBackupLines(query.Blob(0));
        return true;
    } catch (const ESqliteError& error) {
        reason = QString::fromUtf8(error.what());
        return false;
    }
}
