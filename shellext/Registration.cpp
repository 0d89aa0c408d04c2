/*
 * Installs and removes a handler's context-menu entries for three file managers and its class
 * entries in the settings store. TInstaller writes the icon, service menu, script, action and
 * layout files that WriteMenus builds, and remembers each folder it makes and each file with the
 * SHA-256 of its bytes. Commit saves that list as a manifest. RegisterContextMenu unregisters
 * first, then writes the menus, commits and writes the class entries, undoing the files on
 * failure. Unregistering reads the manifest and deletes only listed files that still hash the same
 * and lie in the expected folders.
 */
#include "shellext/Registration.h"

#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "platform/SettingsStore.h"
#include "platform/TextDecode.h"
#include "platform/XdgFolders.h"
#include "shellext/TurnkitIcons.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <span>

namespace {

QString DataHome()
{
    return platform::XdgHome(platform::TXdgHome::Data);
}
QString ConfigHome()
{
    return platform::XdgHome(platform::TXdgHome::Config);
}
QString TurnkitDataFolder()
{
    // Every folder here is recomputed from the XDG variables on each call, so registering and
    // unregistering must run with the same environment to find the same files.
    return DataHome() + "/Norvale/Turnkit";
}
QString ManifestPath()
{
    // Lines are "D<tab>folder" for each folder made and "F<tab>hex SHA-256<tab>path" for each file
    // written.
    return TurnkitDataFolder() + "/registered.list";
}
QString DolphinFolder()
{
    return DataHome() + "/kio/servicemenus";
}
QString NautilusFolder()
{
    return DataHome() + "/nautilus/scripts";
}
QString NemoActionFolder()
{
    return DataHome() + "/nemo/actions";
}
QString NemoConfigFolder()
{
    return ConfigHome() + "/nemo";
}

struct TMimeEntry
{
    const char* Extension;
    const char* MimeType;
};
// Matching is exact and case-sensitive, so ".JPG" yields no type, and an extension not listed here
// adds none.
constexpr TMimeEntry MimeTable[] = {
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".jp2", "image/jp2"},
    {".j2k", "image/x-jp2-codestream"},
};

// Types keep the order of their first match and appear once: ".jpg" and ".jpeg" together give only
// "image/jpeg". With no match the menus' MIME lines hold just ";".
QStringList MimeTypes(const TContextMenuHandler& handler)
{
    QStringList types;
    for (const std::string& ext : handler.FileClasses)
        for (const auto& entry : MimeTable)
            if (ext == entry.Extension && !types.contains(entry.MimeType))
                types << entry.MimeType;
    return types;
}

// A value of a desktop entry or key file.
QString KeyFileValue(QString text)
{
    // Backslashes go first, or the ones added for newlines and tabs would be doubled again: a
    // newline becomes the two characters "\n". Only a leading space is written as "\s"; spaces
    // elsewhere stay.
    text.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r").replace('\t', "\\t");
    if (text.startsWith(' '))
        text.replace(0, 1, "\\s");
    return text;
}

// An argument of a desktop entry's Exec line: quoted, with the four reserved characters escaped.
QString DesktopExecArgument(const QString& arg)
{
    // Example: /a/b$c becomes "/a/b\$c". KeyFileValue escapes the Exec line a second time, so each
    // backslash added here ends up doubled in the file.
    QString quoted = "\"";
    for (const QChar c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

QString ShellQuote(const QString& arg)
{
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    QString quoted = arg;
    quoted.replace('\'', "'\\''");
    return "'" + quoted + "'";
}

// A menu caption as a file name (the Nautilus scripts' names are their captions).
QString CaptionFileName(const QString& caption, const QString& fallback)
{
    // Slashes become "-" and control characters spaces, so the caption stays one path component:
    // "Left/Right" gives "Left-Right". An empty result, "." or ".." takes the fallback.
    QString name;
    for (const QChar c : caption)
        name += c == '/' ? QChar('-') : (c.category() == QChar::Other_Control ? QChar(' ') : c);
    name = name.trimmed();
    return name.isEmpty() || name == "." || name == ".." ? fallback : name;
}

// Writes bytes to path so that a file manager reading it sees the whole file or none.
bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    // error must not be null; it receives the reason only on failure.
    std::string reason;
    if (platform::WriteSharedFile(
            platform::LocalPath(path),
            std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), &reason))
        return true;
    *error = QString::fromLocal8Bit(reason);
    return false;
}

