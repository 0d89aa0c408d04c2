// Opening a file with the program the desktop associates with it.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Hands a path or a web address to the desktop's opener (xdg-open) without waiting; false when it
// cannot be started. It is one argument of the opener, never part of a command line.
bool ShellOpen(const QString& path);

// Starts command (program first, then its arguments, each passed as it stands, no shell) without
// waiting for it; false with the reason in error when it cannot be started.
bool StartProgram(const QStringList& command, QString* error = nullptr);

} // namespace platform
