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
    // A connection that fails here is tried again by each call, which then gives the reason.
    QString later;
    Database.Connect(later);
}

bool TDataHelper::StoreBackup(const QString& path, const QStringList& lines, QString& reason)
{
    return Database.Connect(reason) &&
           RunInTransaction(
               [&] {
                   TSqliteStatement store =
                       NewQuery("INSERT INTO IMAGES (PATHHASH, BACKUP) VALUES (?1, ?2) "
                                "ON CONFLICT (PATHHASH) DO UPDATE SET BACKUP = excluded.BACKUP");
                   store.Bind(1, PathHash(path)).BindBlob(2, EncodeBackupLines(lines));
                   store.Step();
               },
               reason);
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
        if (!query.Step())
            return false;
        lines = DecodeBackupLines(query.Blob(0));
        return true;
    } catch (const ESqliteError& error) {
        reason = QString::fromUtf8(error.what());
        return false;
    }
}
