// A thin layer over SQLite's C interface: one connection and its prepared statements. Values reach
// SQL only through bound parameters; errors of the engine become ESqliteError, which only core's
// catalogue classes see: they catch it and give their callers false and the engine's text.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

class ESqliteError : public std::runtime_error
{
public:
    ESqliteError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
    int Code; // SQLite's (extended) result code
};

class TSqliteStatement
{
public:
    TSqliteStatement(TSqliteStatement&& other) noexcept;
    TSqliteStatement& operator=(TSqliteStatement&& other) noexcept;
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;
    ~TSqliteStatement();

    // Parameters are numbered from 1, as "?1" in the SQL text.
    TSqliteStatement& Bind(int index, int64_t value);
    TSqliteStatement& Bind(int index, double value);
    TSqliteStatement& Bind(int index, const QString& value);
    TSqliteStatement& BindBlob(int index, const QByteArray& value);
    TSqliteStatement& BindNull(int index);

    // Runs to the next row: true when a row is there, false when the statement is done.
    bool Step();
    // Makes the statement ready to run again; the bound values stay.
    void Reset();

    // Columns of the current row, numbered from 0.
    bool IsNull(int column) const;
    int64_t Int64(int column) const;
    double Double(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;

private:
    friend class TSqliteDb;
    TSqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void Check(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class TSqliteDb
{
public:
    TSqliteDb() = default;
    ~TSqliteDb();
    TSqliteDb(const TSqliteDb&) = delete;
    TSqliteDb& operator=(const TSqliteDb&) = delete;

    // The database file that Connect opens.
    QString FileName;
    // How long a statement waits for another connection (a second instance) to release its lock.
    int BusyTimeoutMs = 5000;

    // Opens FileName, which must exist, with write-ahead logging and the busy timeout. False with
    // the engine's text when the file cannot be opened or is not a database.
    bool Connect(QString& reason);
    // The same with the engine's result code of the failure in code (SQLITE_BUSY while another
    // program holds the file, SQLITE_NOTADB or SQLITE_CORRUPT for a damaged one).
    bool Connect(int& code, QString& reason);
    // Connect in two steps, for a caller that looks at the file before anything is written to it:
    // Open only opens it (its first statement reads the header), UseWriteAheadLog then switches the
    // file to write-ahead logging, which writes its header. Both disconnect when they fail.
    bool Open(int& code, QString& reason);
    bool UseWriteAheadLog(int& code, QString& reason);
    // Opens FileName for reading alone, to look at a file as it was found: such a connection writes
    // neither the file nor its write-ahead log, and its close never folds the log into the file.
    bool OpenForReading(int& code, QString& reason);
    // Closes the connection; statements still alive keep it open until they are destroyed.
    void Disconnect();
    bool Connected() const { return db_ != nullptr; }

    TSqliteStatement Prepare(const char* sql);
    // Runs fixed SQL text without parameters.
    void Exec(const char* sql);

    // True while an explicit transaction is open on this connection.
    bool InTransaction() const;
    // The engine opened the file for reading only (it cannot be written: its mode, a read-only mount).
    bool ReadOnly() const;
    bool TableExists(const char* name);
    int64_t LastInsertRowId() const;

private:
    bool OpenWith(int flags, int& code, QString& reason);

    sqlite3* db_ = nullptr;
};
