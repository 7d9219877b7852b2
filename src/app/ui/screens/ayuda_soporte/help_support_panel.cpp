/*
 * Builds the support panel: a heading, a checklist and two action cards, one with the download
 * button and one with the contact button. The buttons are kept in download_ and contact_, and
 * their clicks are not connected in the constructor. Texts and colours arrive through steps
 * registered with the HelpLook, so the panel has to exist for as long as those steps are replayed.
 */
#include "screens/ayuda_soporte/help_support_panel.h"

#include "appearance/app_skin_palette.h"
#include "help/help_content.h"
#include "screens/ayuda_soporte/help_card_style.h"
#include "screens/ayuda_soporte/help_look.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using Tone = HelpLook::Tone;

QColor supportAccentOf(const HelpCardColors& c)
{
    return c.accent;
}

// Gives both buttons the same height, corners and font, so they look like a pair and differ only
// in style and glyph.
BrandButton* actionButton(BrandButton::Style style, AppIcon icon)
{
    auto* b = new BrandButton(style);
    b->setIconGlyph(icon);
    b->setFixedButtonHeight(44);
    b->setCornerRadius(14);
    // The width follows the button's text while the height stays fixed, so the layout must be told
    // when the text changes.
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont f = b->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    b->setFont(f);
    return b;
}

// An action on a muted card: its glyph, title and line, and its button.
QWidget* actionCard(HelpLook& look, AppIcon icon, const HelpLocalizedText& title, const HelpLocalizedText& body,
                    QWidget* control)
{
    // The control passed in becomes a child of this card through the layout, so the caller keeps a
    // pointer to it but not ownership.
    auto* card = new AppCard;
    card->setRadius(16);
    card->contentLayout()->setContentsMargins(14, 14, 14, 14);
    look.onStyle([card](const HelpCardColors& c) {
        card->setFill(c.palette.surfaceMuted);
        card->setBorder(c.palette.border);
    });
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(look.addIcon(icon, 38, supportAccentOf), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(look.addLabel([&title](const QString& l) { return title.resolve(l); }, Tone::title, 14, 700));
    col->addWidget(look.addLabel([&body](const QString& l) { return body.resolve(l); }, Tone::muted, 12));
    // The texts take the spare width and wrap, and the button keeps its preferred width beside
    // them.
    row->addLayout(col, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    return card;
}

}  // namespace

HelpSupportPanel::HelpSupportPanel(HelpLook& look, bool downloading, QWidget* parent) : AppCard(parent)
{
    const auto& t = helpScreenTexts();
    setRadius(20);
    look.onStyle([this](const HelpCardColors& c) {
        setFill(c.palette.surface);
        setBorder(c.palette.border);
    });
    setObjectName(QStringLiteral("supportPanelCard"));
    auto* col = contentLayout();
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(look.addIcon(AppIcon::question, 36, supportAccentOf));
    head->addWidget(look.addLabel([&t](const QString& l) { return t.supportTitle.resolve(l); }, Tone::title, 16, 700), 1);
    col->addLayout(head);
    col->addWidget(look.addLabel([&t](const QString& l) { return t.supportBody.resolve(l); }, Tone::muted, 13));
    for (const auto& line : t.supportChecklist) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The tick uses a constant colour and ignores the one handed in, so it stays the same
        // under each skin.
        row->addWidget(look.addIcon(AppIcon::checkCircle, 16, [](const HelpCardColors&) { return BrandColors::success; }, 0),
                       0, Qt::AlignTop);
        row->addWidget(look.addLabel([&line](const QString& l) { return line.resolve(l); }, Tone::title, 13), 1);
        col->addLayout(row);
    }

    download_ = actionButton(BrandButton::Style::gradient, AppIcon::download);
    download_->setObjectName(QStringLiteral("downloadManualButton"));
    // White is set once and not per skin; for monochrome, colorsFor keeps the download gradient
    // dark in light mode too, starting at 0xFF101010.
    download_->setForeground(Qt::white);
    // Lets a panel that is built while a download is under way start out busy.
    download_->setBusy(downloading);
    // Copies the button pointer into the step instead of capturing the panel.
    look.onText([download = download_](const QString& l) {
        download->setText(AppTexts::descargarManualPDF(l));
        // Reads the text back, so it must come after setText or the name would stay in the
        // previous language.
        download->setAccessibleName(download->text());
        // Labels differ in length between languages; this makes the layout ask for the button's
        // size again.
        download->updateGeometry();
    });
    look.onStyle([download = download_](const HelpCardColors& c) {
        download->setGradient({c.downloadStart, c.downloadEnd});
        // Only dark monochrome needs an outline to set its near-black gradient off from the card.
        // Elsewhere it is transparent but keeps the width of 1.
        download->setOutline(c.skin == AppSkin::monochrome && c.isDark ? c.palette.border : QColor(Qt::transparent), 1);
    });
    col->addSpacing(4);
    col->addWidget(actionCard(look, AppIcon::documentArrow, t.downloadTitle, t.downloadBody, download_));

    contact_ = actionButton(BrandButton::Style::outlined, AppIcon::envelope);
    contact_->setObjectName(QStringLiteral("contactSupportButton"));
    look.onText([contact = contact_](const QString& l) {
        contact->setText(AppTexts::contactarSoporte(l));
        contact->setAccessibleName(contact->text());
        contact->updateGeometry();
    });
    look.onStyle([contact = contact_](const HelpCardColors& c) {
        contact->setForeground(c.accent);
        // The outline is the text's accent at 45 percent, so both change together with the skin.
        contact->setOutline(helpcard::withAlpha(c.accent, 0.45), 1);
    });
    col->addWidget(actionCard(look, AppIcon::envelope, t.contactTitle, t.contactBody, contact_));
}
