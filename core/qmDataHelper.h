// The metadata backup store: the Exif and IPTC lines of an image, saved before the program changes
// the file for the first time and loaded back on restore.
#pragma once

#include "core/DataBaseObj.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The backup key of an image path: 32 upper-case hexadecimal digits of the MD5 digest of the path's
// bytes, exactly as given. Linux names are case-sensitive, so "A.jpg" and "a.jpg" get different keys.
QString PathHash(const QString& path);

// The stored form of backup lines: UTF-16LE with the byte-order mark FF FE, each line ending in CR LF;
// a value with a line break or NUL escaped (EscapeMetaLines).
QByteArray EncodeBackupLines(const QStringList& lines);
// Lines of a stored text, by its byte-order mark (WideLinesFromBytes), escapes undone.
QStringList DecodeBackupLines(const QByteArray& bytes);

class TDataHelper : public TDataBaseObj
{
public:
    // Works on the data module's catalogue.
    TDataHelper();
    // Works on the given connection, connecting it when it is not connected.
    explicit TDataHelper(TSqliteDb& database);

    // Stores or replaces the backup of path. False when it was not stored; the caller must then
    // not change the file as if a backup existed.
    bool StoreBackup(const QString& path, const QStringList& lines, QString& reason);
    // False also when the catalogue cannot be read; reason then says why (untouched otherwise).
    bool HasBackup(const QString& path, QString& reason);
    // Replaces lines with the stored ones; false (lines untouched) when there is no backup, or, with
    // reason saying why, when the catalogue cannot be read.
    bool LoadBackup(const QString& path, QStringList& lines, QString& reason);
};
