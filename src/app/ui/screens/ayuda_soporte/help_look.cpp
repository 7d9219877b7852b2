/*
 * Derives the help screen's colours from brightness, skin and palette, and keeps two lists of
 * steps that put texts and colours onto widgets. The add functions create a widget and append its
 * steps; retranslate and apply then run a whole list in the order of registration. Registering
 * runs nothing, so both must be called after the widgets are built, and again after later
 * additions.
 */
#include "screens/ayuda_soporte/help_look.h"

#include "screens/ayuda_soporte/help_card_style.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"

#include <QLabel>

// Fills in defaults from the palette first and then lets the skin override them, so the order
// matters. Light titanium, for example, keeps the palette's gradient but swaps the white hero text
// for 0xFF1F2A33.
HelpCardColors HelpLook::colorsFor(bool dark, AppSkin skin, const AppSkinPalette& palette)
{
    HelpCardColors c;
    c.isDark = dark;
    c.skin = skin;
    c.palette = palette;
    c.title = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    c.muted = c.isDark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    c.accent = c.skin == AppSkin::monochrome ? c.palette.textPrimary : c.palette.accentStrong;

    c.heroStart = c.palette.gradientStart;
    c.heroEnd = c.palette.gradientEnd;
    c.heroText = Qt::white;
    c.downloadStart = c.palette.gradientStart;
    c.downloadEnd = c.palette.gradientEnd;
    c.track = c.palette.surface;
    c.thumb = c.palette.accentStrong;
    c.onThumb = Qt::white;
    // Monochrome replaces each of the eight hero, download and switch colours set above; titanium
    // replaces only the hero text and the three switch colours.
    if (c.skin == AppSkin::monochrome) {
        c.heroStart = c.isDark ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFFF7F7F7);
        c.heroEnd = c.isDark ? QColor::fromRgba(0xFF1B1B1B) : QColor(Qt::white);
        c.heroText = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF111111);
        c.downloadStart = c.isDark ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFF101010);
        c.downloadEnd = c.isDark ? QColor::fromRgba(0xFF1E1E1E) : QColor::fromRgba(0xFF1B1B1B);
        c.track = c.isDark ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFFF4F4F5);
        c.thumb = c.isDark ? QColor::fromRgba(0xFFD4D4D8) : QColor::fromRgba(0xFF111111);
        c.onThumb = c.isDark ? QColor(Qt::black) : QColor(Qt::white);
    } else if (c.skin == AppSkin::titanium) {
        c.heroText = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF1F2A33);
        c.track = c.isDark ? QColor::fromRgba(0xFF1E252B) : QColor::fromRgba(0xFFF3F4F6);
        c.thumb = c.isDark ? QColor(Qt::white) : QColor::fromRgba(0xFF5B6670);
        c.onThumb = c.isDark ? QColor(Qt::black) : QColor(Qt::white);
    }
    return c;
}

void HelpLook::retranslate(const QString& lang) const
{
    for (const auto& apply : texts_)
        apply(lang);
}

void HelpLook::apply(const HelpCardColors& colors)
{
    // Stored before the replay because label steps ignore their argument and read colors_ through
    // toneColor.
    colors_ = colors;
    for (const auto& step : styles_)
        step(colors_);
}

QColor HelpLook::toneColor(Tone tone) const
{
    switch (tone) {
    case Tone::title: return colors_.title;
    case Tone::muted: return colors_.muted;
    case Tone::accent: return colors_.accent;
    case Tone::heroText: return colors_.heroText;
    case Tone::heroTextSoft: return helpcard::withAlpha(colors_.heroText, 0.88);
    }
    // Reached only by a value outside the enum, as each tone returns above.
    return colors_.title;
}

QLabel* HelpLook::addLabel(TextSource text, Tone tone, int px, int weight, bool wrap)
{
    QLabel* label = helpcard::plainLabel(px, weight, wrap);
    texts_ << [label, text = std::move(text)](const QString& lang) { label->setText(text(lang)); };
    // Captures this as well as the label, so the HelpLook must stay at the same address for as
    // long as its steps can run. Size and weight are captured too, because styleLabel sets the
    // font each time.
    styles_ << [this, label, tone, px, weight](const HelpCardColors&) { helpcard::styleLabel(label, toneColor(tone), px, weight); };
    return label;
}

AppIconView* HelpLook::addIcon(AppIcon icon, int size, std::function<QColor(const HelpCardColors&)> color, qreal tint)
{
    // Returned without a parent, like the label and card from the other add functions; the
    // caller's layout has to adopt it.
    auto* view = new AppIconView(icon, size, QColor());
    styles_ << [view, color = std::move(color), tint](const HelpCardColors& c) {
        const QColor fg = color(c);
        view->setColor(fg);
        view->setBackdrop(tint > 0 ? helpcard::withAlpha(fg, tint) : QColor());
    };
    return view;
}

AppCard* HelpLook::addCard(qreal radius)
{
    auto* card = new AppCard;
    card->setRadius(radius);
    styles_ << [card](const HelpCardColors& c) {
        card->setFill(c.palette.surface);
        card->setBorder(c.palette.border);
    };
    return card;
}
