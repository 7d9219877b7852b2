/*
 * Supplies the colours of a skin and the brand colours derived from them. Each skin has one fixed
 * palette for light and one for dark; resolve picks one and, when a usable company colour is
 * given, moves eight accent slots part of the way toward it through lerp and copyWith. The two
 * premium functions work on top of that: they take a base colour and a palette, normally one from
 * resolve, and decide per skin which of the two counts. No state is kept, so equal arguments give
 * equal colours.
 */
#include "appearance/app_skin_palette.h"

#include <algorithm>
#include <cmath>

namespace {

// Reads 0xAARRGGBB with its alpha kept: 0xB3FFFFFF is white at 179 of 255, about 70% opaque.
QColor c(QRgb argb)
{
    return QColor::fromRgba(argb);
}

// The colour with its opacity set to `alpha` (0..1).
QColor a(QRgb argb, double alpha)
{
    QColor color = QColor::fromRgba(argb);
    // Replaces the alpha byte of `argb`, whatever it was: 0.20 gives 51 of 255.
    color.setAlpha(static_cast<int>(std::lround(alpha * 255.0)));
    return color;
}

// The values fill AppSkinPalette by position, in declaration order; the ninth, for example, is
// accent. A member added or moved in the struct shifts the colours after it, here and in the two
// palettes below, and still compiles because they all have the same type. A value missing at the
// end leaves an invalid colour.
AppSkinPalette defaultPalette(bool dark)
{
    if (dark) {
        return {c(0xFF120E1E), c(0xFF171126), c(0xFF1A1428), c(0xFF231C35), c(0xFF2C2C2E), c(0xFF2C2C2E),
                c(0xFF231C35), c(0xFF33274E), c(0xFF6D39D9), c(0xFF8F63EB), a(0xFF6D39D9, 0.20), c(0xFF6D39D9),
                c(0xFF5225B3), c(0xFFFFFFFF), a(0xFF6D39D9, 0.18), a(0xFF6D39D9, 0.18), c(0xFF6D39D9), c(0xFF211936),
                a(0xFFFFFFFF, 0.08), c(0xFF1C1C1E), a(0xFF6D39D9, 0.24), c(0xFF2C2C2E), c(0xFF1A1428),
                a(0xFF6D39D9, 0.24), c(0xFFFFFFFF), c(0xB3FFFFFF), c(0xFFFFFFFF), c(0xFF6D39D9)};
    }
    return {c(0xFFF4F0FE), c(0xFFF8F3FF), c(0xFFFFFFFF), c(0xFFF9FAFB), c(0xFFE5E7EB), c(0xFFE5E7EB),
            c(0xFFF9FAFB), c(0xFFE7DDFB), c(0xFF6D39D9), c(0xFF6D39D9), a(0xFF6D39D9, 0.14), c(0xFF8F63EB),
            c(0xFF5225B3), c(0xFFFFFFFF), a(0xFF6D39D9, 0.10), a(0xFF6D39D9, 0.26), c(0xFF6D39D9), c(0xFFFFFFFF),
            a(0xFFFFFFFF, 0.05), c(0xFFFFFFFF), a(0xFF6D39D9, 0.16), c(0xFFF5F5F7), c(0xFF22193A),
            a(0xFF6D39D9, 0.24), c(0xFFFFFFFF), c(0xB3FFFFFF), c(0xFF1C1C1E), c(0xFF6D39D9)};
}

AppSkinPalette titaniumPalette(bool dark)
{
    if (dark) {
        return {c(0xFF090C10), c(0xFF10151B), c(0xFF151B22), c(0xFF1D252D), c(0xFF303943), c(0xFF29323B),
                c(0xFF1A2129), c(0xFF38424C), c(0xFFB0BCC7), c(0xFFE3EAF0), a(0xFFB0BCC7, 0.18), c(0xFF25303A),
                c(0xFF46515D), c(0xFF10161C), a(0xFFB0BCC7, 0.15), a(0xFF000000, 0.26), c(0xFFE3EAF0), c(0xFF1A2128),
                a(0xFFFFFFFF, 0.06), c(0xFF11171D), c(0xFF232C34), c(0xFF171D24), c(0xFF0F141A), c(0xFF37414A),
                c(0xFFF4F7FA), c(0xFFD0D8E0), c(0xFFF2F5F8), c(0xFFD9B66E)};
    }
    return {c(0xFFDCE2E7), c(0xFFE8EDF1), c(0xFFF3F6F8), c(0xFFD9E0E5), c(0xFFC3CDD5), c(0xFFD2DAE1),
            c(0xFFEDF1F4), c(0xFFBBC6CF), c(0xFF4B5661), c(0xFF2F3943), a(0xFF4B5661, 0.12), c(0xFFC5CED6),
            c(0xFF8793A0), c(0xFFFFFFFF), a(0xFF4B5661, 0.10), a(0xFF000000, 0.14), c(0xFF2F3943), c(0xFFFFFFFF),
            a(0xFFFFFFFF, 0.16), c(0xFFF7F9FA), c(0xFFDCE2E7), c(0xFFEEF2F4), c(0xFF192129), c(0xFF47525D),
            c(0xFFF4F7FA), c(0xFFD0D8E0), c(0xFF27313A), c(0xFF8D6A2F)};
}

AppSkinPalette monochromePalette(bool dark)
{
    if (dark) {
        return {c(0xFF070809), c(0xFF0E1012), c(0xFF14171A), c(0xFF1B1F23), c(0xFF353B41), c(0xFF2A3036),
                c(0xFF191D20), c(0xFF434A51), c(0xFFE7EBEF), c(0xFFF8FAFC), a(0xFFE7EBEF, 0.14), c(0xFF262B31),
                c(0xFF4A525A), c(0xFF0C0E10), a(0xFFE7EBEF, 0.12), a(0xFF000000, 0.24), c(0xFFF8FAFC), c(0xFF181C1F),
                a(0xFFFFFFFF, 0.04), c(0xFF101316), c(0xFF282D32), c(0xFF171B1F), c(0xFF0D1012), c(0xFF3A4148),
                c(0xFFF7F9FB), c(0xFFD7DDE2), c(0xFFF4F6F8), c(0xFFFFFFFF)};
    }
    return {c(0xFFF2F4F5), c(0xFFE8EBED), c(0xFFFFFFFF), c(0xFFF0F2F3), c(0xFFBFC6CC), c(0xFFD0D6DB),
            c(0xFFF5F6F7), c(0xFFB9C1C8), c(0xFF1E2328), c(0xFF111418), a(0xFF1E2328, 0.08), c(0xFFD9DEE2),
            c(0xFF9EA7AF), c(0xFFFFFFFF), a(0xFF1E2328, 0.08), a(0xFF000000, 0.12), c(0xFF111418), c(0xFFFDFDFD),
            a(0xFFFFFFFF, 0.10), c(0xFFF7F8F8), c(0xFFE0E4E7), c(0xFFF1F3F4), c(0xFF1C2126), c(0xFF485159),
            c(0xFFF7F9FB), c(0xFFD7DDE2), c(0xFF1D2328), c(0xFF14181C)};
}

// Blends one channel given as fractions of 1 and returns it as 0..255. From 0 to 1 at t = 0.45 the
// result is 114.75, rounded to 115. The clamp keeps the result a legal channel value even if t
// lies outside 0..1.
int channel(double from, double to, double t)
{
    const double v = from + (to - from) * t;
    return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255);
}

