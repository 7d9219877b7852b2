/*
 * Checks the colours AppSkinTheme works out for each skin in light and dark mode. resolve() gives
 * the skin's own palette when no company colour is passed, and otherwise blends that colour into
 * the accent slots, except in monochrome. The brand gradient and accent are then derived from a
 * base colour, a palette and a skin. Expected values are either fixed ARGB numbers or built with
 * lerp(), which therefore has a test of its own.
 */
#include "appearance/app_skin_palette.h"

#include <gtest/gtest.h>

namespace {

// Gives the colour as one 0xAARRGGBB number with eight bits a channel, so that it can be compared
// with the table; QColor's own equality also looks at the colour model and at finer channel
// values.
QRgb argb(const QColor& c)
{
    return c.rgba();
}

TEST(SkinPalette, SampledSlotsOfEverySkinMatchTheTable)
{
    struct Case {
        AppSkin skin;
        bool dark;
        QRgb background, accentStrong, accentSoft, shadow, inverseTextMuted, highlight;
    };
    // accentSoft and shadow carry rounded alphas: 0.14 → 36, 0.20 → 51,
    // 0.26 → 66, 0.18 → 46, 0.12 → 31, 0.08 → 20, 0.24 → 61.
    const Case cases[] = {
        {AppSkin::defaultSkin, false, 0xFFF4F0FE, 0xFF6D39D9, 0x246D39D9, 0x426D39D9, 0xB3FFFFFF, 0xFF6D39D9},
        {AppSkin::defaultSkin, true, 0xFF120E1E, 0xFF8F63EB, 0x336D39D9, 0x2E6D39D9, 0xB3FFFFFF, 0xFF6D39D9},
        {AppSkin::titanium, false, 0xFFDCE2E7, 0xFF2F3943, 0x1F4B5661, 0x24000000, 0xFFD0D8E0, 0xFF8D6A2F},
        {AppSkin::titanium, true, 0xFF090C10, 0xFFE3EAF0, 0x2EB0BCC7, 0x42000000, 0xFFD0D8E0, 0xFFD9B66E},
        {AppSkin::monochrome, false, 0xFFF2F4F5, 0xFF111418, 0x141E2328, 0x1F000000, 0xFFD7DDE2, 0xFF14181C},
        {AppSkin::monochrome, true, 0xFF070809, 0xFFF8FAFC, 0x24E7EBEF, 0x3D000000, 0xFFD7DDE2, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.skin) << (c.dark ? " dark" : " light"));
        const auto p = AppSkinTheme::resolve(c.skin, std::nullopt, c.dark);
        // The count catches a slot added to or dropped from the list, which the six sampled slots
        // would miss.
        EXPECT_EQ(p.colors().size(), 28);
        EXPECT_EQ(argb(p.background), c.background);
        EXPECT_EQ(argb(p.accentStrong), c.accentStrong);
        EXPECT_EQ(argb(p.accentSoft), c.accentSoft);
        EXPECT_EQ(argb(p.shadow), c.shadow);
        EXPECT_EQ(argb(p.inverseTextMuted), c.inverseTextMuted);
        EXPECT_EQ(argb(p.highlight), c.highlight);
    }
    // A few more slots across the table's width.
    const auto titaniumDark = AppSkinTheme::resolve(AppSkin::titanium, std::nullopt, true);
    EXPECT_EQ(argb(titaniumDark.onAccent), 0xFF10161Cu);
    EXPECT_EQ(argb(titaniumDark.gradientEnd), 0xFF46515Du);
    EXPECT_EQ(argb(titaniumDark.navBarBackground), 0xFF11171Du);
    EXPECT_EQ(argb(titaniumDark.textPrimary), 0xFFF2F5F8u);
    const auto defaultLight = AppSkinTheme::resolve(AppSkin::defaultSkin, std::nullopt, false);
    EXPECT_EQ(argb(defaultLight.glassFill), 0x0DFFFFFFu);
    EXPECT_EQ(argb(defaultLight.inverseSurface), 0xFF22193Au);
    EXPECT_EQ(argb(defaultLight.segmentBackground), 0xFFF5F5F7u);
    const auto monoDark = AppSkinTheme::resolve(AppSkin::monochrome, std::nullopt, true);
    EXPECT_EQ(argb(monoDark.inputBorder), 0xFF434A51u);
    EXPECT_EQ(argb(monoDark.tintFill), 0xFF282D32u);
}

