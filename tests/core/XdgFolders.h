// Shared by the core tests that read or write the user's XDG folders.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Points the XDG variables at a fresh folder for one test, and puts them back after.
class XdgFolders
{
public:
    XdgFolders()
    {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                                "XDG_CURRENT_DESKTOP", "PATH"})
            saved_.push_back({var, qgetenv(var)});
        // A desktop's own mimeapps.list would come before the user's general one.
        qunsetenv("XDG_CURRENT_DESKTOP");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_DATA_HOME", "data");
        Set("XDG_CONFIG_DIRS", "etc");
        // The system folders stay after ours: the MIME database lives there.
        qputenv("XDG_DATA_DIRS", (Path("share") + ":/usr/share").toUtf8());
    }
    ~XdgFolders()
    {
        for (const auto& [var, value] : saved_)
            qputenv(var, value);
    }
    QString Path(const QString& name) const
    {
        return QString::fromStdString(dir_.path().string()) + "/" + name;
    }
    void Set(const char* var, const QString& name)
    {
        QDir().mkpath(Path(name));
        qputenv(var, Path(name).toUtf8());
    }
    void Write(const QString& name, const QByteArray& text, bool executable = false)
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        if (executable)
            chmod(Path(name).toUtf8().constData(), 0755);
    }

private:
    testsupport::TempDir dir_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};
