/*
 * Builds the colours, fonts and style sheet that Qt's standard controls take in light or dark. A
 * brightness picks one table of colours; palette() and styleSheet() turn it, together with the
 * skin's colours, into what Qt reads, and apply() sets both on the application before it works out
 * the font families. The contrast helpers choose fills and texts that read on each other. Font
 * lookups keep their results in static locals, so they cost little when repeated. follow() lets a
 * widget restyle itself at each change of appearance.
 */
#include "theme/app_theme.h"

#include "providers/appearance_scope.h"
#include "theme/font_tables.h"
#include "widgets/focus_ring.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace AppTheme {

namespace {

// Replaces the alpha rather than multiplying it, so a colour that is already translucent ends at
// exactly `alpha`. The argument is a copy, and the caller's colour stays as it was.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

}  // namespace

// Every colour field is set here and in the dark table; one left out would stay an invalid QColor.
// fromRgba reads 0xAARRGGBB, so the leading FF makes a colour opaque.
AppThemeData _buildLightTheme()
{
    AppThemeData t;
    t.dark = false;
    t.primary = QColor::fromRgba(0xFF6D39D9);
    t.onPrimary = Qt::white;
    t.secondary = QColor::fromRgba(0xFF22C55E);
    t.onSecondary = Qt::white;
    t.error = QColor::fromRgba(0xFFEF4444);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = QColor::fromRgba(0xFF1C1C1E);
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.pageBackground = QColor::fromRgba(0xFFF5F5F7);
    t.appBarIcon = QColor::fromRgba(0xFF6D39D9);
    t.appBarTitle = QColor::fromRgba(0xFF1C1C1E);
    t.card = Qt::white;
    t.inputFill = QColor::fromRgba(0xFFF5F5F7);
    t.inputLabel = QColor::fromRgba(0xFF6B7280);
    // Fifteen percent of 255 is about 38, the alpha that css() later writes into the style sheet
    // for this border.
    t.inputBorder = withAlpha(QColor::fromRgba(0xFF9E9E9E), 0.15);
    t.inputFocusedBorder = QColor::fromRgba(0xFF6D39D9);
    t.navBar = Qt::white;
    t.navSelected = QColor::fromRgba(0xFF6D39D9);
    t.navUnselected = QColor::fromRgba(0xFF8E8E93);
    // The toolkit's default divider: the on-surface colour at 12 %.
    t.divider = withAlpha(QColor::fromRgba(0xFF1C1C1E), 0.12);
    t.cupertinoPrimary = QColor::fromRgba(0xFF007AFF);
    return t;
}

AppThemeData _buildDarkTheme()
{
    AppThemeData t;
    t.dark = true;
    t.primary = QColor::fromRgba(0xFF0A84FF);
    t.onPrimary = Qt::white;
    t.secondary = QColor::fromRgba(0xFF30D158);
    t.onSecondary = Qt::white;
    t.error = QColor::fromRgba(0xFFFF453A);
    // Black, unlike in the light table: on this brighter red it contrasts about 6.2 to 1, where
    // white would reach only about 3.4.
    t.onError = Qt::black;
    t.surface = QColor::fromRgba(0xFF1C1C1E);
    t.onSurface = Qt::white;
    t.background = QColor::fromRgba(0xFF121212);
    t.onBackground = Qt::white;
    t.pageBackground = QColor::fromRgba(0xFF0D0D0F);
    t.appBarIcon = QColor::fromRgba(0xFF0A84FF);
    t.appBarTitle = Qt::white;
    t.card = QColor::fromRgba(0xFF1C1C1E);
    t.inputFill = QColor::fromRgba(0xFF2C2C2E);
    t.inputLabel = QColor::fromRgba(0xFF8E8E93);
    t.inputBorder = withAlpha(Qt::white, 0.08);
    t.inputFocusedBorder = QColor::fromRgba(0xFF0A84FF);
    t.navBar = QColor::fromRgba(0xFF1C1C1E);
    t.navSelected = QColor::fromRgba(0xFF0A84FF);
    t.navUnselected = QColor::fromRgba(0xFF8E8E93);
    t.divider = QColor::fromRgba(0xFF2C2C2E);
    t.cupertinoPrimary = QColor::fromRgba(0xFF0A84FF);
    return t;
}

AppThemeData forBrightness(bool isDark)
{
    return isDark ? _buildDarkTheme() : _buildLightTheme();
}

// Built anew at each call from the brightness of that moment. A caller that keeps the result must
// ask again after a change, for instance from follow().
AppThemeData current()
{
    return forBrightness(AppearanceScope::current().isDark());
}

