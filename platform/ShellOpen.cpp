#include "platform/ShellOpen.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

namespace {

// xdg-open knows no "--": a path starting with "-" would be read as an option.
QString OpenerArgument(const QString& path)
{
    return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

// The meaning of xdg-open's exit codes.
QString OpenerFailure(int exitCode)
{
    switch (exitCode) {
    case 2:
        return QStringLiteral("The file does not exist.");
    case 3:
        return QStringLiteral("No program is set up to open files of this type.");
    case 4:
        return QStringLiteral("The program for files of this type failed to open it.");
    default:
        return QStringLiteral("The desktop's opener ended with code %1.").arg(exitCode);
    }
}

} // namespace

bool ShellOpen(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {OpenerArgument(path)});
}

void OpenDocument(const QString& path, std::function<void(const QString& reason)> failed)
{
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({OpenerArgument(path)});
    // The opener may run the program itself, which keeps its output: no pipe that would break when
    // Quillon ends before the program does.
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart || QCoreApplication::closingDown())
                             return;
                         failed(opener->errorString());
                         opener->deleteLater();
                     });
    QObject::connect(
        opener, &QProcess::finished, opener, [opener, failed](int exitCode, QProcess::ExitStatus status) {
            // A crash is no answer; it is also how the opener ends when Quillon quits
            // while the program it runs is still open, and then nobody is told.
            if (status == QProcess::NormalExit && exitCode != 0 && !QCoreApplication::closingDown())
                failed(OpenerFailure(exitCode));
            opener->deleteLater();
        });
    opener->start();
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
