#include "core/qmDataHelper.h"

#include "core/MetaLines.h"
#include "core/WideStrings.h"
#include "core/qmDm.h"

#include <QCryptographicHash>
#include <QFile>

QString PathHash(const QString& path)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

QByteArray EncodeBackupLines(const QStringList& lines)
{
    return WideLinesToBytes(EscapeMetaLines(lines));
}

QStringList DecodeBackupLines(const QByteArray& bytes)
{
    return UnescapeMetaLines(WideLinesFromBytes(bytes));
}

TDataHelper::TDataHelper() : TDataHelper(DM->Catalog()) {}

TDataHelper::TDataHelper(TSqliteDb& database) : TDataBaseObj(database)
{
    // A connection that fails is reported by the first call (the database is not connected).
    if (!Database.Connected())
        Database.Connect(lastError_);
}

bool TDataHelper::StoreBackup(const QString& path, const QStringList& lines)
{
    return RunInTransaction(
        [&] {
            TSqliteStatement store =
                NewQuery("INSERT INTO IMAGES (PATHHASH, BACKUP) VALUES (?1, ?2) "
                         "ON CONFLICT (PATHHASH) DO UPDATE SET BACKUP = excluded.BACKUP");
            store.Bind(1, PathHash(path)).BindBlob(2, EncodeBackupLines(lines));
            store.Step();
        },
        lastError_);
}

bool TDataHelper::HasBackup(const QString& path)
{
    try {
        TSqliteStatement query = NewQuery("SELECT 1 FROM IMAGES WHERE PATHHASH = ?1");
        query.Bind(1, PathHash(path));
        return query.Step();
    } catch (const ESqliteError& error) {
        return Fail(error);
    }
}

bool TDataHelper::LoadBackup(const QString& path, QStringList& lines)
{
    try {
        TSqliteStatement query = NewQuery("SELECT BACKUP FROM IMAGES WHERE PATHHASH = ?1");
        query.Bind(1, PathHash(path));
        if (!query.Step())
            return false;
        lines = DecodeBackupLines(query.Blob(0));
        return true;
    } catch (const ESqliteError& error) {
        return Fail(error);
    }
}

bool TDataHelper::Fail(const ESqliteError& error)
{
    lastError_ = QString::fromUtf8(error.what());
    return false;
}
