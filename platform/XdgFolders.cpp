#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {

namespace {

struct TXdgVariable
{
    const char* name;
    const char* fallback; // below the home folder for a user's folder; nullptr: none
};

constexpr TXdgVariable HomeVariables[] = {
    {"XDG_CONFIG_HOME", "/.config"},
    {"XDG_DATA_HOME", "/.local/share"},
    {"XDG_RUNTIME_DIR", nullptr},
};

constexpr TXdgVariable SearchVariables[] = {
    {"XDG_CONFIG_DIRS", "/etc/xdg"},
    {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
};

// Only absolute entries count; a relative one would depend on the current folder.
QStringList AbsoluteEntries(const QString& value)
{
    QStringList folders;
    for (const QString& entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders += QDir::cleanPath(entry);
    }
    return folders;
}

QString Variable(const char* name)
{
    return QFile::decodeName(qgetenv(name));
}

// The folder a user-dirs line such as XDG_DOCUMENTS_DIR="$HOME/Documents" names; empty when the file
// has no such line or names no absolute folder.
QString UserDirsEntry(const QString& file, QLatin1StringView key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + QLatin1String("=");
    while (!in.atEnd()) {
        QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (!line.startsWith(prefix))
            continue;
        line = line.mid(prefix.size());
        if (line.size() >= 2 && line.startsWith(u'"') && line.endsWith(u'"'))
            line = line.mid(1, line.size() - 2);
        line.replace(QLatin1String("\\\""), QLatin1String("\""));
        if (line == QLatin1String("$HOME") || line.startsWith(QLatin1String("$HOME/")))
            line = QDir::homePath() + line.mid(5);
        return QDir::isAbsolutePath(line) ? QDir::cleanPath(line) : QString();
    }
    return {};
}

} // namespace

QString DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString ExistingDocumentsFolder()
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString named = UserDirsEntry(XdgHome(TXdgHome::Config) + QLatin1String("/user-dirs.dirs"),
                                        QLatin1StringView("XDG_DOCUMENTS_DIR"));
    if (named.isEmpty() || named == home || !QDir().mkpath(named))
        return home;
    return named;
}

QString XdgHome(TXdgHome which)
{
    const TXdgVariable& variable = HomeVariables[static_cast<int>(which)];
    const QString value = Variable(variable.name);
    // The home variables hold one folder, which may contain a colon.
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    if (!variable.fallback)
        return {};
    return QDir::cleanPath(QDir::homePath() + QLatin1String(variable.fallback));
}

QStringList XdgSearchFolders(TXdgSearch which)
{
    const TXdgVariable& variable = SearchVariables[static_cast<int>(which)];
    const QStringList folders = AbsoluteEntries(Variable(variable.name));
    return folders.isEmpty() ? AbsoluteEntries(QLatin1String(variable.fallback)) : folders;
}

} // namespace platform