AppThemeData lerp(const AppThemeData& a, const AppThemeData& b, double t)
{
    // Starting from a whole copy settles `dark`, which cannot be blended: it flips at the
    // midpoint, with t = 0.5 already taking b's value. Each colour is then overwritten with its
    // blend, so a colour field added to the struct needs a line below or it will jump halfway
    // through the transition.
    AppThemeData r = t < 0.5 ? a : b;
    auto mix = [t](const QColor& x, const QColor& y) { return AppSkinTheme::lerp(x, y, t); };
    r.primary = mix(a.primary, b.primary);
    r.onPrimary = mix(a.onPrimary, b.onPrimary);
    r.secondary = mix(a.secondary, b.secondary);
    r.onSecondary = mix(a.onSecondary, b.onSecondary);
    r.error = mix(a.error, b.error);
    r.onError = mix(a.onError, b.onError);
    r.surface = mix(a.surface, b.surface);
    r.onSurface = mix(a.onSurface, b.onSurface);
    r.background = mix(a.background, b.background);
    r.onBackground = mix(a.onBackground, b.onBackground);
    r.pageBackground = mix(a.pageBackground, b.pageBackground);
    r.appBarIcon = mix(a.appBarIcon, b.appBarIcon);
    r.appBarTitle = mix(a.appBarTitle, b.appBarTitle);
    r.card = mix(a.card, b.card);
    r.inputFill = mix(a.inputFill, b.inputFill);
    r.inputLabel = mix(a.inputLabel, b.inputLabel);
    r.inputBorder = mix(a.inputBorder, b.inputBorder);
    r.inputFocusedBorder = mix(a.inputFocusedBorder, b.inputFocusedBorder);
    r.navBar = mix(a.navBar, b.navBar);
    r.navSelected = mix(a.navSelected, b.navSelected);
    r.navUnselected = mix(a.navUnselected, b.navUnselected);
    r.divider = mix(a.divider, b.divider);
    r.cupertinoPrimary = mix(a.cupertinoPrimary, b.cupertinoPrimary);
    return r;
}

// Alpha is written as a whole number from 0 to 255, not as a fraction. The light primary at 0.18,
// for example, becomes "rgba(109, 57, 217, 46)".
QString css(const QColor& color)
{
    // Filled in one pass: the application's sheet takes a score of colours
    // at every start and change of theme.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
             QString::number(color.alpha()));
}

namespace {

// WCAG relative luminance: each sRGB channel is made linear, then weighted by how bright the eye
// finds it. The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
double relativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `c` blended toward `target` by `t` (0..1), opaque.
QColor towards(const QColor& c, const QColor& target, double t)
{
    return QColor::fromRgbF(float(c.redF() + (target.redF() - c.redF()) * t),
                            float(c.greenF() + (target.greenF() - c.greenF()) * t),
                            float(c.blueF() + (target.blueF() - c.blueF()) * t));
}

}  // namespace

// The lighter colour is always the numerator, so the order of the arguments does not matter. The
// 0.05 keeps black from dividing by zero and sets the upper limit: white on black is 1.05 / 0.05 =
// 21.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Tries three answers in turn: the fill as it is, dark text on it, or a deeper fill. The light
// primary contrasts about 6.5 with white and comes back unchanged. The dark primary reaches only
// about 3.7 and has a luminance near 0.24, so it is deepened and passes at step 3, 12 % toward
// black, with about 4.6.
ReadableFill readableFill(const QColor& fill)
{
    // Contrast is measured as if the fill were opaque, because what lies behind a translucent one
    // is not known here. The returned fill keeps its own alpha.
    const QColor opaque(fill.red(), fill.green(), fill.blue());
    const QColor white(Qt::white);
    if (contrastRatio(opaque, white) >= kMinTextContrast)
        return {fill, white};
    // Light fills (near-white accents) read with dark text.
    if (relativeLuminance(opaque) > 0.4)
        return {fill, QColor::fromRgba(0xFF111418)};
    // A mid tone (red, amber, green): the same hue a little deeper.
    for (int step = 1; step <= 20; ++step) {
        // Each step starts again from the original colour, so the steps do not compound: step 20
        // is 80 % of the way to black.
        QColor deeper = towards(opaque, Qt::black, step * 0.04);
        if (contrastRatio(deeper, white) >= kMinTextContrast) {
            // towards() returns an opaque colour, so the caller's alpha has to be put back.
            deeper.setAlpha(fill.alpha());
            return {deeper, white};
        }
    }
    return {QColor(Qt::black), white};
}

