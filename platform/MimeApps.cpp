#include "platform/MimeApps.h"

#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "platform/TextDecode.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <iterator>

namespace platform {

namespace {

QStringList ApplicationFolders()
{
    QStringList folders{XdgHome(TXdgHome::Data) + QStringLiteral("/applications")};
    for (const QString& dir : XdgSearchFolders(TXdgSearch::Data))
        folders += dir + QStringLiteral("/applications");
    return folders;
}

// The mimeapps.list files in the order the XDG specification has them read, the desktop-specific
// one of each folder before the general one.
QStringList MimeAppsLists()
{
    QStringList folders{XdgHome(TXdgHome::Config)};
    folders += XdgSearchFolders(TXdgSearch::Config);
    folders += ApplicationFolders();

    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList files;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            files += folder + QLatin1Char('/') + desktop.toLower() + QStringLiteral("-mimeapps.list");
        files += folder + QStringLiteral("/mimeapps.list");
    }
    return files;
}

// Reads the entries of one group of a desktop-entry style file (keys without locale only).
QHash<QString, QString> ReadGroup(const QString& path, const QString& group)
{
    TDesktopEntryFile file;
    if (!file.Load(path))
        return {};
    return file.Group(group);
}

// The string escapes of the desktop-entry format: "\\" and the letter, for the character.
constexpr struct
{
    char Letter;
    char Value;
} DesktopEscapes[] = {{'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};

// A value with the string escapes, so that it reads back as written. A blank needs one only at
// the start, where a reader would trim it.
QString EscapeDesktopString(const QString& value)
{
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const auto* e = std::find_if(std::begin(DesktopEscapes), std::end(DesktopEscapes),
                                     [c](const auto& x) { return c == QLatin1Char(x.Value); });
        if (e != std::end(DesktopEscapes) && (c != QLatin1Char(' ') || i == 0))
            escaped += QLatin1Char('\\') + QString(QLatin1Char(e->Letter));
        else
            escaped += c;
    }
    return escaped;
}

// A desktop-file id maps to a path below an applications folder with "-" standing for "/" in
// some places ("kde-okular.desktop" may be "kde/okular.desktop").
QString FindInFolder(const QString& folder, const QString& id)
{
    const QString direct = folder + QLatin1Char('/') + id;
    if (QFileInfo(direct).isFile())
        return direct;
    for (qsizetype dash = id.indexOf(QLatin1Char('-')); dash > 0;
         dash = id.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString sub = folder + QLatin1Char('/') + id.left(dash);
        if (QFileInfo(sub).isDir()) {
            const QString found = FindInFolder(sub, id.mid(dash + 1));
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

QString FindDesktopFile(const QString& id)
{
    // An id never holds a path of its own: a list entry must not lead outside the folders.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QStringLiteral(".desktop")))
        return {};
    for (const QString& folder : ApplicationFolders()) {
        const QString path = FindInFolder(folder, id);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// An installed application: its desktop file, that file's entries, and its Exec line as arguments
// with the program resolved to an absolute path.
struct TDesktopApp
{
    QString DesktopPath;
    QHash<QString, QString> Entry;
    QStringList Exec;
};

// The application of a desktop file whose program is installed; none otherwise.
std::optional<TDesktopApp> InstalledApp(const QString& path)
{
    TDesktopApp app{path, ReadGroup(path, QStringLiteral("Desktop Entry")), {}};
    if (app.Entry.value(QStringLiteral("Hidden")) == QStringLiteral("true"))
        return std::nullopt;
    app.Exec = SplitDesktopExec(app.Entry.value(QStringLiteral("Exec")));
    if (app.Exec.isEmpty())
        return std::nullopt;
    // "%%" is how an Exec line writes a percent sign of its own.
    const QString program = QString(app.Exec.first()).replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (QDir::isAbsolutePath(program))
        app.Exec.first() = QFileInfo(program).isFile() ? program : QString();
    else
        app.Exec.first() = QStandardPaths::findExecutable(program);
    if (app.Exec.first().isEmpty())
        return std::nullopt;
    return app;
}

// The first installed default application of the extension's type.
std::optional<TDesktopApp> DefaultApp(const QString& extension)
{
    const QString type = MimeTypeOfExtension(extension);
    if (type.isEmpty())
        return std::nullopt;
    QStringList names{type};
    names += QMimeDatabase().mimeTypeForName(type).aliases();

    const QString group = QLatin1String(DefaultApplicationsGroup);
    for (const QString& list : MimeAppsLists()) {
        const QHash<QString, QString> defaults = ReadGroup(list, group);
        for (const QString& name : names) {
            for (const QString& id : SplitDesktopIds(defaults.value(name))) {
                const QString desktop = FindDesktopFile(id);
                if (desktop.isEmpty())
                    continue;
                if (auto app = InstalledApp(desktop))
                    return app;
            }
        }
    }
    return std::nullopt;
}

// One argument of an Exec line with its field codes expanded for opening file; *gotFile tells that
// a code took the file. Codes of other kinds of launch expand to nothing.
QString ExpandFieldCodes(const QString& arg, const TDesktopApp& app, const QString& file, bool* gotFile)
{
    QString expanded;
    for (qsizetype i = 0; i < arg.size(); ++i) {
        if (arg.at(i) != QLatin1Char('%') || i + 1 == arg.size()) {
            expanded += arg.at(i);
            continue;
        }
        switch (arg.at(++i).unicode()) {
        case '%':
            expanded += QLatin1Char('%');
            break;
        case 'f':
        case 'F':
        case 'u':
        case 'U':
            expanded += file;
            *gotFile = true;
            break;
        case 'c':
            expanded += app.Entry.value(QStringLiteral("Name"));
            break;
        case 'k':
            expanded += app.DesktopPath;
            break;
        default:
            break;
        }
    }
    return expanded;
}

} // namespace

QStringList SplitDesktopExec(const QString& exec)
{
    // String-type escapes of the desktop-entry format; an unknown one stays as it is.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar n = exec.at(++i);
            const auto* e = std::find_if(std::begin(DesktopEscapes), std::end(DesktopEscapes),
                                         [n](const auto& x) { return n == QLatin1Char(x.Letter); });
            if (e != std::end(DesktopEscapes))
                value += QLatin1Char(e->Value);
            else
                value += QLatin1Char('\\') + QString(n);
        } else {
            value += c;
        }
    }

    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                current += value.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArg = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg)
                args += current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args += current;
    return args;
}

QString DesktopExecForProgram(const QString& program)
{
    // The reserved characters of an Exec argument: an argument holding one must be quoted. A plain
    // path stays unquoted, as launchers that split the line at blanks (xdg-utils) take it.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote = program.isEmpty() || std::any_of(program.begin(), program.end(),
                                                        [](QChar c) { return reserved.contains(c); });
    QString arg = quote ? QStringLiteral("\"") : QString();
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            arg += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            arg += QLatin1Char('%');
        arg += c;
    }
    if (quote)
        arg += QLatin1Char('"');
    return EscapeDesktopString(arg + QStringLiteral(" %f"));
}

QString MimeTypeOfExtension(const QString& extension)
{
    QString ext = extension.trimmed();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    // The database matches the last component of a path: "x/../a.png" must not name a type.
    if (ext.isEmpty() || ext.contains(QLatin1Char('/')))
        return {};
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + ext);
    return types.isEmpty() ? QString() : types.first().name();
}