// Lowercase hex of 64 characters, the form stored in the manifest and compared with it byte for
// byte on removal.
QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Strictly below: the folder itself does not count. "/h/.local/share/kio" is inside
// "/h/.local/share"; "/h/.local/share" and "/h/.local/share/../x" are not.
bool IsInside(const QString& path, const QString& folder)
{
    // A path that cleaning would change (a "..", a doubled separator) is not taken at its word.
    return path == QDir::cleanPath(path) && path.startsWith(QDir::cleanPath(folder) + "/");
}

// Writes files and folders and remembers each one, so that exactly they can be removed again.
class TInstaller
{
public:
    QString Error;

    // Walks up to the nearest existing ancestor, collecting the missing levels outermost first,
    // then makes them in that order and records each. If that ancestor is not a folder, nothing is
    // made. Example: with only /h existing, /h/a/b makes /h/a, then /h/a/b.
    bool MakeFolder(const QString& folder)
    {
        QStringList missing;
        QString dir = QDir::cleanPath(folder);
        while (!QFileInfo(dir).exists()) {
            missing.prepend(dir);
            dir = QFileInfo(dir).absolutePath();
        }
        if (!QFileInfo(dir).isDir())
            return Fail("not a folder: " + dir);
        for (const QString& d : missing) {
            std::string reason;
            if (!platform::MakeFolder(platform::LocalPath(d), &reason))
                return Fail(QString::fromLocal8Bit(reason));
            Folders << d;
        }
        return true;
    }

    bool WriteFile(const QString& path, const QByteArray& bytes, bool executable)
    {
        if (!MakeFolder(QFileInfo(path).absolutePath()))
            return false;
        // Never take over a file someone else put there.
        const QFileInfo existing(path);
        // isSymLink also catches a link whose target is missing, which exists() reports as absent.
        if (existing.exists() || existing.isSymLink())
            return Fail("cannot create " + path + " (it exists already)");
        if (!WriteWhole(path, bytes, &Error))
            return false;
        // Recorded before the mode is set, so a failing mode change still leaves the file listed
        // for Rollback to remove.
        Files << Entry(path, Sha256(bytes));
        std::string reason;
        if (!platform::SetFileMode(platform::LocalPath(path), executable ? 0755 : 0644, &reason))
            return Fail(QString::fromLocal8Bit(reason));
        return true;
    }

    // The list of what was written; its own entry is added by Commit.
    QByteArray Manifest() const
    {
        QByteArray out;
        // Folder lines come before file lines, each group in the order things were made.
        for (const QString& d : Folders)
            out += "D\t" + d.toUtf8() + "\n";
        for (const auto& f : Files)
            out += "F\t" + f.second + "\t" + f.first.toUtf8() + "\n";
        return out;
    }

    bool Commit()
    {
        // MakeFolder runs before Manifest() is evaluated, so any folder it has to make is listed
        // too.
        if (!MakeFolder(TurnkitDataFolder()))
            return false;
        return WriteWhole(ManifestPath(), Manifest(), &Error);
    }

    // Files go first and then folders in reverse order of creation, so each folder is empty by the
    // time its removal is tried; failures are ignored and both lists are cleared.
    void Rollback()
    {
        for (const auto& f : Files)
            platform::RemoveFile(platform::LocalPath(f.first));
        for (auto it = Folders.crbegin(); it != Folders.crend(); ++it)
            platform::RemoveEmptyFolder(platform::LocalPath(*it));
        Files.clear();
        Folders.clear();
    }

private:
    using Entry = std::pair<QString, QByteArray>;
    QStringList Folders;
    // Each path with the hex SHA-256 of the bytes written to it.
    QList<Entry> Files;

    bool Fail(const QString& text)
    {
        Error = text;
        return false;
    }
};

struct TSubmenu
{
    QString Caption;
    std::vector<const TMenuItem*> Commands;
};

// The handler's menu as submenus of commands; commands at the top level form an unnamed group.
std::vector<TSubmenu> MenuGroups(const TContextMenuHandler& handler)
{
    // An item with a verb is a command; one without is a submenu whose direct children with verbs
    // are kept and deeper levels dropped. The top-level group comes last: [A, S{B, C}] gives [S{B,
    // C}, {A}].
    std::vector<TSubmenu> groups;
    TSubmenu top;
    for (const TMenuItem* item : handler.Items) {
        if (!item->Verb.empty()) {
            top.Commands.push_back(item);
            continue;
        }
        TSubmenu group{QString::fromStdString(item->Caption), {}};
        for (const TMenuItem* child : item->Items)
            if (!child->Verb.empty())
                group.Commands.push_back(child);
        groups.push_back(group);
    }
    if (!top.Commands.empty())
        groups.push_back(top);
    return groups;
}

