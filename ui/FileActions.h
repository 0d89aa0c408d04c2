// The file operations that the folder tree and the browser's lists offer as a file manager does:
// dropping and pasting (through TFileTransfer), renaming, a new folder, the trash, opening a folder in
// the file manager, and the clipboard and drag formats. Every change is followed by the catalogue
// here; the views, the folder watch and the history follow the signals.
#pragma once

#include "ui/FileTransfer.h"

#include <QObject>

class QDropEvent;
#include <QString>
#include <QStringList>
#include <memory>

class QMimeData;

// Files and folders as the clipboard and drags carry them: text/uri-list, the file managers' own
// formats (GNOME's x-special/gnome-copied-files, which also says cut or copied, and KDE's cut
// marker), and the paths as text.
QMimeData* FileMimeData(const QStringList& paths, bool cut = false);
// The local files and folders a clipboard or drop carries; cut says whether they were cut. A URI is
// taken by the bytes it names: one whose name is not valid UTF-8 has no path that leads back to it,
// and one that names another machine ("file://host/...") names none of this machine's files; each
// goes to refused (when given) as a "uri: reason" line instead, its bytes shown as
// platform::ShownName shows them.
QStringList FilesOf(const QMimeData* data, bool* cut = nullptr, QStringList* refused = nullptr);

class TFileActions : public QObject
{
    Q_OBJECT

public:
    // Questions go to asker (not owned); without one, to dialogs over the active window and to
    // the main window for pending edits.
    explicit TFileActions(QObject* owner = nullptr, TTransferAsker* asker = nullptr,
                          TFileTransfer::TSameFileSystem sameFileSystem = {});
    ~TFileActions() override;

    TTransferKind KindOf(const QStringList& sources, const QString& folder, bool control, bool shift) const;
    QString Refusal(const QStringList& sources, const QString& folder) const;
    // A drag of sources over folder (empty: nowhere to fall) is refused where it cannot fall, else
    // accepted with the action its keys choose; a drop makes the transfer.
    void TakeDrag(QDropEvent& drag, const QStringList& sources, const QString& folder);
    // Moves or copies sources into folder; failures are reported through Failed.
    TTransferOutcome Transfer(const QStringList& sources, const QString& folder, TTransferKind kind);
    // Pastes the clipboard's files into folder: moved when they were cut (the clipboard then keeps
    // only those still at their place: skipped, refused or failed), copied otherwise.
    void Paste(const QString& folder);
    // Gives the file or folder at path the name, asking about its pending edits first; false
    // (reported) for a refused name or a failure.
    bool Rename(const QString& path, const QString& name);
    // A new folder in parent with a free name; its path, empty (reported) on failure.
    QString NewFolder(const QString& parent);
    // Moves paths to the trash, asking about pending edits of files among them first.
    void Trash(const QStringList& paths);
    // Opens folder with the desktop's application for folders.
    void OpenInFileManager(const QString& folder);
    // Puts paths on the clipboard, to be copied or (cut) moved where they are pasted.
    static void ToClipboard(const QStringList& paths, bool cut);

    // What a failure's heading names.
    enum class TOperation
    {
        Copy,
        Move,
        Rename,
        NewFolder,
        Trash,
        Open,
        Show,
        LeftOut, // nothing failed; the copies went without some attributes (a notice)
    };
    // Reports failures ("path: reason" lines) of operation through Failed.
    void ReportFailures(TOperation operation, const QStringList& failures);

signals:
    // The file or folder at from is now at to (renamed, moved).
    void Moved(const QString& from, const QString& to);
    void Copied(const QString& from, const QString& to);
    // Made by the program (a new folder).
    void Created(const QString& path);
    // Gone to the trash.
    void Removed(const QString& path);
    // One "path: reason" per item that failed or was refused; heading says which operation failed.
    void Failed(const QStringList& failures, const QString& heading);
    // Something the user should know of an operation that went (copies made without some
    // attributes): lines of "path: what", under heading.
    void Noticed(const QStringList& lines, const QString& heading);

private:
    // The heading of a box about operation.
    static QString HeadingOf(TOperation operation);
    // Tells what went, what failed and what the copies into folder left out; refused: the lines of
    // items refused before the transfer.
    void Report(const TTransferOutcome& outcome, TTransferKind kind, const QString& folder,
                const QStringList& refused);
    TTransferOutcome Transfer(const QStringList& sources, const QString& folder, TTransferKind kind,
                              const QStringList& refused);

    std::unique_ptr<TTransferAsker> dialogs_;
    TTransferAsker& asker_;
    TFileTransfer transfer_;
};
