/*
 * Keeps preferences in an INI file through one QSettings object, syncing after each change and
 * moving an unparsable file aside at construction.
 */
#pragma once

#include "platform/export.h"
#include "platform/preferences/preferences_store.h"

#include <QSettings>

#include <memory>

namespace platform {

// Preferences kept in an INI file through QSettings.
class KALVENTO_EXPORT SettingsPreferencesStore final : public PreferencesStore {
public:
    explicit SettingsPreferencesStore(const QString& filePath);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;
    void clear() override;
    bool sync() override;

    QString fileName() const { return settings_->fileName(); }

private:
    // Held by pointer because the constructor drops and recreates the object around renaming a
    // damaged file.
    std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