// Only image indexes 0 and 1 have icons, the two files WriteMenus installs; any other index gets
// no Icon line.
QString IconPath(int imageIndex)
{
    switch (imageIndex) {
    case 0:
        return TurnkitDataFolder() + "/rotate-ccw.png";
    case 1:
        return TurnkitDataFolder() + "/rotate-cw.png";
    default:
        return QString();
    }
}

QString LowerVerb(const TMenuItem* item)
{
    // Used both for the action file names and for the layout's uuids, which must name the same
    // files.
    return QString::fromStdString(item->Verb).toLower();
}

// The verbs serve as action names, so each "[Desktop Action verb]" section matches an entry of
// Actions, and %F passes all selected files.
QByteArray DolphinServiceMenu(const TSubmenu& group, const QStringList& mimeTypes, const QString& turnkit)
{
    QStringList actions;
    for (const TMenuItem* c : group.Commands)
        actions << QString::fromStdString(c->Verb);
    QString text = "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n";
    text += "MimeType=" + mimeTypes.join(';') + ";\n";
    text += "Actions=" + actions.join(';') + ";\n";
    if (!group.Caption.isEmpty())
        text += "X-KDE-Submenu=" + KeyFileValue(group.Caption) + "\n";
    for (const TMenuItem* c : group.Commands) {
        text += "\n[Desktop Action " + QString::fromStdString(c->Verb) + "]\n";
        text += "Name=" + KeyFileValue(QString::fromStdString(c->Caption)) + "\n";
        if (!IconPath(c->ImageIndex).isEmpty())
            text += "Icon=" + KeyFileValue(IconPath(c->ImageIndex)) + "\n";
        text += "Exec=" +
                KeyFileValue(DesktopExecArgument(turnkit) + " " + QString::fromStdString(c->Verb) + " %F") +
                "\n";
    }
    return text.toUtf8();
}

// "$@" passes each selected file as its own argument, and exec leaves no shell process waiting.
QByteArray NautilusScript(const TMenuItem* command, const QString& turnkit)
{
    // Nautilus passes the selected local files as arguments.
    return ("#!/bin/sh\nexec " + ShellQuote(turnkit) + " " + QString::fromStdString(command->Verb) +
            " \"$@\"\n")
        .toUtf8();
}

QByteArray NemoAction(const TMenuItem* command, const QStringList& mimeTypes, const QString& turnkit)
{
    QString text = "[Nemo Action]\n";
    text += "Name=" + KeyFileValue(QString::fromStdString(command->Caption)) + "\n";
    text += "Comment=" + KeyFileValue(QString::fromStdString(command->Description)) + "\n";
    text +=
        "Exec=" + KeyFileValue(ShellQuote(turnkit) + " " + QString::fromStdString(command->Verb) + " %F") +
        "\n";
    text += "Selection=notnone\n";
    text += "Mimetypes=" + mimeTypes.join(';') + ";\n";
    return text.toUtf8();
}

// Nemo shows actions flat unless its layout file puts them into a submenu.
QByteArray NemoLayout(const std::vector<TSubmenu>& groups)
{
    // Each action is named by the file name WriteMenus gives it, the same prefix plus the
    // lowercase verb. Top-level commands go straight into "toplevel"; a captioned group becomes a
    // submenu keyed and labelled by its caption.
    QJsonArray top;
    for (const TSubmenu& group : groups) {
        QJsonArray children;
        for (const TMenuItem* c : group.Commands)
            children.append(QJsonObject{{"uuid", "quillon-" + LowerVerb(c) + ".nemo_action"},
                                        {"type", "action"},
                                        {"user-label", QJsonValue::Null},
                                        {"user-icon", QJsonValue::Null},
                                        {"children", QJsonArray()}});
        if (group.Caption.isEmpty()) {
            for (const auto& child : children)
                top.append(child);
            continue;
        }
        top.append(QJsonObject{{"uuid", group.Caption},
                               {"type", "submenu"},
                               {"user-label", group.Caption},
                               {"user-icon", QJsonValue::Null},
                               {"children", children}});
    }
    return QJsonDocument(QJsonObject{{"toplevel", top}}).toJson();
}

