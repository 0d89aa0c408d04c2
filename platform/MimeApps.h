// The default application of a file type, as the XDG MIME-application lists name it, and the
// user's own entries in them.
#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Splits a desktop file's Exec value into arguments: string escapes first, then double-quoted
// arguments with backslash escapes inside the quotes. Field codes (%f, %u, ...) stay as they are.
QStringList SplitDesktopExec(const QString& exec);

// The Exec value that runs program with the one file to open: the path, then " %f". The path is
// quoted (with the desktop-entry escapes, any character is then safe) only when it holds a blank or
// another reserved character; "%" is doubled either way.
QString DesktopExecForProgram(const QString& program);

// The MIME type the shared MIME database gives files with the extension (".jpg" or "jpg") by
// their name; empty when it knows none.
QString MimeTypeOfExtension(const QString& extension);

// The absolute path of the program that opens files with the given extension (".kml" or "kml"):
// the default application of the extension's MIME type from the mimeapps.list files in XDG search
// order, the program of its desktop file's Exec line, looked up in PATH when not absolute.
// Empty when the type has no default application or its program cannot be found.
QString DefaultOpenProgram(const QString& extension);

// The arguments that open file with that default application, program first: its Exec line with
// the field codes expanded (the file, made absolute, for %f, %F, %u and %U, appended when the line
// has none of them). Empty when the type has no default application whose program is installed.
// Each argument stays one argument: nothing of it goes through a shell.
QStringList DefaultOpenCommand(const QString& extension, const QString& file);

// The user's own list, $XDG_CONFIG_HOME/mimeapps.list: the one settings programs write, read
// before every other.
QString UserMimeAppsListPath();

// $XDG_DATA_HOME/applications, where the desktop files of the user's own programs go.
QString UserApplicationsFolder();

// The group names of mimeapps.list.
inline constexpr const char* DefaultApplicationsGroup = "Default Applications";
inline constexpr const char* AddedAssociationsGroup = "Added Associations";
inline constexpr const char* RemovedAssociationsGroup = "Removed Associations";

// "a.desktop;b.desktop;" as its ids, and back.
QStringList SplitDesktopIds(const QString& value);
QString JoinDesktopIds(const QStringList& ids);

// A file of the desktop-entry format (a desktop file, a mimeapps.list) read whole, changed entry
// by entry and written back. Every line it was not asked to change is written as it stood, byte
// for byte: other programs' entries, comments, their order and odd encodings stay.
class TDesktopEntryFile
{
public:
    // Reads path; a missing file reads as empty. False when the file is there but cannot be read:
    // such a file must not be written back.
    bool Load(const QString& path, QString* error = nullptr);

    // The entries of a group (keys without locale as written); the first of repeated keys counts.
    QHash<QString, QString> Group(const QString& group) const;
    std::optional<QString> Entry(const QString& group, const QString& key) const;
    // Sets the entry where it stood (dropping repeats of it), or at the end of its group, creating
    // the group at the end of the file; nullopt removes every occurrence.
    void SetEntry(const QString& group, const QString& key, const std::optional<QString>& value);

    // Writes the file through WriteSharedFile, creating its folder when needed.
    bool Save(QString* error = nullptr) const;

private:
    // Calls visit(line index, key, value) for every entry of the group, in file order.
    template <typename Visit> void ForEachEntry(const QString& group, Visit visit) const;

    QString path_;
    QByteArrayList lines_; // without their line ends
};

// Writes the desktop file id into UserApplicationsFolder(): an application named name with the
// icon (a theme name or an absolute path; no Icon entry when empty) that opens one file with
// program. It is kept out of the menus, as it only serves file associations.
bool WriteApplicationDesktopFile(const QString& id, const QString& name, const QString& icon,
                                 const QString& program, QString* error = nullptr);

// Tells the desktop that the user's applications changed: starts update-desktop-database on
// UserApplicationsFolder() where that program is installed. False when it is not.
bool NotifyDesktopDatabase();

} // namespace platform
