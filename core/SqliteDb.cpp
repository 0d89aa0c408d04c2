/*
 * Wraps SQLite's C calls. TSqliteDb owns the connection handle, opens it with extended result
 * codes and the busy timeout, and hands out TSqliteStatement objects that share that handle and
 * own their prepared statement. Every failing call goes through Throw, which turns a result code
 * into ESqliteError. Statements finalise in their destructor, and the connection closes with
 * close_v2. Connect is Open followed by UseWriteAheadLog.
 */
#include "core/SqliteDb.h"

#include <QFile>
#include <sqlite3.h>
#include <utility>

namespace {

[[noreturn]] void Throw(sqlite3* db, int rc)
{
    std::string message = sqlite3_errstr(rc);
    // The connection's message describes its last failed call, so it is used only when that call's
    // extended code equals rc; otherwise the engine's generic text for rc is used.
    if (db && sqlite3_extended_errcode(db) == rc)
        message = sqlite3_errmsg(db);
    throw ESqliteError(rc, message);
}

} // namespace

TSqliteStatement::TSqliteStatement(TSqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr))
{
}

TSqliteStatement& TSqliteStatement::operator=(TSqliteStatement&& other) noexcept
{
    if (this != &other) {
        // The old statement is finalised before the other's is taken; the moved-from object keeps
        // nulls, for which finalize does nothing.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(stmt_);
}

void TSqliteStatement::Check(int rc) const
{
    if (rc != SQLITE_OK)
        Throw(db_, rc);
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value)
{
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, double value)
{
    Check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is freed when the
    // method returns.
    Check(sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int index, const QByteArray& value)
{
    // An empty blob stays a zero-length blob, not NULL: the column then "holds a value".
    Check(sqlite3_bind_blob64(stmt_, index, value.isEmpty() ? "" : value.constData(),
                              sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index)
{
    Check(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool TSqliteStatement::Step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Reset so that the statement is usable again after, for example, a busy error.
    sqlite3_reset(stmt_);
    // Throw never returns, so every result other than ROW and DONE leaves through an exception.
    Throw(db_, rc);
}

void TSqliteStatement::Reset()
{
    sqlite3_reset(stmt_);
}

bool TSqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t TSqliteStatement::Int64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double TSqliteStatement::Double(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QString TSqliteStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count is read after the text so that it measures the UTF-8 form; a NULL column
    // gives a null pointer and 0 bytes, hence an empty string.
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

QByteArray TSqliteStatement::Blob(int column) const
{
    const void* data = sqlite3_column_blob(stmt_, column);
    // A NULL or zero-length blob gives an empty array.
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column));
}

TSqliteDb::~TSqliteDb()
{
    Disconnect();
}

bool TSqliteDb::Connect(QString& reason)
{
    int unused = SQLITE_OK;
    return Connect(unused, reason);
}

bool TSqliteDb::Connect(int& code, QString& reason)
{
    // The log is switched only after a successful open; UseWriteAheadLog disconnects by itself
    // when it fails.
    return Open(code, reason) && UseWriteAheadLog(code, reason);
}

bool TSqliteDb::Open(int& code, QString& reason)
{
    return OpenWith(SQLITE_OPEN_READWRITE, code, reason);
}

bool TSqliteDb::OpenForReading(int& code, QString& reason)
{
    return OpenWith(SQLITE_OPEN_READONLY, code, reason);
}

bool TSqliteDb::OpenWith(int flags, int& code, QString& reason)
{
    code = SQLITE_OK;
    // An open connection is kept as it is, whatever flags this call asks for.
    if (db_)
        return true;
    const QByteArray path = QFile::encodeName(FileName);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // open_v2 may return a handle even when it fails; its extended code and message are more
        // specific than rc, and the handle is closed either way.
        code = db ? sqlite3_extended_errcode(db) : rc;
        reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    // With extended codes on, ESqliteError.Code can hold a variant such as a busy subcode, hence
    // the 0xFF mask below.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    db_ = db;
    return true;
}

bool TSqliteDb::UseWriteAheadLog(int& code, QString& reason)
{
    code = SQLITE_OK;
    try {
        // Write-ahead logging lets a second instance read while this one writes. The mode is kept
        // in the file, so it is switched only once; the switch needs the file to itself and gets no
        // busy handler, hence the retries while another connection (a second start) has it open.
        // The first statement also reads the header: a file that is no database fails here.
        TSqliteStatement mode = Prepare("PRAGMA journal_mode");
        const bool wal = mode.Step() && mode.Text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        mode.Reset(); // ends the read, which would block the switch
        if (!wal) {
            TSqliteStatement change = Prepare("PRAGMA journal_mode=WAL");
            // With the default 5000 ms, the switch is tried 501 times with 500 sleeps of 10 ms
            // before the busy error is rethrown.
            for (int waited = 0;; waited += 10) {
                try {
                    change.Step();
                    break;
                } catch (const ESqliteError& e) {
                    // The low byte is SQLite's primary code, so every busy variant is retried,
                    // while any other error is rethrown at once.
                    if ((e.Code & 0xFF) != SQLITE_BUSY || waited >= BusyTimeoutMs)
                        throw;
                    sqlite3_sleep(10);
                }
            }
        }
    } catch (const ESqliteError& e) {
        Disconnect();
        code = e.Code;
        reason = QString::fromUtf8(e.what());
        return false;
    } catch (...) {
        // Other exceptions also close the connection before they propagate, so a failed switch
        // never leaves it open.
        Disconnect();
        throw;
    }
    return true;
}

void TSqliteDb::Disconnect()
{
    // close_v2 finishes the close when the last statement of the connection is finalised.
    sqlite3_close_v2(std::exchange(db_, nullptr));
}

TSqliteStatement TSqliteDb::Prepare(const char* sql)
{
    if (!db_)
        throw ESqliteError(SQLITE_MISUSE, "database not connected");
    sqlite3_stmt* stmt = nullptr;
    // The length -1 reads to the terminating NUL; only the first statement in sql is compiled.
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        Throw(db_, rc);
    return TSqliteStatement(db_, stmt);
}

void TSqliteDb::Exec(const char* sql)
{
    if (!db_)
        throw ESqliteError(SQLITE_MISUSE, "database not connected");
    // Exec can run several statements separated by semicolons; without a callback, any rows they
    // return are discarded.
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Throw(db_, rc);
}

bool TSqliteDb::InTransaction() const
{
    // Autocommit is off exactly while a BEGIN is open; without a connection this is false.
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool TSqliteDb::ReadOnly() const
{
    // SQLite returns -1 when no such database exists, so only 1 counts as read-only.
    return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

bool TSqliteDb::TableExists(const char* name)
{
    TSqliteStatement query =
        Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    query.Bind(1, QString::fromUtf8(name));
    return query.Step();
}

int64_t TSqliteDb::LastInsertRowId() const
{
    // 0 when not connected, the same value SQLite gives before any insert.
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}