// Picks the family's upright weight nearest to the request. With styles 400 and 700, a request for
// 500 is 10 and 20 steps away and gives 400, while 600 gives 700. With 400 and 600, a request for
// 500 is a tie and stays 500. With 400 alone, a request for 700 stays 700, so that Qt can still
// thicken the face.
QFont::Weight drawnWeight(QFont::Weight requested, const QFont& font)
{
    const QString family = font.families().value(0, font.family());
    // The styles of the family asked for last: a screen asks for the same
    // family again and again.
    static QString known;
    // Holds the upright weights of the family in `known` only; asking for another family replaces
    // both. These statics have no lock, so calls must come from one thread.
    static QList<int> weights;
    if (family != known) {
        known = family;
        weights.clear();
        for (const QString& style : QFontDatabase::styles(family))
            if (!QFontDatabase::italic(family, style))
                weights.append(QFontDatabase::weight(family, style));
    }
    // The database's distance, in steps of ten.
    int best = -1;
    int bestDistance = 0;
    bool tie = false;
    for (const int w : std::as_const(weights)) {
        // Whole-number division drops differences under ten: 400 and 405 are equally far from 500
        // at distances 10 and 9 only when the quotient agrees, so compare steps, not raw weights.
        const int distance = std::abs(w - int(requested)) / 10;
        if (best < 0 || distance < bestDistance) {
            best = w;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance && w != best) {
            // Two styles of the same weight, such as a normal and a condensed one, are no tie,
            // since either gives the same answer. A closer weight found later clears the mark.
            tie = true;
        }
    }
    // `best` is still -1 when the family has no upright style, which also covers a family the
    // database does not know. The request then goes back untouched.
    if (best <= 0 || tie || (requested >= QFont::Bold && best < QFont::Bold))
        return requested;
    return QFont::Weight(best);
}

// Moves the text in steps of 4 % and stops at the first that reads, so it keeps as much of its hue
// as it can. The grey 0xFF8E8E93 on white starts near 3.3 and passes 4.5 at step 5, 20 % toward
// black. The result is opaque, whatever alpha `text` had.
QColor readableText(const QColor& text, const QColor& background, double minRatio)
{
    const QColor opaque(text.red(), text.green(), text.blue());
    if (contrastRatio(opaque, background) >= minRatio)
        return opaque;
    // Black and white contrast equally with a background of luminance about 0.179, so this
    // threshold picks the one with more room to reach the ratio.
    const QColor target = relativeLuminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 25; ++step) {
        const QColor moved = towards(opaque, target, step * 0.04);
        if (contrastRatio(moved, background) >= minRatio)
            return moved;
    }
    // Step 25 is already the full target. When even that misses `minRatio`, this is the strongest
    // contrast available, and the caller gets it without any sign that the ratio was not met.
    return target;
}

namespace {

// Family names as the font database reports them after loading, which are what a QFont must ask
// for; the file names would not do.
struct BundledFonts {
    QString regular;
    QString semibold;
};

const BundledFonts& bundledFonts()
{
    // The static's initialiser runs at the first call only, so each file is registered once. A
    // failed load is remembered too, as an empty name, and is not tried again.
    static const BundledFonts fonts = [] {
        const auto load = [](const char* path) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            // addApplicationFont gives -1 when it cannot load the file, and that id must not be
            // used to look up families.
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            return families.isEmpty() ? QString() : families.first();
        };
        return BundledFonts{load(":/fonts/OpenSans-Regular.ttf"), load(":/fonts/OpenSans-Semibold.ttf")};
    }();
    return fonts;
}

}  // namespace

QString regularFontFamily()
{
    return bundledFonts().regular;
}

QString semiboldFontFamily()
{
    return bundledFonts().semibold;
}