QString DefaultOpenProgram(const QString& extension)
{
    const std::optional<TDesktopApp> app = DefaultApp(extension);
    return app ? app->Exec.first() : QString();
}

QStringList DefaultOpenCommand(const QString& extension, const QString& file)
{
    const std::optional<TDesktopApp> app = DefaultApp(extension);
    if (!app)
        return {};
    // Made absolute: a name starting with "-" would be taken for an option.
    const QString path = QFileInfo(file).absoluteFilePath();
    QStringList command{app->Exec.first()};
    bool gotFile = false;
    for (const QString& arg : app->Exec.mid(1)) {
        if (arg == QStringLiteral("%i")) {
            const QString icon = app->Entry.value(QStringLiteral("Icon"));
            if (!icon.isEmpty())
                command << QStringLiteral("--icon") << icon;
            continue;
        }
        const QString expanded = ExpandFieldCodes(arg, *app, path, &gotFile);
        // A code standing alone that expands to nothing leaves no empty argument behind.
        if (!expanded.isEmpty() || arg.isEmpty())
            command += expanded;
    }
    // An Exec line without a file code still gets the file, as the desktop's own launchers do.
    if (!gotFile)
        command += path;
    return command;
}

QString UserMimeAppsListPath()
{
    return XdgHome(TXdgHome::Config) + QStringLiteral("/mimeapps.list");
}

QString UserApplicationsFolder()
{
    return XdgHome(TXdgHome::Data) + QStringLiteral("/applications");
}

QStringList SplitDesktopIds(const QString& value)
{
    QStringList ids;
    for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!id.trimmed().isEmpty())
            ids += id.trimmed();
    }
    return ids;
}

QString JoinDesktopIds(const QStringList& ids)
{
    QString value;
    for (const QString& id : ids)
        value += id + QLatin1Char(';');
    return value;
}

namespace {

// A line's text without the blanks around it; a line that is not UTF-8 still parses as far as it
// can, and is written back untouched unless it is the entry being changed.
QString LineText(const QByteArray& line)
{
    return QString::fromUtf8(line).trimmed();
}

bool IsGroupHeader(const QString& text)
{
    return text.startsWith(QLatin1Char('['));
}

QString GroupHeader(const QString& group)
{
    return QLatin1Char('[') + group + QLatin1Char(']');
}

} // namespace

