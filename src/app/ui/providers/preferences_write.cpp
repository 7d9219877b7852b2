#include "providers/preferences_write.h"

#include "errors/app_exception.h"
#include "platform/preferences/preferences_store.h"

void writeTextPreference(platform::PreferencesStore& store, const QString& key, const QString& value)
{
    store.setString(key, value);
    if (!store.sync())
        throw AppException(QStringLiteral("No se pudo guardar la preferencia ") + key);
}
