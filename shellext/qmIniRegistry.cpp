/*
 * A missing language falls back to "English" without writing anything, while a missing "Path" is
 * stored empty and flushed.
 */
#include "shellext/qmIniRegistry.h"

#include "platform/SettingsStore.h"

TRegestrySettings::TRegestrySettings() : Registry(std::make_unique<platform::TSettingsStore>()) {}

TRegestrySettings::~TRegestrySettings() = default;

QString TRegestrySettings::ReadLanguage()
{
    return Registry->ReadText("Settings/Language").value_or("English");
}

QString TRegestrySettings::ReadPath()
{
    const QString key = "Path";
    if (const std::optional<QString> path = Registry->ReadText(key))
        return *path;
    Registry->WriteText(key, QString());
    Registry->Flush();
    return QString();
}
