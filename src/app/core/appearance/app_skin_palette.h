#pragma once

#include "appearance/app_skin.h"

#include <QColor>
#include <QList>

#include <optional>

// The 28 named colours of one skin in one brightness; screens take nearly all
// their colours from here.
struct AppSkinPalette {
    QColor background;
    QColor backgroundAlt;
    QColor surface;
    QColor surfaceMuted;
    QColor border;
    QColor divider;
    QColor inputFill;
    QColor inputBorder;
    QColor accent;
    QColor accentStrong;
    QColor accentSoft;
    QColor gradientStart;
    QColor gradientEnd;
    QColor onAccent;
    QColor accentContainer;
    QColor shadow;
    QColor switchActive;
    QColor surfaceElevated;
    QColor glassFill;
    QColor navBarBackground;
    QColor tintFill;
    QColor segmentBackground;
    QColor inverseSurface;
    QColor inverseBorder;
    QColor inverseText;
    QColor inverseTextMuted;
    QColor textPrimary;
    QColor highlight;

    // The slots a company colour may replace; the other twenty are kept.
    struct AccentSlots {
        std::optional<QColor> accent;
        std::optional<QColor> accentStrong;
        std::optional<QColor> accentSoft;
        std::optional<QColor> gradientStart;
        std::optional<QColor> gradientEnd;
        std::optional<QColor> accentContainer;
        std::optional<QColor> shadow;
        std::optional<QColor> switchActive;
    };
    AppSkinPalette copyWith(const AccentSlots& replaced) const;

    // All 28 in declaration order, for comparisons and dumps.
    QList<QColor> colors() const;

    bool operator==(const AppSkinPalette& other) const { return colors() == other.colors(); }
};

namespace AppSkinTheme {

// Every channel, opacity included, moved from a toward b by t (0..1).
QColor lerp(const QColor& a, const QColor& b, double t);

// The palette of a skin for a brightness, with the accent slots blended
// toward the company colour when one is given (never for monochrome).
AppSkinPalette resolve(AppSkin skin, const std::optional<QColor>& accentOverride, bool isDark);

// The two stops of the brand gradient of hero cards and headers.
QList<QColor> premiumBrandGradient(const QColor& base, bool isDark, const AppSkinPalette& palette, AppSkin skin);

// The single brand accent colour.
QColor premiumBrandAccent(const QColor& base, const AppSkinPalette& palette, AppSkin skin);

}  // namespace AppSkinTheme

// Colours with a fixed meaning across the application.
namespace BrandColors {
inline const QColor violet = QColor::fromRgba(0xFF6D39D9);
inline const QColor violetDeep = QColor::fromRgba(0xFF5225B3);
inline const QColor success = QColor::fromRgba(0xFF22C55E);
inline const QColor error = QColor::fromRgba(0xFFEF4444);
inline const QColor warning = QColor::fromRgba(0xFFF59E0B);
inline const QColor info = QColor::fromRgba(0xFF3B82F6);
}  // namespace BrandColors
