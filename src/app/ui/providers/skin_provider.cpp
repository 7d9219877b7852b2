/*
 * Keeps the chosen skin in memory, restores it from the preferences and resolves it to a palette.
 * loadSkin announces changed() even when the skin stays the same, while setSkin does so only for a
 * different skin and after the write has succeeded. paletteFor takes the brightness from its
 * caller, since this class holds none.
 */
#include "providers/skin_provider.h"

#include "platform/preferences/preferences_store.h"
#include "providers/preferences_write.h"

namespace {
const QString kSkinKey = QStringLiteral("app_skin");
}

SkinProvider::SkinProvider(QObject* parent, platform::PreferencesStore* store) : QObject(parent), store_(store) {}

platform::PreferencesStore& SkinProvider::store() const
{
    return store_ ? *store_ : platform::PreferencesStore::instance();
}

QCoro::Task<> SkinProvider::loadSkin()
{
    skin_ = AppSkins::fromStorage(store().getString(kSkinKey));
    emit changed();
    co_return;
}

QCoro::Task<> SkinProvider::setSkin(AppSkin skin)
{
    if (skin == skin_)
        co_return;
    skin_ = skin;
    writeTextPreference(store(), kSkinKey, AppSkins::storageId(skin));
    emit changed();
}

AppSkinPalette SkinProvider::paletteFor(bool isDark, const std::optional<QColor>& accentOverride) const
{
    return AppSkinTheme::resolve(skin_, accentOverride, isDark);
}
