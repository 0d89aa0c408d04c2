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
        reason = QString::fromUtf8(e.what());
        return false;
    }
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
        reason = QString::fromUtf8(e.what());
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

bool TDataBaseVersion::CreateImagesTable(QString& reason)
{
    try {
        Commit();
        if (Database.TableExists("IMAGES"))
            return true;
        QString createFailed;
        try {
            Database.Exec("CREATE TABLE IMAGES (PATHHASH VARCHAR(32), BACKUP BLOB, "
                          "CONSTRAINT PK_ID PRIMARY KEY (PATHHASH))");
        } catch (const ESqliteError& e) {
            // Reported below: without IMAGES no version is recorded.
            createFailed = QString::fromUtf8(e.what());
        }
        // Version 3 promises IMAGES; recording it without the table would skip the upgrade for good.
        if (!Database.TableExists("IMAGES")) {
            reason = createFailed;
            return false;
        }
    } catch (const ESqliteError& e) {
        reason = QString::fromUtf8(e.what());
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
