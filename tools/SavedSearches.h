// The saved result lists of the search: one ".srch" file per list in the search folder, named by
// the list's caption, holding one full path per line (UTF-16LE with its byte-order mark, CR LF after
// every line). Captions become file names only through these functions, which keep every list
// inside the search folder.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

inline constexpr const char* SearchListExt = ".srch";

// The user's search folder, created with its parents when missing.
QString GetSearchFolder();

// A caption that is a plain file name inside its folder: not empty, no "/" or "\", no "..", not
// starting with "." (which would hide it).
bool IsSafeListName(const QString& caption);
// The text of a date as a file-name part: the separators a short date format may use ("/", "\")
// become "-", and ".." becomes "." .
QString DateToListName(const QString& dateText);
// The date + "__#" + n, for the smallest n from 1 that no caption already has.
QString NewSearchName(const QString& dateText, const QStringList& captions);

// The file of a caption in folder; empty when the caption is not safe.
QString SearchListPath(const QString& folder, const QString& caption);
// Writes paths as the list caption in folder, replacing a list of that name; false with the reason.
bool SaveSearchList(const QString& folder, const QString& caption, const QStringList& paths, QString& error);
// The paths of a list; false with the reason when it cannot be read.
bool LoadSearchList(const QString& folder, const QString& caption, QStringList& paths, QString& reason);
// The captions of the lists in folder, sorted.
QStringList ListSavedSearches(const QString& folder);
bool RemoveSearchList(const QString& folder, const QString& caption);
// Refused (false) when the new caption is not safe or a list of that name exists.
bool RenameSearchList(const QString& folder, const QString& from, const QString& to);
