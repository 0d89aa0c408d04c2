/*
 * Returns this build's file version text from the generated version macro.
 */
#include "core/ExeInfo.h"

#include "qmVersion.h"

QString TExeInfo::FileVersion()
{
    return QStringLiteral(QM_FILE_VERSION);
}
