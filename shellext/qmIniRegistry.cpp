#include "shellext/qmIniRegistry.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

// An unquoted value with commas, edited in by hand, reads back as a list: keep it whole.
QString TextOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(',');
    return value.toString();
}

} // namespace

QString SettingsFileName()
{
    // The same place as Quillon's own settings store finds it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Norvale/Quillmark.conf";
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
    return TextOf(Registry->value(key));
}

QString TRegestrySettings::ReadPath()
{
    const QString key = "Path";
    if (!Registry->contains(key)) {
        Registry->setValue(key, QString());
        Registry->sync();
        return QString();
    }
    return TextOf(Registry->value(key));
}
