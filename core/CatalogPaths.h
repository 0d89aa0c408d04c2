// The catalogue rows that name a file by its path, the browser's thumbnails (FILES) and the metadata
// backups (IMAGES), kept with the file when the program renames, moves, copies or trashes it: a photo
// moved elsewhere keeps its thumbnail and can still be restored.
#pragma once

#include "core/DataBaseObj.h"

#include <QString>

class TCatalogPaths : public TDataBaseObj
{
public:
    using TDataBaseObj::TDataBaseObj;

    // The file or folder at from is now at to (renamed or moved); a folder's rows are those of
    // everything below it. Rows that named what was at to before (a replaced file) go. False with
    // the engine's text when the catalogue could not be written; then nothing changed.
    bool Moved(const QString& from, const QString& to, QString& reason);
    // The same for a copy: from keeps its rows and to gets copies of them.
    bool Copied(const QString& from, const QString& to, QString& reason);
    // The file or folder at path went to the trash: its thumbnails go. Its backups stay with its
    // path, where putting it back from the trash brings it.
    bool Trashed(const QString& path, QString& reason);

    // The folder at path was replaced by another: the backups of files (relative to it), which it
    // held before, go, so that no new file of such a name takes one of them over.
    bool Replaced(const QString& path, const QStringList& files, QString& reason);
    // The files below folder now, as paths relative to it.
    static QStringList FilesBelow(const QString& folder);

private:
    bool Follow(const QString& from, const QString& to, bool keepSource, QString& reason);
    // Deletes the thumbnail rows of path and of what lies below it, except those of keep.
    void ForgetThumbnails(const QString& path, const QString& keep);
};
