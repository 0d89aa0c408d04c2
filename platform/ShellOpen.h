// Opening a file with the program the desktop associates with it.
#pragma once

#include <QString>

namespace platform {

// Hands path to the desktop's opener (xdg-open) without waiting; false when it cannot be started.
// The path is one argument of the opener, never part of a command line.
bool ShellOpen(const QString& path);

} // namespace platform
