// The file form of the program's text lists (templates, the hidden-field list, backups): written as
// UTF-16LE with the byte-order mark FF FE and CR LF after every line; read by byte-order mark, so
// that lists edited by hand in UTF-16LE, UTF-16BE, UTF-8 or the 8-bit code page all load.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

QByteArray WideLinesToBytes(const QStringList& lines);
// Lines of a text by its byte-order mark: UTF-16LE, UTF-16BE, UTF-8; without one UTF-8, or the
// 8-bit code page when the bytes are not UTF-8. Lines end at CR LF, LF or CR; an odd last byte of
// UTF-16 shows as U+FFFD.
QStringList WideLinesFromBytes(const QByteArray& bytes);

// Replaces lines with the lines of the file; false (lines untouched) with the reason when it cannot
// be read.
bool LoadWideLines(const QString& path, QStringList& lines, QString& reason);
// Writes lines to path so that a reader sees the old or the new list, never half of one; false with
// the reason.
bool SaveWideLines(const QString& path, const QStringList& lines, QString& reason);
