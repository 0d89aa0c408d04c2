/*
 * Converts a Qt path into the system's file-name bytes with QFile::encodeName.
 */
#include "platform/LocalPath.h"

#include <QFile>

namespace platform {

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace platform
