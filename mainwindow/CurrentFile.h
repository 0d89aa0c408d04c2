// The window's current file: the image the panels show, the files a save of the panels' edits goes
// to, and the file the window's title names.
#pragma once

#include <QString>
#include <QStringList>

class TCurrentFile
{
public:
    // The current image, whose record the panels show.
    const QString& Path() const { return path_; }
    void SetPath(const QString& path) { path_ = path; }

    // One file's record is in the panels: edits go to that file alone. The title stops naming an
    // opened file once another file is shown.
    void ShowOne(const QString& path);
    // The values typed now apply to every one of files.
    void ShowSeveral(const QStringList& files) { editTarget_ = files; }
    // The files pending edits belong to: the file shown, or the selection when it was shown.
    const QStringList& EditTarget() const { return editTarget_; }

    // A file opened through Open File: the title names it while it is shown.
    void Open(const QString& path) { titleFile_ = path; }
    // The window's title: the opened file's path, else programTitle.
    QString Title(const QString& programTitle) const;

private:
    QString path_;
    QStringList editTarget_;
    // Empty while the title is the program's own.
    QString titleFile_;
};
