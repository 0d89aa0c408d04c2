// Small access classes over the catalogue database: transactions on a shared connection and the
// schema upgrade.
#pragma once

#include "core/SqliteDb.h"

#include <QString>
#include <functional>

// The current schema: FILES, SETTINGS and IMAGES.
inline constexpr int CatalogSchemaVersion = 3;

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
    // false, its text kept in LastError().
    bool RunInTransaction(const std::function<void()>& work);
    // The engine's text of the last failure of RunInTransaction (or of an operation of a subclass).
    const QString& LastError() const { return lastError_; }

    TSqliteDb& Database;

protected:
    // Keeps the engine's text of error for LastError(); false.
    bool Fail(const ESqliteError& error);

private:
    QString lastError_;
};

class TDataBaseVersion : public TDataBaseObj
{
public:
    using TDataBaseObj::TDataBaseObj;

    // -1 when there is no "version" row or its value does not read as an integer. Engine errors
    // (for example a catalogue without SETTINGS) reach the caller.
    int ReadVersion();
    // False when the version could not be stored (the transaction is rolled back).
    bool WriteVersion(int version);
    // Creates IMAGES when it is missing; records the current version only when IMAGES exists
    // afterwards. True when IMAGES exists.
    bool CreateImagesTable();
    // Brings the schema to the current version; false when that failed.
    bool Upgrade();
};
