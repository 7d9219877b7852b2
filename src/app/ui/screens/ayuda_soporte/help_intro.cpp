/*
 * Builds the two forms of the help screen's introduction: a large gradient card and a one-line
 * bar. Widgets are created without final texts or colours; each registers steps with the HelpLook
 * passed in, and shows properly only after that object's retranslate and apply have run. The steps
 * hold plain widget pointers, so the widgets must exist whenever the steps are replayed. Neither
 * class hides or shows itself: their buttons only emit hideRequested and showRequested, and the
 * swap is up to whoever connects to them.
 */
#include "screens/ayuda_soporte/help_intro.h"

#include "help/help_content.h"
#include "screens/ayuda_soporte/help_card_style.h"
#include "screens/ayuda_soporte/help_look.h"
#include "theme/app_theme.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Tone = HelpLook::Tone;

// Passed to addIcon as a function rather than a colour, so the value is read afresh each time
// colours are applied.
QColor heroTextOf(const HelpCardColors& c)
{
    return c.heroText;
}

// A role the screen serves, on a translucent pill.
QWidget* heroPill(HelpLook& look, HelpIcon icon, HelpLook::TextSource label)
{
    auto* pill = new AppCard;
    pill->setRadius(14);
    pill->contentLayout()->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(6);
    // A tint of 0 leaves the glyph without a backdrop, since the pill already provides one.
    row->addWidget(look.addIcon(helpcard::iconFor(icon), 16, heroTextOf, 0));
    row->addWidget(look.addLabel(std::move(label), Tone::heroText, 12, 600, false));
    pill->contentLayout()->addLayout(row);
    look.onStyle([pill](const HelpCardColors& c) {
        // Fill and border are both thinned from the hero text colour, so they follow it when a
        // skin turns that text dark on a light gradient.
        pill->setFill(helpcard::withAlpha(c.heroText, 0.14));
        pill->setBorder(helpcard::withAlpha(c.heroText, 0.22));
    });
    return pill;
}

}  // namespace

HelpHeroCard::HelpHeroCard(HelpLook& look, QWidget* parent) : AppCard(parent)
{
    // The text steps below keep referring to this object and run after the constructor has
    // returned, so it must outlive them.
    const auto& t = helpScreenTexts();
    setObjectName(QStringLiteral("heroCard"));
    setRadius(24);
    auto* col = contentLayout();
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    look.onStyle([this](const HelpCardColors& c) {
        setGradient(c.heroStart, c.heroEnd);
        // Only the monochrome skin gets a visible border colour here; the other skins pass an
        // invalid QColor.
        setBorder(c.skin == AppSkin::monochrome ? c.palette.border : QColor());
    });

    auto* badge = new AppCard;
    badge->setRadius(13);
    badge->contentLayout()->setContentsMargins(8, 5, 12, 5);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(6);
    badgeRow->addWidget(look.addIcon(AppIcon::question, 16, heroTextOf, 0));
    badgeRow->addWidget(look.addLabel([&t](const QString& l) { return t.introBadge.resolve(l); }, Tone::heroText, 12, 600, false));
    badge->contentLayout()->addLayout(badgeRow);
    look.onStyle([badge](const HelpCardColors& c) { badge->setFill(helpcard::withAlpha(c.heroText, 0.16)); });
    auto* badgeLine = new QHBoxLayout;
    badgeLine->addWidget(badge);
    // The stretch takes the spare width, which keeps the badge as narrow as its content and at the
    // leading edge.
    badgeLine->addStretch();
    col->addLayout(badgeLine);

    col->addWidget(look.addLabel([&t](const QString& l) { return t.introHeadline.resolve(l); }, Tone::heroText, 22, 700));
    col->addWidget(look.addLabel([&t](const QString& l) { return t.introParagraph.resolve(l); }, Tone::heroTextSoft, 14));

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // The pill labels come from the two roles' own contents, looked up again on each change of
    // language, so they match the labels on the role pages.
    pills->addWidget(heroPill(look, HelpIcon::person, [](const QString& l) { return workerHelpContent().label.resolve(l); }));
    pills->addWidget(heroPill(look, HelpIcon::adminShield, [](const QString& l) { return adminHelpContent().label.resolve(l); }));
    pills->addStretch();
    col->addLayout(pills);

    auto* hide = new QPushButton;
    hide->setObjectName(QStringLiteral("hideIntroButton"));
    hide->setCursor(Qt::PointingHandCursor);
    hide->setFlat(true);
    look.onText([hide, &t](const QString& lang) { hide->setText(t.hideIntro.resolveExactly(lang)); });
    look.onStyle([hide](const HelpCardColors& c) {
        // The glyph and the style sheet both have the colour baked in, so both are rebuilt
        // whenever colours are applied.
        hide->setIcon(AppIcons::icon(AppIcon::chevronUp, 16, c.heroText));
        hide->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13px; font-weight: 600; border: none; "
                                           "background: transparent; padding: 4px 2px; }"
                                           "QPushButton:hover { text-decoration: underline; }")
                                .arg(AppTheme::css(c.heroText)));
    });
    // Connecting signal to signal forwards the click and leaves the card's state alone.
    connect(hide, &QPushButton::clicked, this, &HelpHeroCard::hideRequested);
    auto* hideRow = new QHBoxLayout;
    hideRow->addStretch();
    hideRow->addWidget(hide);
    col->addLayout(hideRow);
}

// Sits on the ordinary surface colour instead of the gradient, which is why its labels use the
// title and muted tones and not the hero ones.
HelpCollapsedBar::HelpCollapsedBar(HelpLook& look, QWidget* parent) : AppCard(parent)
{
    setRadius(18);
    look.onStyle([this](const HelpCardColors& c) {
        setFill(c.palette.surface);
        setBorder(c.palette.border);
    });
    setObjectName(QStringLiteral("collapsedHeroBar"));
    contentLayout()->setContentsMargins(14, 10, 10, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Without a tint argument the icon gets addIcon's default backdrop of 0.14, unlike the bare
    // icons on the hero card.
    row->addWidget(look.addIcon(AppIcon::question, 34, [](const HelpCardColors& c) { return c.accent; }));
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    const auto& t = helpScreenTexts();
    col->addWidget(
        look.addLabel([&t](const QString& l) { return t.collapsedTitle.resolveExactly(l); }, Tone::title, 14, 700));
    col->addWidget(look.addLabel([&t](const QString& l) { return t.showIntro.resolveExactly(l); }, Tone::muted, 12));
    // The text column takes all spare width and so pushes the button to the far edge.
    row->addLayout(col, 1);
    // Created with an empty label; the text step below gives it one in the current language.
    auto* show = new AppIconButton(AppIcon::chevronDown, QString());
    show->setSizes(36, 20);
    show->setObjectName(QStringLiteral("showIntroButton"));
    look.onText([show, &t](const QString& l) { show->setLabel(t.show.resolveExactly(l)); });
    look.onStyle([show](const HelpCardColors& c) { show->setColor(c.title); });
    connect(show, &QAbstractButton::clicked, this, &HelpCollapsedBar::showRequested);
    row->addWidget(show);
    contentLayout()->addLayout(row);
}
