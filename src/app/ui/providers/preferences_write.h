#pragma once

#include <QString>

namespace platform {
class PreferencesStore;
}

// Writes one text preference and flushes it; a failed flush raises an
// AppException, so the caller learns the value was not kept.
void writeTextPreference(platform::PreferencesStore& store, const QString& key, const QString& value);
