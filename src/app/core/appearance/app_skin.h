#pragma once

#include <QString>

#include <array>
#include <optional>

// The visual skins, in the order the skin selector lists them.
enum class AppSkin { defaultSkin, titanium, monochrome };

namespace AppSkins {

inline constexpr std::array<AppSkin, 3> all = {AppSkin::defaultSkin, AppSkin::titanium, AppSkin::monochrome};

// The identifier a skin is stored under in the preferences.
QString storageId(AppSkin skin);

// The skin stored under `id`; an absent or unknown text gives the default
// skin, so a preference written by a newer version never breaks start-up.
AppSkin fromStorage(const std::optional<QString>& id);

// "AppSkin.titanium" and so on, for logs.
QString toString(AppSkin skin);

}  // namespace AppSkins
