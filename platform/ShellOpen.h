// Opening a file with the program the desktop associates with it.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// Hands a path or a web address to the desktop's opener (xdg-open) without waiting; false when it
// cannot be started. It is one argument of the opener, never part of a command line.
bool ShellOpen(const QString& path);

// Hands path to the desktop's opener as ShellOpen does and watches it: when the opener cannot start
// or ends in failure (no program for the file's type, the program failed), failed is called with the
// reason, later, from the event loop. Nothing is called on success. The watch belongs to the
// application, so it outlives the caller.
void OpenDocument(const QString& path, std::function<void(const QString& reason)> failed);

// Starts command (program first, then its arguments, each passed as it stands, no shell) without
// waiting for it; false with the reason in error when it cannot be started.
bool StartProgram(const QStringList& command, QString* error = nullptr);

} // namespace platform
