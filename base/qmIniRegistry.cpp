/*
 * Reads and writes the settings through a new platform::TSettingsStore in each call: numeric
 * settings below the "Settings/" prefix, and the language, last path and program path at fixed
 * keys. Integer and text reads create a missing key with its default, so the file fills as
 * settings are first read; the language read does not. Booleans are stored as 0 and 1, and any
 * non-zero value reads as true.
 */
#include "base/qmIniRegistry.h"

#include "base/MultiLang.h"
#include "platform/MimeApps.h"
#include "platform/SettingsStore.h"

namespace {

QString SettingKey(const char* key)
{
    return QLatin1String(SettingsKeyPrefix) + QLatin1String(key);
}

} // namespace

int32_t TRegestrySettings::ReadInt(const char* key, int32_t def)
{
    const QString path = SettingKey(key);
    platform::TSettingsStore store;
    // Only a missing key is written, so a stored value stays even when its default in the table
    // differs.
    if (store.Exists(path)) {
        // A value that is not a number (edited by hand) reads as the default and is left alone.
        return store.ReadInt(path).value_or(def);
    }
    store.WriteInt(path, def);
    return def;
}

bool TRegestrySettings::ReadBool(const char* key, bool def)
{
    return ReadInt(key, def ? 1 : 0) != 0;
}

void TRegestrySettings::WriteInt(const char* key, int32_t value)
{
    platform::TSettingsStore store;
    store.WriteInt(SettingKey(key), value);
}

QString TRegestrySettings::ReadLanguage() const
{
    platform::TSettingsStore store;
    const std::optional<QString> stored = store.ReadText(QLatin1String(LanguageKey));
    // A missing key gives NoLanguage and is not created.
    if (!stored)
        return QLatin1String(NoLanguage);
    QString name = *stored;
    // A stored native name such as "Deutsch" comes back as "German"; WriteLanguage stores whatever
    // name it is given.
    MapNativeLanguageName(name);
    return name;
}

void TRegestrySettings::WriteLanguage(const QString& name) const
{
    platform::TSettingsStore store;
    store.WriteText(QLatin1String(LanguageKey), name);
}

QString TRegestrySettings::ReadTextCreated(const char* key)
{
    platform::TSettingsStore store;
    if (const std::optional<QString> stored = store.ReadText(QLatin1String(key)))
        return *stored;
    // The key is created with the empty text, so the next read finds it.
    store.WriteText(QLatin1String(key), QString());
    return {};
}

QString TRegestrySettings::ReadLastPath() const
{
    return ReadTextCreated(LastPathKey);
}

void TRegestrySettings::WriteLastPath(const QString& path) const
{
    platform::TSettingsStore store;
    store.WriteText(QLatin1String(LastPathKey), path);
}

QString TRegestrySettings::ReadProgramPath() const
{
    return ReadTextCreated(ProgramPathKey);
}

void TRegestrySettings::WriteProgramPath(const QString& path) const
{
    platform::TSettingsStore store;
    store.WriteText(QLatin1String(ProgramPathKey), path);
}

void MapNativeLanguageName(QString& name)
{
    static const struct
    {
        const char16_t* Native;
        const char* English;
    } names[] = {
        {u"English", "English"},  {u"Francais", "French"}, {u"Deutsch", "German"},
        {u"Italiano", "Italian"}, {u"Русский", "Russian"}, {u"Espanol", "Spanish"},
    };
    for (const auto& n : names) {
        // "Français", with its accent, is not the table's "Francais" and stays as it is.
        if (name == QStringView(n.Native)) {
            name = QLatin1String(n.English);
            return;
        }
    }
}

QString GetShellOpenCommand(const QString& extension)
{
    return platform::DefaultOpenProgram(extension);
}

QStringList GetShellOpenCommand(const QString& extension, const QString& file)
{
    return platform::DefaultOpenCommand(extension, file);
}
