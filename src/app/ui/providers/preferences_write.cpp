/*
 * Turns a false result from the store's sync into an AppException that carries the key, which
 * stops the caller's remaining steps.
 */
#include "providers/preferences_write.h"

#include "errors/app_exception.h"
#include "platform/preferences/preferences_store.h"
#include "texts/app_texts.h"

void writeTextPreference(platform::PreferencesStore& store, const QString& key, const QString& value)
{
    store.setString(key, value);
    if (!store.sync())
        throw AppException(&AppTexts::preferenciaNoGuardada, {}, QStringLiteral("preferencia ") + key);
}
