// The settings file that stands in for the registry tree "\SOFTWARE\Norvale\Quillmark" of the
// current user. Quillon and Turnkit both read and write it.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

namespace platform {

// $XDG_CONFIG_HOME/Norvale/Quillmark.conf (INI). Keys keep the registry's key path with "/" as
// separator: "Settings/AutoShowEditor", "Settings/MainForm/Width", "Path".
QString SettingsFilePath();

// One access to the settings file. The file is read when the object is made, so what another
// process wrote before is seen; changes are written back by Flush or when the object goes.
// Hold one only for the operation at hand: an object kept for long sees a stale file.
class TSettingsStore
{
public:
    TSettingsStore();
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    bool Exists(const QString& key) const;
    // nullopt when the key is missing.
    std::optional<QString> ReadText(const QString& key) const;
    // nullopt when the key is missing or its value is not a 32-bit integer.
    std::optional<int32_t> ReadInt(const QString& key) const;
    void WriteText(const QString& key, const QString& value);
    void WriteInt(const QString& key, int32_t value);
    void Remove(const QString& key);
    // Writes pending changes; false when the file could not be written.
    bool Flush();

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace platform
