#include "platform/MimeApps.h"

#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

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
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QTextStream in(&file);
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == header;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!entries.contains(key)) // the first occurrence counts
            entries.insert(key, line.mid(eq + 1).trimmed());
    }
    return entries;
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

// The program of an installed desktop file, as an absolute path; empty when there is none.
QString ProgramOfDesktopFile(const QString& path)
{
    const QHash<QString, QString> entry = ReadGroup(path, QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Hidden")) == QStringLiteral("true"))
        return {};
    const QStringList args = SplitDesktopExec(entry.value(QStringLiteral("Exec")));
    if (args.isEmpty())
        return {};
    const QString program = args.first();
    if (QDir::isAbsolutePath(program))
        return QFileInfo(program).isFile() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

} // namespace

QStringList SplitDesktopExec(const QString& exec)
{
    // String-type escapes of the desktop-entry format.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar n = exec.at(++i);
            switch (n.unicode()) {
            case 's':
                value += QLatin1Char(' ');
                break;
            case 'n':
                value += QLatin1Char('\n');
                break;
            case 't':
                value += QLatin1Char('\t');
                break;
            case 'r':
                value += QLatin1Char('\r');
                break;
            case '\\':
                value += QLatin1Char('\\');
                break;
            default:
                value += QLatin1Char('\\');
                value += n;
                break;
            }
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

QString DefaultOpenProgram(const QString& extension)
{
    QString ext = extension.trimmed();
    if (ext.isEmpty())
        return {};
    if (!ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));

    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file") + ext);
    if (types.isEmpty())
        return {};
    QStringList names{types.first().name()};
    names += types.first().aliases();

    const QString group = QStringLiteral("Default Applications");
    for (const QString& list : MimeAppsLists()) {
        const QHash<QString, QString> defaults = ReadGroup(list, group);
        for (const QString& name : names) {
            const QStringList ids = defaults.value(name).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString& id : ids) {
                const QString desktop = FindDesktopFile(id.trimmed());
                if (desktop.isEmpty())
                    continue;
                const QString program = ProgramOfDesktopFile(desktop);
                if (!program.isEmpty())
                    return program;
            }
        }
    }
    return {};
}

} // namespace platform