// Writes the two icons, then per group one service menu and per command one script and one action,
// and lastly the layout when none exists. It stops at the first failure; what was written stays
// recorded in installer for Rollback.
bool WriteMenus(TInstaller& installer, const TContextMenuHandler& handler, const QString& turnkit)
{
    const QStringList mimeTypes = MimeTypes(handler);
    const auto groups = MenuGroups(handler);

    const std::pair<int, std::span<const uint8_t>> icons[] = {{0, IconRotateCcw}, {1, IconRotateCw}};
    for (const auto& [index, bytes] : icons)
        if (!installer.WriteFile(
                IconPath(index),
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), false))
            return false;

    int groupNumber = 0;
    for (const TSubmenu& group : groups) {
        // The first group gets no suffix; after that, groupNumber++ yields 1 and the incremented
        // value names the second group "2", the third "3".
        const QString suffix = groupNumber++ ? QString::number(groupNumber) : QString();
        // KDE 6 runs a local service menu only when the file is executable.
        if (!installer.WriteFile(DolphinFolder() + "/quillon-rotate" + suffix + ".desktop",
                                 DolphinServiceMenu(group, mimeTypes, turnkit), true))
            return false;
        // A captioned group's scripts go into a subfolder named by its caption, which the scripts
        // menu shows as a submenu.
        const QString scripts = group.Caption.isEmpty()
                                    ? NautilusFolder()
                                    : NautilusFolder() + "/" + CaptionFileName(group.Caption, "Rotate");
        for (const TMenuItem* c : group.Commands) {
            const QString script =
                scripts + "/" +
                CaptionFileName(QString::fromStdString(c->Caption), QString::fromStdString(c->Verb));
            if (!installer.WriteFile(script, NautilusScript(c, turnkit), true))
                return false;
            if (!installer.WriteFile(NemoActionFolder() + "/quillon-" + LowerVerb(c) + ".nemo_action",
                                     NemoAction(c, mimeTypes, turnkit), false))
                return false;
        }
    }
    // A layout of the user's own is not ours to change: then the actions show without submenu.
    const QString layout = NemoConfigFolder() + "/actions-tree.json";
    if (!QFileInfo::exists(layout) && !installer.WriteFile(layout, NemoLayout(groups), false))
        return false;
    return true;
}

QString ClassKey(const TContextMenuHandler& handler)
{
    return "Classes/CLSID/" + QString::fromStdString(GuidToString(handler.Clsid));
}

QString HandlerKey(const TContextMenuHandler& handler, const std::string& fileClass)
{
    // Example: file class ".jpg" and description "Rotate" give
    // "Classes/.jpg/shellex/ContextMenuHandlers/Rotate".
    return "Classes/" + QString::fromStdString(fileClass) + "/shellex/ContextMenuHandlers/" +
           QString::fromStdString(handler.Description);
}

// The result is what Flush reports. The server path becomes the class's InprocServer32 value, and
// each file class points back at the CLSID.
bool WriteClassEntries(const TContextMenuHandler& handler, const QString& serverPath)
{
    platform::TSettingsStore settings;
    const QString classKey = ClassKey(handler);
    settings.WriteText(classKey, QString::fromStdString(handler.Description));
    settings.WriteText(classKey + "/InprocServer32", serverPath);
    settings.WriteText(classKey + "/InprocServer32/ThreadingModel", "Apartment");
    for (const std::string& fileClass : handler.FileClasses)
        settings.WriteText(HandlerKey(handler, fileClass),
                           QString::fromStdString(GuidToString(handler.Clsid)));
    return settings.Flush();
}

bool RemoveClassEntries(const TContextMenuHandler& handler)
{
    platform::TSettingsStore settings;
    settings.Remove(ClassKey(handler));
    for (const std::string& fileClass : handler.FileClasses)
        settings.Remove(HandlerKey(handler, fileClass));
    return settings.Flush();
}

