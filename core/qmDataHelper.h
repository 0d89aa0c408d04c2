// The metadata backup store: the Exif and IPTC lines of an image, saved before the program changes
// the file for the first time and loaded back on restore.
#pragma once

#include "core/DataBaseObj.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The backup key of an image path: 32 upper-case hexadecimal digits of the MD5 digest of the path's
// bytes, exactly as given. Linux names are case-sensitive, so "A.jpg" and "a.jpg" get different keys.
QString PathHash(const QString& path);

// The stored form of backup lines: UTF-16LE with the byte-order mark FF FE, each line ending in CR LF;
// a value with a line break or NUL escaped (EscapeMetaLines).
QByteArray EncodeBackupLines(const QStringList& lines);
// Lines of a stored text, by its byte-order mark (WideLinesFromBytes), escapes undone.
QStringList DecodeBackupLines(const QByteArray& bytes);

// The file a backup was made of: the file at its path as the program last read or saved it. Another
// file put at that path (replaced by another program, a new file under a trashed photo's name) differs
// in device and inode, or, where the disk reuses an inode, in size or write time.
struct TBackupOwner
{
    int64_t Device = 0;
    int64_t Inode = 0;
    int64_t Size = 0;
    int64_t Written = 0; // nanoseconds since 1970

    bool operator==(const TBackupOwner&) const = default;
};

// The file at path now (links followed); none when there is no such file.
std::optional<TBackupOwner> BackupOwnerOf(const QString& path);

struct TBackupInfo
{
    // None for a backup stored before the program kept them (unknown).
    std::optional<TBackupOwner> Owner;
    std::optional<QDateTime> Stored;
};

class TDataHelper : public TDataBaseObj
{
public:
    // Works on the data module's catalogue.
    TDataHelper();
    // Works on the given connection, connecting it when it is not connected.
    explicit TDataHelper(TSqliteDb& database);

    // Stores or replaces the backup of path, made of the file at path now. False when it was not
    // stored; the caller must then not change the file as if a backup existed.
    bool StoreBackup(const QString& path, const QStringList& lines, QString& reason);
    // The backup of path (when there is one) now belongs to the file at path: after the program saved
    // it (a save writes a new file in its place). False with the engine's text when it failed.
    bool KeepBackupOwner(const QString& path, QString& reason);
    // What the backup of path was made of and when; none when there is no backup, or, with reason
    // saying why, when the catalogue cannot be read.
    std::optional<TBackupInfo> BackupInfo(const QString& path, QString& reason);
    // False also when the catalogue cannot be read; reason then says why (untouched otherwise).
    bool HasBackup(const QString& path, QString& reason);
    // Replaces lines with the stored ones; false (lines untouched) when there is no backup, or, with
    // reason saying why, when the catalogue cannot be read.
    bool LoadBackup(const QString& path, QStringList& lines, QString& reason);
};