TEST(SkinPalette, LerpBlendsEveryChannelIncludingOpacity)
{
    // Half of 255 is 127.5, rounded up to 0x80 in all four channels. Colour is not weighted by
    // opacity: if it were, the result would be half-transparent white, 0x80FFFFFF.
    EXPECT_EQ(argb(AppSkinTheme::lerp(QColor::fromRgba(0x00000000), QColor::fromRgba(0xFFFFFFFF), 0.5)), 0x80808080u);
    EXPECT_EQ(argb(AppSkinTheme::lerp(QColor::fromRgba(0xFF102030), QColor::fromRgba(0xFF405060), 0)), 0xFF102030u);
    EXPECT_EQ(argb(AppSkinTheme::lerp(QColor::fromRgba(0xFF102030), QColor::fromRgba(0xFF405060), 1)), 0xFF405060u);
}

TEST(SkinPalette, DefaultSkinBlendedTowardItsOwnVioletKeepsAccentsAndRaisesOpacity)
{
    // This is the skin's own accent, so blending leaves red, green and blue alone and only the
    // opacity of translucent slots can move.
    const QColor violet = QColor::fromRgba(0xFF6D39D9);
    const auto p = AppSkinTheme::resolve(AppSkin::defaultSkin, violet, false);
    EXPECT_EQ(argb(p.accent), 0xFF6D39D9u);
    EXPECT_EQ(argb(p.accentStrong), 0xFF6D39D9u);
    EXPECT_EQ(argb(p.switchActive), 0xFF6D39D9u);
    // 36/255 + (1 - 36/255) × 0.22 ≈ 0.330 → 84.
    EXPECT_EQ(p.accentSoft.alpha(), 84);
    // rgb() leaves out the alpha, which was checked just above.
    EXPECT_EQ(p.accentSoft.rgb(), violet.rgb());
    EXPECT_EQ(p.accentContainer, p.accentSoft);
    // 0.24 × 255 ≈ 61, or 0x3D; without a company colour the same slot has 0x42.
    EXPECT_EQ(argb(p.shadow), 0x3D6D39D9u);  // α 0.24 in light mode
    // The twenty other slots stay as they were.
    const auto base = AppSkinTheme::resolve(AppSkin::defaultSkin, std::nullopt, false);
    EXPECT_EQ(p.background, base.background);
    EXPECT_EQ(p.highlight, base.highlight);
    EXPECT_EQ(p.textPrimary, base.textPrimary);
}

TEST(SkinPalette, CompanyColourBlendsTitaniumButNeverMonochrome)
{
    const QColor red = QColor::fromRgba(0xFFFF0000);
    // Monochrome ignores the company colour: both palettes must be equal.
    EXPECT_EQ(AppSkinTheme::resolve(AppSkin::monochrome, red, true),
              AppSkinTheme::resolve(AppSkin::monochrome, std::nullopt, true));

    const auto base = AppSkinTheme::resolve(AppSkin::titanium, std::nullopt, true);
    const auto p = AppSkinTheme::resolve(AppSkin::titanium, red, true);
    EXPECT_EQ(p.accent, AppSkinTheme::lerp(base.accent, red, 0.45));
    // With red, 0xE3EAF0 moves 0.55 of the way: red 227 + 28 × 0.55 ≈ 242, green 234 × 0.45 ≈ 105,
    // blue 240 × 0.45 = 108.
    EXPECT_EQ(p.accentStrong, AppSkinTheme::lerp(base.accentStrong, red, 0.55));
    EXPECT_EQ(p.gradientStart, AppSkinTheme::lerp(base.gradientStart, red, 0.35));
    EXPECT_EQ(p.gradientEnd, AppSkinTheme::lerp(base.gradientEnd, red, 0.25));
    EXPECT_EQ(p.switchActive, p.accent);
    // The shadow takes its tint from the accent already blended, not from the base one; without a
    // company colour this skin's shadow is black.
    QColor shadow = p.accentStrong;
    shadow.setAlpha(46);  // α 0.18 in dark mode
    EXPECT_EQ(p.shadow, shadow);
    EXPECT_EQ(p.border, base.border);
}

