/*
 * Keeps the settings in one INI file below the user's config folder through a QSettings made with
 * each store. Reads come back as optional text, with integers parsed from that text. Writes stay
 * pending until Flush syncs them and reports whether the file could be written.
 */
#include "platform/SettingsStore.h"

#include "platform/XdgFolders.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

namespace platform {

QString SettingsFilePath()
{
    return XdgHome(TXdgHome::Config) + QStringLiteral("/Norvale/Quillmark.conf");
}

TSettingsStore::TSettingsStore()
    : settings_(std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat))
{
}

TSettingsStore::~TSettingsStore() = default;

bool TSettingsStore::Exists(const QString& key) const
{
    return settings_->contains(key);
}

std::optional<QString> TSettingsStore::ReadText(const QString& key) const
{
    const QVariant value = settings_->value(key);
    if (!value.isValid())
        return std::nullopt;
    // An unquoted value with commas, edited in by hand, reads back as a list: keep it whole.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

std::optional<int32_t> TSettingsStore::ReadInt(const QString& key) const
{
    const std::optional<QString> text = ReadText(key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Trimmed first, so " 5" typed by hand reads as 5. Other characters, or a number outside the
    // 32-bit range, make toInt fail, and the call gives nullopt.
    const int32_t value = text->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void TSettingsStore::WriteText(const QString& key, const QString& value)
{
    settings_->setValue(key, value);
}

void TSettingsStore::WriteInt(const QString& key, int32_t value)
{
    settings_->setValue(key, value);
}

void TSettingsStore::Remove(const QString& key)
{
    settings_->remove(key);
}

bool TSettingsStore::Flush()
{
    settings_->sync();
    // Checked after sync, so a file that could not be written or parsed turns into false here
    // instead of going unnoticed.
    return settings_->status() == QSettings::NoError;
}

} // namespace platform
