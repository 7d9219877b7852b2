#pragma once

#include "platform/preferences/preferences_store.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace testsupport {

// Preferences whose flush to disk fails while `failing` is set, as on a
// full or read-only disk; what was set stays readable in memory.
class FailingDiskPreferences : public platform::PreferencesStore {
public:
    explicit FailingDiskPreferences(bool failingFromStart = false) : failing(failingFromStart) {}

    bool failing;
    platform::MemoryPreferencesStore inner;

    QVariant value(const QString& key) const override { return inner.value(key); }
    void setValue(const QString& key, const QVariant& value) override { inner.setValue(key, value); }
    void remove(const QString& key) override { inner.remove(key); }
    bool contains(const QString& key) const override { return inner.contains(key); }
    QStringList keys() const override { return inner.keys(); }
    void clear() override { inner.clear(); }
    bool sync() override { return !failing; }
};

}  // namespace testsupport
