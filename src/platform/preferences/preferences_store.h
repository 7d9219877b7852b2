#pragma once

#include "platform/export.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

// The device-local key-value preferences. Values are strings, booleans,
// integers, doubles or string lists; a key read as the wrong kind is absent.
class KALVENTO_EXPORT PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    virtual void clear() = 0;
    // Writes pending changes to disk; returns false when that failed.
    virtual bool sync() = 0;

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setString(const QString& key, const QString& v) { setValue(key, v); }
    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setInt(const QString& key, qint64 v) { setValue(key, v); }
    void setDouble(const QString& key, double v) { setValue(key, v); }
    void setStringList(const QString& key, const QStringList& v) { setValue(key, v); }

    // The registered store; throws ServiceUnavailable when there is none.
    static PreferencesStore& instance();
};

// Keeps everything in memory; for tests and for a run with no disk.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { values_.insert(key, value); }
    void remove(const QString& key) override { values_.remove(key); }
    bool contains(const QString& key) const override { return values_.contains(key); }
    QStringList keys() const override { return values_.keys(); }
    void clear() override { values_.clear(); }
    bool sync() override { return true; }

private:
    QVariantMap values_;
};

}  // namespace platform