QColor withAlpha(const QColor& color, double alpha)
{
    QColor out = color;
    out.setAlpha(static_cast<int>(std::lround(alpha * 255.0)));
    return out;
}

}  // namespace

// An empty slot keeps this palette's own colour; the twenty fields outside AccentSlots come over
// with the copy.
AppSkinPalette AppSkinPalette::copyWith(const AccentSlots& s) const
{
    AppSkinPalette p = *this;
    p.accent = s.accent.value_or(accent);
    p.accentStrong = s.accentStrong.value_or(accentStrong);
    p.accentSoft = s.accentSoft.value_or(accentSoft);
    p.gradientStart = s.gradientStart.value_or(gradientStart);
    p.gradientEnd = s.gradientEnd.value_or(gradientEnd);
    p.accentContainer = s.accentContainer.value_or(accentContainer);
    p.shadow = s.shadow.value_or(shadow);
    p.switchActive = s.switchActive.value_or(switchActive);
    return p;
}

// Equality of palettes compares these lists, so a field left out here would let two different
// palettes count as equal.
QList<QColor> AppSkinPalette::colors() const
{
    return {background,      backgroundAlt,    surface,         surfaceMuted,    border,         divider,
            inputFill,       inputBorder,      accent,          accentStrong,    accentSoft,     gradientStart,
            gradientEnd,     onAccent,         accentContainer, shadow,          switchActive,   surfaceElevated,
            glassFill,       navBarBackground, tintFill,        segmentBackground, inverseSurface, inverseBorder,
            inverseText,     inverseTextMuted, textPrimary,     highlight};
}

