/*
 * Turns a skin into its stored identifier and its log name, and finds it again by comparing a
 * stored text with those same identifiers.
 */
#include "appearance/app_skin.h"

namespace AppSkins {

QString storageId(AppSkin skin)
{
    switch (skin) {
    case AppSkin::titanium:
        return QStringLiteral("titanium");
    case AppSkin::monochrome:
        return QStringLiteral("monochrome");
    case AppSkin::defaultSkin:
        break;
    }
    // Reached by defaultSkin and by a value outside the enum.
    return QStringLiteral("default");
}

AppSkin fromStorage(const std::optional<QString>& id)
{
    if (!id)
        return AppSkin::defaultSkin;
    // The comparison is exact and case-sensitive: "Titanium" matches no identifier and gives the
    // default skin.
    for (AppSkin skin : all) {
        if (storageId(skin) == *id)
            return skin;
    }
    return AppSkin::defaultSkin;
}

QString toString(AppSkin skin)
{
    switch (skin) {
    case AppSkin::titanium:
        return QStringLiteral("AppSkin.titanium");
    case AppSkin::monochrome:
        return QStringLiteral("AppSkin.monochrome");
    case AppSkin::defaultSkin:
        break;
    }
    return QStringLiteral("AppSkin.defaultSkin");
}

}  // namespace AppSkins