TEST(SkinPalette, BrandGradientAndAccent)
{
    const auto defaultLight = AppSkinTheme::resolve(AppSkin::defaultSkin, std::nullopt, false);
    const QColor base = QColor::fromRgba(0xFF0080FF);
    const auto g = AppSkinTheme::premiumBrandGradient(base, false, defaultLight, AppSkin::defaultSkin);
    ASSERT_EQ(g.size(), 2);
    // The first end keeps most of the base: 0x0080FF moved by 0.12 gives about (17, 125, 253). The
    // second end does not depend on the base at all.
    EXPECT_EQ(g[0], AppSkinTheme::lerp(base, QColor::fromRgba(0xFF8F63EB), 0.12));
    EXPECT_EQ(g[1], AppSkinTheme::lerp(QColor::fromRgba(0xFF6D39D9), QColor::fromRgba(0xFF5225B3), 0.32));

    const auto mono = AppSkinTheme::resolve(AppSkin::monochrome, std::nullopt, true);
    // Monochrome leaves the base out and returns its own two gradient colours.
    EXPECT_EQ(AppSkinTheme::premiumBrandGradient(base, true, mono, AppSkin::monochrome),
              (QList<QColor>{mono.gradientStart, mono.gradientEnd}));

    // Black on titanium, light: lightness raised to 0.34, saturation to 0.22.
    const auto titaniumLight = AppSkinTheme::resolve(AppSkin::titanium, std::nullopt, false);
    const auto t = AppSkinTheme::premiumBrandGradient(QColor::fromRgba(0xFF000000), false, titaniumLight,
                                                      AppSkin::titanium);
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(argb(t[1]), 0xFFB4BEC8u);
    // Black has no hue, so hue 0 is used and the raised saturation gives a dull red, about (106,
    // 68, 68), before the blend by 0.1.
    const QColor tuned = QColor::fromHslF(0, 0.22, 0.34).toRgb();
    EXPECT_EQ(t[0], AppSkinTheme::lerp(tuned, QColor::fromRgba(0xFFB4BEC8), 0.1));
    // The light palette is passed with the dark flag, so the change of the second end from
    // 0xB4BEC8 to 0x434D57 comes from the flag.
    const auto td = AppSkinTheme::premiumBrandGradient(QColor::fromRgba(0xFFFFFFFF), true, titaniumLight,
                                                       AppSkin::titanium);
    EXPECT_EQ(argb(td[1]), 0xFF434D57u);
    // White in dark mode: lightness 0.96 clamped to 0.62.
    EXPECT_NEAR(td[0].lightnessF(), (QColor::fromHslF(0, 0.22, 0.62).lightnessF() * 0.9 +
                                     QColor::fromRgba(0xFF434D57).lightnessF() * 0.1),
                0.02);

    // Titanium answers with its own strong accent whatever the base; the default skin moves the
    // base 0.58 of the way to violet, here to about (63, 87, 233).
    EXPECT_EQ(AppSkinTheme::premiumBrandAccent(base, titaniumLight, AppSkin::titanium), titaniumLight.accentStrong);
    EXPECT_EQ(AppSkinTheme::premiumBrandAccent(base, defaultLight, AppSkin::defaultSkin),
              AppSkinTheme::lerp(base, QColor::fromRgba(0xFF6D39D9), 0.58));
}

}  // namespace