QString fontFamily()
{
    // The desktop's general font as the platform theme reports it (the
    // GNOME or KDE setting, else fontconfig's sans-serif match): what the
    // themes call the system font. It covers Arabic, Cyrillic and CJK
    // through fontconfig's fallbacks, which a bundled Latin face would not.
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// The list is in order of preference, and the first installed name wins whatever its letter case.
// The answer, even an empty one, is kept for the process, so a font installed later is not noticed
// until the next start.
QString colorEmojiFamily()
{
    static const QString family = [] {
        const QStringList installed = font_tables::families();
        for (const char* name : {"Noto Color Emoji", "Twemoji", "JoyPixels", "Apple Color Emoji", "Segoe UI Emoji"})
            if (installed.contains(QLatin1String(name), Qt::CaseInsensitive))
                return QString::fromLatin1(name);
        return QString();
    }();
    return family;
}

// The order matters: Qt takes each letter from the first family that has it, so the text family
// must come before the emoji one. The list is empty when neither is found, and apply() then leaves
// the application's font alone.
QStringList fontFamilies()
{
    QStringList families;
    QString family = fontFamily();
    // A generic name ("Sans Serif") is no family of the database: in a list
    // Qt would skip it and take the emoji face for every letter. The face
    // fontconfig gives for it stands first instead, found while the font
    // tables were read.
    if (!family.isEmpty()) {
        const QString installed = font_tables::installedFamily(family);
        // When the tables know no installed family for the name, QFontInfo tells which family Qt
        // would really use for it.
        family = !installed.isEmpty() ? installed : QFontInfo(QFont(family)).family();
    }
    if (!family.isEmpty())
        families << family;
    // The second test keeps the emoji family from being listed twice when it is also the text
    // family.
    if (const QString emoji = colorEmojiFamily(); !emoji.isEmpty() && !families.contains(emoji))
        families << emoji;
    return families;
}

// Works on a copy, so the caller's font keeps its full list. A font with one family or none comes
// back unchanged.
QFont withTextFamilyOnly(QFont font)
{
    const QStringList families = font.families();
    if (families.size() > 1)
        font.setFamilies({families.first()});
    return font;
}

QPalette palette(const AppThemeData& theme, const AppSkinPalette& skin)
{
    QPalette p;
    const QColor text = theme.onSurface;
    const QColor muted = theme.navUnselected;
    // All three groups get the same colours first, so a disabled control differs only in the roles
    // overwritten after the loop.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, theme.pageBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, theme.surface);
        p.setColor(group, QPalette::AlternateBase, theme.inputFill);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, theme.surface);
        p.setColor(group, QPalette::ButtonText, theme.primary);
        p.setColor(group, QPalette::BrightText, theme.onPrimary);
        p.setColor(group, QPalette::Highlight, theme.primary);
        p.setColor(group, QPalette::HighlightedText, theme.onPrimary);
        p.setColor(group, QPalette::ToolTipBase, skin.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, skin.inverseText);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Link, theme.primary);
        // lighter(110) raises the brightness by a tenth; the light theme's white surface has no
        // room to rise and stays white.
        p.setColor(group, QPalette::Light, theme.surface.lighter(110));
        p.setColor(group, QPalette::Midlight, theme.divider);
        p.setColor(group, QPalette::Mid, theme.divider);
        p.setColor(group, QPalette::Dark, theme.navUnselected);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    }
    // This has to follow the loop, which would otherwise write the full-strength text colour back
    // over the dimmed one. Placeholder and highlighted text are not dimmed.
    const QColor disabledText = withAlpha(text, 0.38);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

