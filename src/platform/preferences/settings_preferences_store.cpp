#include "platform/preferences/settings_preferences_store.h"

#include "platform/notices/repair_notices.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPreferences, "platform.preferences")

namespace platform {

namespace {

QString freeAsideName(const QString& filePath)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("%1.damaged-%2").arg(filePath, stamp);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1.damaged-%2-%3").arg(filePath, stamp).arg(n);
    return name;
}

}  // namespace

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    // QSettings keeps reporting a file it could not parse as malformed after
    // every later write, so each preference would count as unsaved: the file
    // goes aside and the program starts on defaults in a fresh one. The file
    // is parsed on the first read, not before.
    settings_->allKeys();
    if (settings_->status() != QSettings::FormatError)
        return;
    const QString aside = freeAsideName(filePath);
    settings_.reset();
    if (!QFile::rename(filePath, aside)) {
        qCWarning(lcPreferences) << "damaged preferences file" << filePath << "cannot be moved aside";
        settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
        return;
    }
    qCWarning(lcPreferences) << "damaged preferences file moved to" << aside << "; starting on defaults";
    settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    RepairNotices::post({RepairNotice::Kind::PreferencesReset, aside, {}});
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
