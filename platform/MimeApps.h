// The default application of a file type, as the XDG MIME-application lists name it.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Splits a desktop file's Exec value into arguments: string escapes first, then double-quoted
// arguments with backslash escapes inside the quotes. Field codes (%f, %u, ...) stay as they are.
QStringList SplitDesktopExec(const QString& exec);

// The absolute path of the program that opens files with the given extension (".kml" or "kml"):
// the default application of the extension's MIME type from the mimeapps.list files in XDG search
// order, the program of its desktop file's Exec line, looked up in PATH when not absolute.
// Empty when the type has no default application or its program cannot be found.
QString DefaultOpenProgram(const QString& extension);

} // namespace platform