namespace AppSkinTheme {

// Works on plain RGB fractions, so a colour held in another model is converted on reading and the
// result is RGB with 8 bits a channel. Opacity is blended apart from the colour, without
// premultiplying.
QColor lerp(const QColor& from, const QColor& to, double t)
{
    return QColor(channel(from.redF(), to.redF(), t), channel(from.greenF(), to.greenF(), t),
                  channel(from.blueF(), to.blueF(), t), channel(from.alphaF(), to.alphaF(), t));
}

AppSkinPalette resolve(AppSkin skin, const std::optional<QColor>& accentOverride, bool isDark)
{
    AppSkinPalette base;
    switch (skin) {
    case AppSkin::titanium:
        base = titaniumPalette(isDark);
        break;
    case AppSkin::monochrome:
        base = monochromePalette(isDark);
        break;
    case AppSkin::defaultSkin:
        base = defaultPalette(isDark);
        break;
    }
    // An invalid colour reads as black and would darken the accents, so it counts as no company
    // colour.
    if (!accentOverride || !accentOverride->isValid() || skin == AppSkin::monochrome)
        return base;

    const QColor& target = *accentOverride;
    // Each slot has its own weight, so the skin's character stays visible. The violet accent's red
    // channel, 109, goes toward a white target as 109 + 146 * 0.45 = 174.7, so 175.
    const QColor accent = lerp(base.accent, target, 0.45);
    const QColor accentStrong = lerp(base.accentStrong, target, 0.55);
    // An opaque target also raises the opacity of this translucent slot: the light default
    // palette's alpha of 36 becomes 36 + 219 * 0.22, so 84.
    const QColor accentSoft = lerp(base.accentSoft, target, 0.22);
    AppSkinPalette::AccentSlots replaced;
    replaced.accent = accent;
    replaced.accentStrong = accentStrong;
    replaced.accentSoft = accentSoft;
    replaced.gradientStart = lerp(base.gradientStart, target, 0.35);
    replaced.gradientEnd = lerp(base.gradientEnd, target, 0.25);
    // Takes the blended soft accent, not a blend of the palette's own accentContainer, whose
    // opacity is therefore dropped.
    replaced.accentContainer = accentSoft;
    // The opacity is set outright and does not come from the base shadow: 46 of 255 in dark, 61 in
    // light.
    replaced.shadow = withAlpha(accentStrong, isDark ? 0.18 : 0.24);
    replaced.switchActive = accent;
    return base.copyWith(replaced);
}

// What counts depends on the skin: monochrome ignores `base` and uses the palette's gradient,
// while the other two ignore the palette. For the default skin only the first stop follows `base`;
// the second is the constant RGB 100, 51, 205.
QList<QColor> premiumBrandGradient(const QColor& base, bool isDark, const AppSkinPalette& palette, AppSkin skin)
{
    switch (skin) {
    case AppSkin::monochrome:
        return {palette.gradientStart, palette.gradientEnd};
    case AppSkin::defaultSkin:
        return {lerp(base, QColor::fromRgba(0xFF8F63EB), 0.12),
                lerp(QColor::fromRgba(0xFF6D39D9), QColor::fromRgba(0xFF5225B3), 0.32)};
    case AppSkin::titanium:
        break;
    }
    const QColor hsl = base.toHsl();
    const double hue = hsl.hslHueF();  // -1 for an achromatic colour
    const double saturation = std::clamp(static_cast<double>(hsl.hslSaturationF()), 0.22, 0.98);
    // Keeps very light and very dark brand colours in a middle range: white, with lightness 1.0,
    // comes down to 0.62 in dark and 0.58 in light, and black comes up to 0.34 in both.
    const double lightness = isDark ? std::clamp(hsl.lightnessF() * 0.96, 0.34, 0.62)
                                    : std::clamp(static_cast<double>(hsl.lightnessF()), 0.34, 0.58);
    const QColor tuned =
        QColor::fromHslF(hue < 0 ? 0.0 : hue, saturation, lightness, base.alphaF()).toRgb();
    const QColor steel = QColor::fromRgba(isDark ? 0xFF434D57 : 0xFFB4BEC8);
    // The second stop is pure steel, so titanium shows the brand colour only in the first, nine
    // tenths of it.
    return {lerp(tuned, steel, 0.1), steel};
}

// `base` matters for the default skin alone, where it moves a little over half way to violet. The
// other skins return accentStrong, which for titanium may already carry the company colour blended
// in by resolve.
QColor premiumBrandAccent(const QColor& base, const AppSkinPalette& palette, AppSkin skin)
{
    if (skin == AppSkin::defaultSkin)
        return lerp(base, QColor::fromRgba(0xFF6D39D9), 0.58);
    return palette.accentStrong;
}

}  // namespace AppSkinTheme
