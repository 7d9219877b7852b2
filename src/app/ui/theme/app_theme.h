#pragma once

#include "appearance/app_skin_palette.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QWidget;

// The look of the standard controls in one brightness: what the shared
// widgets and Qt's own controls take when they do not follow the skin.
struct AppThemeData {
    bool dark = false;
    // Colour scheme.
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
    // The page behind every screen.
    QColor pageBackground;
    // Top bar: transparent, icons in `appBarIcon`, title 28 px bold with
    // letter spacing -0.5.
    QColor appBarIcon;
    QColor appBarTitle;
    // Cards: flat, radius 20.
    QColor card;
    // Text fields.
    QColor inputFill;
    QColor inputLabel;
    QColor inputBorder;
    QColor inputFocusedBorder;
    // Bottom navigation bar.
    QColor navBar;
    QColor navSelected;
    QColor navUnselected;
    QColor divider;
    // Colours of the controls drawn in the style of the other desktop
    // platform (segmented pickers, switches).
    QColor cupertinoPrimary;

    static constexpr int cardRadius = 20;
    static constexpr int inputRadius = 12;
    static constexpr int buttonRadius = 14;
    static constexpr int appBarTitleSize = 28;
};

namespace AppTheme {

// The two themes of the root view.
AppThemeData _buildLightTheme();
AppThemeData _buildDarkTheme();
// The theme of the current appearance (brightness of the current scope).
AppThemeData current();
AppThemeData forBrightness(bool isDark);

// A colour between two themes, for the 200 ms change of brightness.
AppThemeData lerp(const AppThemeData& a, const AppThemeData& b, double t);

QPalette palette(const AppThemeData& theme, const AppSkinPalette& skin);
QString styleSheet(const AppThemeData& theme, const AppSkinPalette& skin);
// Applies palette, style sheet and font to the application.
void apply(QApplication& app, const AppThemeData& theme, const AppSkinPalette& skin);
// Compatibility form: the theme of `isDark`.
void apply(QApplication& app, bool isDark, const AppSkinPalette& skin);

// "#AARRGGBB" is not what style sheets read; this gives "rgba(r, g, b, a)".
QString css(const QColor& color);

// WCAG contrast ratio of two colours (1 to 21); alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b);
// The least a control's text may contrast with what it is drawn on
// (WCAG AA for text below the large size).
inline constexpr double kMinTextContrast = 4.5;

// A filled control's colours: white text on `fill` when it reads there,
// else `fill` darkened just enough for white text to read; a light fill
// (accents of the light-on-dark skins) takes dark text instead.
struct ReadableFill {
    QColor fill;
    QColor text;
};
ReadableFill readableFill(const QColor& fill);

// `text` moved toward black (on a light background) or white (on a dark
// one) until it reads on `background`; unchanged when it already does.
// `minRatio` above the bar leaves room for a background that is itself a
// blend (a tint over a card), which painting rounds.
QColor readableText(const QColor& text, const QColor& background, double minRatio = kMinTextContrast);

// The desktop's own font family, which the themes name as their family.
QString fontFamily();
// An installed colour emoji family ("Noto Color Emoji" on Debian), empty
// when there is none. The application font lists it right after its own
// family, so a pictograph in a text ("📍", "🟢") is drawn in colour instead
// of from the first monochrome face fontconfig happens to offer; without it
// the text keeps the system's fallback.
QString colorEmojiFamily();
// The application's families: the desktop's family, then the colour emoji
// family when one is installed.
QStringList fontFamilies();
// `font` with its first family alone. The application's font names the
// colour emoji family after the text family; the first time Qt draws a font
// of several families it readies the font for glyphs its first family lacks,
// sorting every installed face into a list (about 7 million instructions, kept
// for the rest of the process). A font of one family makes that list only when
// one of its glyphs is missing. A fixed text with no pictograph in any
// language is drawn from the same faces either way.
QFont withTextFamilyOnly(QFont font);
// The weight `font`'s family draws a request for `requested` with: its
// nearest style, as the font database matches styles. Texts whose requests
// land on one style share one face instead of each opening its own (a
// family of a regular and a bold style draws 500 as 400 and 600 as 700,
// the same glyphs either way); each face opened costs a match of the
// system's fonts. A bold request that the family would draw by thickening
// a lighter style, and a request halfway between two styles, stay as asked.
QFont::Weight drawnWeight(QFont::Weight requested, const QFont& font = QFont());

// Runs `update` now and again after every change of language, brightness
// or skin while `owner` lives. Shared widgets use it to restyle themselves
// in place.
void follow(QWidget* owner, std::function<void()> update);

// The families of the two bundled font files (Open Sans regular and
// semibold), registered once per process on first use; empty when a file is
// missing or unreadable. The window's text and generated PDFs share them.
QString regularFontFamily();
QString semiboldFontFamily();

}  // namespace AppTheme
