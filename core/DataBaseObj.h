// Small access classes over the catalogue database: transactions on a shared connection and the
// schema upgrade.
#pragma once

#include "core/SqliteDb.h"

#include <QString>
#include <functional>
#include <optional>

// The current schema: FILES, SETTINGS and IMAGES, whose backups name the file they were made of
// (version 4).
inline constexpr int CatalogSchemaVersion = 4;

// The statement and transaction calls raise ESqliteError; the operations of the subclasses catch it
// and give false with its text.
class TDataBaseObj
{
public:
    // The connection is not owned.
    explicit TDataBaseObj(TSqliteDb& database) : Database(database) {}

    TSqliteStatement NewQuery(const char* sql) { return Database.Prepare(sql); }

    // Starts a write transaction unless one is open. Immediate, so that a second instance holding
    // the write lock makes this wait (busy timeout) here rather than fail half-way.
    void StartTransaction();
    // Commit and Rollback act only when a transaction is open.
    void Commit();
    void Rollback();
    // Rollback for an error path: a failing rollback leaves nothing more to undo, so its error is dropped.
    void RollbackQuietly();
    // Starts a transaction, runs work and commits. An engine error on the way rolls back and gives
    // false with the engine's text.
    bool RunInTransaction(const std::function<void()>& work, QString& reason);

    TSqliteDb& Database;
    // The engine's result code of the last error an operation gave false for; SQLITE_OK before.
    int ErrorCode = 0;

protected:
    // Keeps the error's code and gives its text as the reason.
    void Failed(const ESqliteError& error, QString& reason);
};

class TDataBaseVersion : public TDataBaseObj
{
public:
    using TDataBaseObj::TDataBaseObj;

    // -1 when there is no "version" row or its value does not read as an integer; none with the
    // engine's text when the catalogue cannot be read (for example one without SETTINGS).
    std::optional<int> ReadVersion(QString& reason);
    // False when the version could not be stored (the transaction is rolled back).
    bool WriteVersion(int version, QString& reason);
    // Creates IMAGES when it is missing and gives it the columns that name the file each backup was
    // made of (old backups keep them empty: unknown); records the current version only when IMAGES
    // has them all afterwards. True then.
    bool CreateImagesTable(QString& reason);
    // Brings the schema to the current version; false when that failed.
    bool Upgrade(QString& reason);
};