// Removes what the manifest lists, if it still is what was written and lies where the
// registration writes; a changed or foreign file stays.
bool RemoveRegisteredFiles(QString* error)
{
    // No manifest means nothing is registered, which counts as success.
    if (!QFileInfo::exists(ManifestPath()))
        return true;
    QByteArray listed;
    if (!platform::ReadFileBytes(ManifestPath(), listed, error)) {
        *error = "cannot read " + ManifestPath() + ": " + *error;
        return false;
    }
    // A "D" line has two tab-separated parts and an "F" line three; any other line, such as the
    // empty one after the last newline, is skipped.
    const QList<QByteArray> lines = listed.split('\n');
    bool ok = true;
    QStringList folders;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2 && parts[0] == "D") {
            const QString folder = QString::fromUtf8(parts[1]);
            // The registration may also have made the data and config folders (~/.local/share).
            const bool known =
                folder == QDir::cleanPath(folder) &&
                (IsInside(DataHome(), folder) || IsInside(ConfigHome(), folder) || folder == DataHome() ||
                 folder == ConfigHome() || IsInside(folder, DataHome()) || IsInside(folder, ConfigHome()));
            if (known)
                folders << folder;
            continue;
        }
        if (parts.size() != 3 || parts[0] != "F")
            continue;
        const QString path = QString::fromUtf8(parts[2]);
        // A file is touched only when it lies below one of the five menu folders, is not itself a
        // link and can be read; otherwise it is left without error.
        const bool known = IsInside(path, TurnkitDataFolder()) || IsInside(path, DolphinFolder()) ||
                           IsInside(path, NautilusFolder()) || IsInside(path, NemoActionFolder()) ||
                           IsInside(path, NemoConfigFolder());
        QByteArray contents;
        if (!known || QFileInfo(path).isSymLink() || !platform::ReadFileBytes(path, contents))
            continue;
        std::string reason;
        // A changed file stays without error. A failed removal records its reason and the loop
        // goes on, so error holds the last one.
        if (Sha256(contents) == parts[1] && !platform::RemoveFile(platform::LocalPath(path), &reason)) {
            *error = QString::fromLocal8Bit(reason);
            ok = false;
        }
    }
    std::string reason;
    // The manifest stays while any listed removal failed, so a later unregistration can try again.
    if (ok && !platform::RemoveFile(platform::LocalPath(ManifestPath()), &reason)) {
        *error = QString::fromLocal8Bit(reason);
        ok = false;
    }
    // Folders the registration created, deepest first; one that holds something else stays.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        platform::RemoveEmptyFolder(platform::LocalPath(*it));
    return ok;
}

void SetError(std::string* error, const QString& text)
{
    if (error)
        *error = text.toStdString();
}

} // namespace

bool RegisterContextMenu(const TContextMenuHandler& handler, const std::string& serverPath,
                         std::string* error)
{
    // Example: a server at /opt/app/lib/libserver.so expects the command file in /opt/app/lib; a
    // relative server path is resolved against the current folder.
    const QString server = QFileInfo(QString::fromStdString(serverPath)).absoluteFilePath();
    const QString turnkit = QFileInfo(server).absolutePath() + "/turnkit";
    if (!QFileInfo(turnkit).isExecutable()) {
        SetError(error, "the turnkit command is missing beside " + server);
        return false;
    }
    // The menus' command lines cannot carry these safely.
    for (const QChar c : turnkit)
        if (c == '%' || c == '\n' || c == '\r') {
            SetError(error, "unsupported character in the path " + turnkit);
            return false;
        }
    // A failed unregistration stops here, before anything new is written.
    if (!UnregisterContextMenu(handler, error))
        return false;

    TInstaller installer;
    // Commit runs only after every menu file is written. Rollback removes just what this installer
    // wrote; the earlier registration, already removed, is not restored.
    if (!WriteMenus(installer, handler, turnkit) || !installer.Commit()) {
        SetError(error, installer.Error);
        installer.Rollback();
        return false;
    }
    // The files are committed by now, so they are removed through the manifest, and that result is
    // ignored so the settings failure is what gets reported.
    if (!WriteClassEntries(handler, server)) {
        SetError(error, "cannot write " + platform::SettingsFilePath());
        RemoveClassEntries(handler);
        QString ignored;
        RemoveRegisteredFiles(&ignored);
        return false;
    }
    return true;
}

// Both steps run even when the first fails; when both fail, the settings message replaces the file
// message.
bool UnregisterContextMenu(const TContextMenuHandler& handler, std::string* error)
{
    QString text;
    bool ok = RemoveRegisteredFiles(&text);
    if (!RemoveClassEntries(handler)) {
        text = "cannot write " + platform::SettingsFilePath();
        ok = false;
    }
    if (!ok)
        SetError(error, text);
    return ok;
}
