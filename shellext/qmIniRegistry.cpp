#include "qmIniRegistry.h"

#include <QDir>
#include <QSettings>
#include <cstdlib>

QString SettingsFileName()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + "/.config";
    return config + "/Norvale/Quillmark.conf";
}

TRegestrySettings::TRegestrySettings()
    : Registry(std::make_unique<QSettings>(SettingsFileName(), QSettings::IniFormat))
{
}

TRegestrySettings::~TRegestrySettings() = default;

QString TRegestrySettings::ReadLanguage()
{
    const QString key = "Settings/Language";
    if (!Registry->contains(key))
        return "English";
    return Registry->value(key).toString();
}

QString TRegestrySettings::ReadPath()
{
    const QString key = "Path";
    if (!Registry->contains(key)) {
        Registry->setValue(key, QString());
        Registry->sync();
        return QString();
    }
    return Registry->value(key).toString();
}
