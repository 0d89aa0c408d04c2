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

} // namespace platform
