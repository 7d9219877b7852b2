#include "platform/preferences/settings_preferences_store.h"

namespace platform {

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

QVariant SettingsPreferencesStore::value(const QString& key) const
{
    return settings_->value(key);
}

void SettingsPreferencesStore::setValue(const QString& key, const QVariant& value)
{
    settings_->setValue(key, value);
    // Preferences are written when they change, so a killed process keeps them.
    settings_->sync();
}

void SettingsPreferencesStore::remove(const QString& key)
{
    settings_->remove(key);
    settings_->sync();
}

bool SettingsPreferencesStore::contains(const QString& key) const
{
    return settings_->contains(key);
}

QStringList SettingsPreferencesStore::keys() const
{
    return settings_->allKeys();
}

void SettingsPreferencesStore::clear()
{
    settings_->clear();
    settings_->sync();
}

bool SettingsPreferencesStore::sync()
{
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

}  // namespace platform
