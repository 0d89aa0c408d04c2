// The program's version texts, from the version header CMake generates.
#pragma once

#include <QString>

class TExeInfo
{
public:
    // The file version of this build, "1.2.0.0" for project version 1.2.0.0.
    static QString FileVersion();
    // The fixed application version passed on to scanner drivers.
    static QString Version() { return QStringLiteral("1.2.0.0"); }
};