bool TDesktopEntryFile::Load(const QString& path, QString* error)
{
    path_ = path;
    lines_.clear();
    if (!QFile::exists(path))
        return true;
    QByteArray bytes;
    QString why;
    if (!ReadFileBytes(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, why);
        return false;
    }
    lines_ = bytes.split('\n');
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast(); // the end of the last line, not a line of its own
    return true;
}

template <typename Visit> void TDesktopEntryFile::ForEachEntry(const QString& group, Visit visit) const
{
    const QString header = GroupHeader(group);
    bool inGroup = false;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString text = LineText(lines_.at(i));
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        if (IsGroupHeader(text)) {
            inGroup = text == header;
            continue;
        }
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0)
            visit(i, text.left(eq).trimmed(), text.mid(eq + 1).trimmed());
    }
}

QHash<QString, QString> TDesktopEntryFile::Group(const QString& group) const
{
    QHash<QString, QString> entries;
    ForEachEntry(group, [&](qsizetype, const QString& key, const QString& value) {
        if (!entries.contains(key))
            entries.insert(key, value);
    });
    return entries;
}

std::optional<QString> TDesktopEntryFile::Entry(const QString& group, const QString& key) const
{
    std::optional<QString> found;
    ForEachEntry(group, [&](qsizetype, const QString& k, const QString& value) {
        if (!found && k == key)
            found = value;
    });
    return found;
}

void TDesktopEntryFile::SetEntry(const QString& group, const QString& key,
                                 const std::optional<QString>& value)
{
    QList<qsizetype> found;
    ForEachEntry(group, [&](qsizetype i, const QString& k, const QString&) {
        if (k == key)
            found += i;
    });

    // A new entry goes after the last line of the group's first section that is not blank.
    const QString header = GroupHeader(group);
    qsizetype insertAt = -1;
    bool inFirst = false;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString text = LineText(lines_.at(i));
        if (IsGroupHeader(text)) {
            if (inFirst)
                break;
            inFirst = text == header;
        }
        if (inFirst && !text.isEmpty())
            insertAt = i + 1;
    }

    const qsizetype keep = value ? 1 : 0;
    for (qsizetype n = found.size() - 1; n >= keep; --n)
        lines_.removeAt(found.at(n));
    if (!value)
        return;
    QByteArray line = (key + QLatin1Char('=') + *value).toUtf8();
    // A file with CR LF line ends keeps them: the new line ends like its neighbour.
    const qsizetype like = !found.isEmpty() ? found.first() : insertAt - 1;
    if (like >= 0 && lines_.at(like).endsWith('\r'))
        line += '\r';
    if (!found.isEmpty()) {
        lines_[found.first()] = line;
    } else if (insertAt >= 0) {
        lines_.insert(insertAt, line);
    } else {
        if (!lines_.isEmpty() && !LineText(lines_.last()).isEmpty())
            lines_.append(QByteArray());
        lines_.append(header.toUtf8());
        lines_.append(line);
    }
}

bool TDesktopEntryFile::Save(QString* error) const
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    QByteArray bytes;
    for (const QByteArray& line : lines_)
        bytes += line + '\n';
    std::string reason;
    if (WriteSharedFile(LocalPath(path_),
                        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
                        &reason))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(reason);
    return false;
}

bool WriteApplicationDesktopFile(const QString& id, const QString& name, const QString& icon,
                                 const QString& program, QString* error)
{
    if (id.contains(QLatin1Char('/')) || !id.endsWith(QStringLiteral(".desktop"))) {
        if (error)
            *error = QStringLiteral("%1 is no desktop-file id").arg(id);
        return false;
    }
    // Only our keys are set: lines someone added to the file (translations of the name) stay.
    TDesktopEntryFile file;
    if (!file.Load(UserApplicationsFolder() + QLatin1Char('/') + id, error))
        return false;
    const QString group = QStringLiteral("Desktop Entry");
    const auto set = [&](const char* key, const std::optional<QString>& value) {
        file.SetEntry(group, QLatin1String(key), value);
    };
    set("Type", QStringLiteral("Application"));
    set("Name", EscapeDesktopString(name));
    set("Icon", icon.isEmpty() ? std::nullopt : std::optional(EscapeDesktopString(icon)));
    set("Exec", DesktopExecForProgram(program));
    set("NoDisplay", QStringLiteral("true"));
    set("Hidden", std::nullopt); // would mean "deleted" to every reader
    return file.Save(error);
}

bool NotifyDesktopDatabase()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    return !program.isEmpty() && QProcess::startDetached(program, {UserApplicationsFolder()});
}

} // namespace platform
