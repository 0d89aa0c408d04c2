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

bool TDataBaseObj::RunInTransaction(const std::function<void()>& work)
{
    try {
        StartTransaction();
        work();
        Commit();
        return true;
    } catch (const ESqliteError& e) {
        RollbackQuietly();
        return Fail(e);
    }
}

bool TDataBaseObj::Fail(const ESqliteError& error)
{
    lastError_ = QString::fromUtf8(error.what());
    return false;
}

int TDataBaseVersion::ReadVersion()
{
    TSqliteStatement query = NewQuery("SELECT VALUE FROM SETTINGS WHERE PARAM = ?1");
    query.Bind(1, QStringLiteral("version"));
    if (!query.Step())
        return -1;
    bool ok = false;
    const int version = query.Text(0).trimmed().toInt(&ok);
    return ok ? version : -1;
}

bool TDataBaseVersion::WriteVersion(int version)
{
    return RunInTransaction([&] {
        TSqliteStatement update = NewQuery("UPDATE SETTINGS SET VALUE = ?1 WHERE PARAM = 'version'");
        update.Bind(1, int64_t(version));
        update.Step();
        TSqliteStatement found = NewQuery("SELECT 1 FROM SETTINGS WHERE PARAM = 'version'");
        if (!found.Step()) {
            TSqliteStatement insert = NewQuery("INSERT INTO SETTINGS (PARAM, VALUE) VALUES ('version', ?1)");
            insert.Bind(1, int64_t(version));
            insert.Step();
        }
    });
}

bool TDataBaseVersion::CreateImagesTable()
{
    Commit();
    if (Database.TableExists("IMAGES"))
        return true;
    try {
        Database.Exec("CREATE TABLE IMAGES (PATHHASH VARCHAR(32), BACKUP BLOB, "
                      "CONSTRAINT PK_ID PRIMARY KEY (PATHHASH))");
    } catch (const ESqliteError&) {
        // Reported below: without IMAGES no version is recorded.
    }
    // Version 3 promises IMAGES; recording it without the table would skip the upgrade for good.
    if (!Database.TableExists("IMAGES"))
        return false;
    return WriteVersion(CatalogSchemaVersion);
}

bool TDataBaseVersion::Upgrade()
{
    if (ReadVersion() >= CatalogSchemaVersion)
        return true;
    return CreateImagesTable();
}
