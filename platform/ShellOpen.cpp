#include "platform/ShellOpen.h"

#include <QProcess>

namespace platform {

bool ShellOpen(const QString& path)
{
    if (path.isEmpty())
        return false;
    // xdg-open knows no "--": a path starting with "-" would be read as an option.
    const QString argument = path.startsWith(u'-') ? QStringLiteral("./") + path : path;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {argument});
}

bool StartProgram(const QStringList& command, QString* error)
{
    if (command.isEmpty()) {
        if (error)
            *error = QStringLiteral("no program to start");
        return false;
    }
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

} // namespace platform
