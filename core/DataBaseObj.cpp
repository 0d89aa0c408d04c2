#include "core/DataBaseObj.h"

void TDataBaseObj::StartTransaction()
{
    if (!Database.InTransaction())
        Database.Exec("BEGIN IMMEDIATE");
}

void TDataBaseObj::Commit()
{
    if (Database.InTransaction())
        Database.Exec("COMMIT");
}

void TDataBaseObj::Rollback()
{
    if (Database.InTransaction())
        Database.Exec("ROLLBACK");
}

void TDataBaseObj::RollbackQuietly()
{
    try {
        Rollback();
    } catch (const ESqliteError&) {
    }
}

bool TDataBaseObj::RunInTransaction(const std::function<void()>& work, QString& reason)
{
    try {
        StartTransaction();
        work();
        Commit();
        return true;
    } catch (const ESqliteError& e) {
        RollbackQuietly();
        Failed(e, reason);
        return false;
    }
}

void TDataBaseObj::Failed(const ESqliteError& error, QString& reason)
{
    ErrorCode = error.Code;
    reason = QString::fromUtf8(error.what());
}

std::optional<int> TDataBaseVersion::ReadVersion(QString& reason)
{
    try {
        TSqliteStatement query = NewQuery("SELECT VALUE FROM SETTINGS WHERE PARAM = ?1");
        query.Bind(1, QStringLiteral("version"));
        if (!query.Step())
            return -1;
        bool ok = false;
        const int version = query.Text(0).trimmed().toInt(&ok);
        return ok ? version : -1;
    } catch (const ESqliteError& e) {
        Failed(e, reason);
        return std::nullopt;
    }
}

bool TDataBaseVersion::WriteVersion(int version, QString& reason)
{
    return RunInTransaction(
        [&] {
            TSqliteStatement update = NewQuery("UPDATE SETTINGS SET VALUE = ?1 WHERE PARAM = 'version'");
            update.Bind(1, int64_t(version));
            update.Step();
            TSqliteStatement found = NewQuery("SELECT 1 FROM SETTINGS WHERE PARAM = 'version'");
            if (!found.Step()) {
                TSqliteStatement insert =
                    NewQuery("INSERT INTO SETTINGS (PARAM, VALUE) VALUES ('version', ?1)");
                insert.Bind(1, int64_t(version));
                insert.Step();
            }
        },
        reason);
}

namespace {

// The columns version 4 adds to IMAGES: the file the backup was made of, as the program last read or
// saved it (device, inode, size, write time in nanoseconds since 1970), and when the backup was
// stored (seconds since 1970, UTC).
constexpr const char* OwnerColumns[][2] = {
    {"OWNERDEVICE", "ALTER TABLE IMAGES ADD COLUMN OWNERDEVICE BIGINT"},
    {"OWNERINODE", "ALTER TABLE IMAGES ADD COLUMN OWNERINODE BIGINT"},
    {"OWNERSIZE", "ALTER TABLE IMAGES ADD COLUMN OWNERSIZE BIGINT"},
    {"OWNERWRITTEN", "ALTER TABLE IMAGES ADD COLUMN OWNERWRITTEN BIGINT"},
    {"STORED", "ALTER TABLE IMAGES ADD COLUMN STORED BIGINT"},
};

bool HasColumn(TDataBaseObj& db, const char* column)
{
    TSqliteStatement query = db.NewQuery("SELECT 1 FROM pragma_table_info('IMAGES') WHERE name = ?1");
    query.Bind(1, QString::fromLatin1(column));
    return query.Step();
}

} // namespace

bool TDataBaseVersion::CreateImagesTable(QString& reason)
{
    // One write transaction: program instances started together upgrade one after the other, each
    // seeing what the one before made. The version promises IMAGES with its columns, so it is
    // recorded only once they are there.
    try {
        Commit();
        StartTransaction();
        if (!Database.TableExists("IMAGES"))
            Database.Exec("CREATE TABLE IMAGES (PATHHASH VARCHAR(32), BACKUP BLOB, "
                          "CONSTRAINT PK_ID PRIMARY KEY (PATHHASH))");
        for (const auto& [column, add] : OwnerColumns) {
            if (!HasColumn(*this, column))
                Database.Exec(add);
        }
        Commit();
    } catch (const ESqliteError& e) {
        RollbackQuietly();
        Failed(e, reason);
        return false;
    }
    return WriteVersion(CatalogSchemaVersion, reason);
}

bool TDataBaseVersion::Upgrade(QString& reason)
{
    const std::optional<int> version = ReadVersion(reason);
    if (!version)
        return false;
    if (*version >= CatalogSchemaVersion)
        return true;
    return CreateImagesTable(reason);
}
