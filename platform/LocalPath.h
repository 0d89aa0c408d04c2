// A Qt path as the bytes the system calls take.
#pragma once

#include <QString>
#include <string>

namespace platform {

// The file-name encoding of this system (QFile::encodeName), so that a name that is not valid UTF-8
// on disk still opens.
std::string LocalPath(const QString& path);

} // namespace platform