// Joins separate blocks of rules, each with its own numbering from %1. The numbers follow the
// order of the arg() list, so inserting a colour in the middle shifts all those after it.
QString styleSheet(const AppThemeData& theme, const AppSkinPalette& skin)
{
    QString s;
    // In this block %1 to %6 are the field's fill, border, text, focused border, the list's
    // surface and its selection tint. %7 to %9 belong to the check box: outline, checked fill and
    // disabled outline. %1 and %3 are used again further down.
    s += QStringLiteral(
             "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QComboBox {"
             " background: %1; border: 1px solid %2; border-radius: 12px; padding: 14px 16px; color: %3; }"
             "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
             " QDateEdit:focus, QTimeEdit:focus, QComboBox:focus { border: 1.5px solid %4; }"
             "QComboBox QAbstractItemView { background: %5; color: %3; selection-background-color: %6; }"
             // The open mark without the style's square button frame.
             "QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 36px;"
             " border: none; background: transparent; }"
             "QComboBox::down-arrow { image: url(:/images/chevron_down.svg); width: 14px; height: 14px; }"
             // A styled number box loses the style's step buttons: they are
             // drawn here, so hours and minutes can still be stepped by pointer.
             "QSpinBox, QDoubleSpinBox, QTimeEdit, QDateEdit { padding-right: 34px; }"
             "QSpinBox::up-button, QDoubleSpinBox::up-button, QTimeEdit::up-button, QDateEdit::up-button {"
             " subcontrol-origin: border; subcontrol-position: top right; width: 30px; border: none;"
             " background: transparent; }"
             "QSpinBox::down-button, QDoubleSpinBox::down-button, QTimeEdit::down-button, QDateEdit::down-button {"
             " subcontrol-origin: border; subcontrol-position: bottom right; width: 30px; border: none;"
             " background: transparent; }"
             "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QTimeEdit::up-arrow, QDateEdit::up-arrow {"
             " image: url(:/images/chevron_up.svg); width: 14px; height: 14px; }"
             "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QTimeEdit::down-arrow, QDateEdit::down-arrow {"
             " image: url(:/images/chevron_down.svg); width: 14px; height: 14px; }"
             // Check boxes drawn here in both brightnesses: the style's own box
             // took colours that vanish on the page.
             "QCheckBox { spacing: 8px; }"
             "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 5px; border: 1.5px solid %7;"
             " background: %1; }"
             "QCheckBox::indicator:checked { background: %8; border-color: %8; image: url(:/images/check_mark.svg); }"
             "QCheckBox::indicator:disabled { border-color: %9; }")
             .arg(css(theme.inputFill), css(theme.inputBorder), css(theme.onSurface), css(theme.inputFocusedBorder),
                  css(theme.surface), css(withAlpha(theme.primary, 0.18)), css(theme.navUnselected), css(theme.primary),
                  css(withAlpha(theme.navUnselected, 0.4)));
    // The raised button's text must read on its fill in both brightnesses.
    const ReadableFill raised = readableFill(theme.primary);
    // Raised buttons only: a flat button keeps the style's own drawing so a
    // text action ("Más tarde") reads as text, not as a second main button.
    // (Qt matches the property, not the ":!flat" state, and reads it when the
    // button is polished: set it before the button is first shown.)
    s += QStringLiteral(
             "QPushButton[flat=\"false\"] { background: %1; color: %2; border: none; border-radius: 14px;"
             " padding: 14px 24px; font-size: 16px; font-weight: 600; }"
             "QPushButton[flat=\"false\"]:hover { background: %3; }"
             "QPushButton[flat=\"false\"]:disabled { background: %4; color: %5; }"
             "QPushButton[flat=\"false\"][keyboardFocus=\"true\"] { border: 2px solid %6; }"
             "QPushButton[flat=\"true\"][keyboardFocus=\"true\"] { border: 2px solid %1; border-radius: 8px; }")
             .arg(css(raised.fill), css(raised.text), css(raised.fill.lighter(112)),
                  css(withAlpha(theme.onSurface, 0.12)), css(withAlpha(theme.onSurface, 0.38)),
                  css(theme.dark ? Qt::white : theme.onSurface));
    // palette() gives these same two skin colours to its tooltip roles, so a change here belongs
    // there as well.
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 6px 8px; border-radius: 6px; }")
             .arg(css(skin.inverseSurface), css(skin.inverseText));
    // The lines of zero size remove the arrow buttons at the ends of the bar. The minimum of 24 px
    // keeps the handle large enough to grab when the content is very long.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }"
                        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
                        "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }")
             .arg(css(withAlpha(theme.navUnselected, 0.5)));
    // A selected item changes only its background, to a faint tint of the primary, so its text
    // keeps the colour set for the whole menu.
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 6px 0; }"
                        "QMenu::item { padding: 10px 20px; }"
                        "QMenu::item:selected { background: %4; }")
             .arg(css(theme.surface), css(theme.onSurface), css(theme.divider), css(withAlpha(theme.primary, 0.14)));
    return s;
}

void apply(QApplication& app, const AppThemeData& theme, const AppSkinPalette& skin)
{
    // Colours and the style sheet first: they need no font, and at start
    // the font families wait for the font tables still read on their
    // thread, which this work goes on beside.
    app.setPalette(palette(theme, skin));
    app.setStyleSheet(styleSheet(theme, skin));
    const QStringList families = fontFamilies();
    // Setting the application's font makes widgets update theirs, so it is skipped when the
    // families are already right, as after a mere change of brightness.
    if (!families.isEmpty() && app.font().families() != families) {
        // Starting from the current font keeps its size, weight and other traits; only the
        // families are replaced.
        QFont font = app.font();
        font.setFamilies(families);
        app.setFont(font);
    }
}

void apply(QApplication& app, bool isDark, const AppSkinPalette& skin)
{
    apply(app, forBrightness(isDark), skin);
}

// `update` runs once before this returns, so everything it uses must be ready by then. Each call
// adds a connection of its own: following twice for one owner restyles it twice at each change.
void follow(QWidget* owner, std::function<void()> update)
{
    FocusRing::install();
    update();
    // With `owner` as the context object, Qt drops the connection when the widget is destroyed, so
    // `update` may safely capture it. The function is moved into the lambda only after the direct
    // call above has used it.
    QObject::connect(&AppearanceScope::current(), &AppearanceScope::appearanceChanged, owner,
                     [update = std::move(update)] { update(); });
}

}  // namespace AppTheme
