/*
 * Assembles one role's scrolling page from cards, section headers and panels stacked in a single
 * column. Contents are not copied: the registered text steps refer to the HelpRoleContent and to
 * the shared screen texts, and read them again on each change of language. Those objects must
 * therefore outlive the HelpLook's use of the steps, and their lists must not be altered
 * meanwhile. The page shows its texts and colours once the HelpLook has replayed its steps.
 */
#include "screens/ayuda_soporte/help_role_page.h"

#include "help/help_content.h"
#include "screens/ayuda_soporte/expandable_help_card.h"
#include "screens/ayuda_soporte/help_card_style.h"
#include "screens/ayuda_soporte/help_look.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/section_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Tone = HelpLook::Tone;

QColor accentOf(const HelpCardColors& c)
{
    return c.accent;
}

// Gives one string per entry in the same order, so string i lands in step row i of the card.
QStringList resolvedTexts(const QList<HelpLocalizedText>& texts, const QString& lang)
{
    QStringList out;
    for (const auto& t : texts)
        out << t.resolve(lang);
    return out;
}

// A page of cards that scrolls vertically; its column stays at a readable
// width on wide windows.
QScrollArea* scrollingColumn(QWidget* column)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so labels wrap to fit; this is what allows the
    // horizontal scroll bar to be switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector reaches the holder, which is the child of the viewport, so the page's
    // background shows through both.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 12, 16, 24);
    row->addStretch();
    column->setMaximumWidth(helpcard::kColumnMaxWidth);
    // With stretch 100 against 0 the column takes the width until it reaches its maximum, and the
    // side stretches share the rest. In a holder 1000 px wide the margins leave 968, the column
    // takes 760 and each side gets 104.
    row->addWidget(column, 100);
    row->addStretch();
    // The scroll area takes ownership of the holder, and with it of the column in its layout.
    scroll->setWidget(holder);
    return scroll;
}

QWidget* overviewCard(HelpLook& look, const HelpRoleContent& content)
{
    AppCard* overview = look.addCard();
    overview->setObjectName(QStringLiteral("roleOverviewCard"));
    auto* ov = overview->contentLayout();
    ov->setContentsMargins(18, 18, 18, 18);
    ov->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(look.addIcon(helpcard::iconFor(content.icon), 44, accentOf), 0, Qt::AlignTop);
    auto* headCol = new QVBoxLayout;
    headCol->setSpacing(2);
    headCol->addWidget(look.addLabel([&content](const QString& l) { return content.label.resolve(l); }, Tone::accent, 12, 700));
    headCol->addWidget(look.addLabel([&content](const QString& l) { return content.title.resolve(l); }, Tone::title, 17, 700));
    head->addLayout(headCol, 1);
    ov->addLayout(head);
    ov->addWidget(look.addLabel([&content](const QString& l) { return content.intro.resolve(l); }, Tone::muted, 13));
    // The loop variable is a reference into content.highlights, so the step registered below
    // points at the list's own element, not at a local copy.
    for (const auto& h : content.highlights) {
        auto* chip = new AppCard;
        chip->setRadius(12);
        chip->contentLayout()->setContentsMargins(10, 6, 10, 6);
        auto* chipRow = new QHBoxLayout;
        chipRow->setSpacing(8);
        // No backdrop here, because the chip's own tinted fill already sets the glyph off.
        chipRow->addWidget(look.addIcon(AppIcon::checkCircle, 14, accentOf, 0));
        chipRow->addWidget(look.addLabel([&h](const QString& l) { return h.resolve(l); }, Tone::title, 12, 500), 1);
        chip->contentLayout()->addLayout(chipRow);
        look.onStyle([chip](const HelpCardColors& c) { chip->setFill(helpcard::withAlpha(c.accent, 0.10)); });
        ov->addWidget(chip);
    }
    return overview;
}

// Used for both the themes and the languages panel. Title, body and lines are captured by
// reference, so callers must pass long-lived texts and not temporaries.
QWidget* infoPanel(HelpLook& look, AppIcon icon, const HelpLocalizedText& title, const HelpLocalizedText& body,
                   const QList<HelpLocalizedText>& lines)
{
    AppCard* card = look.addCard();
    card->setObjectName(QStringLiteral("infoPanelCard"));
    auto* col = card->contentLayout();
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(look.addIcon(icon, 36, accentOf));
    head->addWidget(look.addLabel([&title](const QString& l) { return title.resolve(l); }, Tone::title, 16, 700), 1);
    col->addLayout(head);
    col->addWidget(look.addLabel([&body](const QString& l) { return body.resolve(l); }, Tone::muted, 13));
    for (const auto& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* dot = new AppCard;
        // Radius 3 on a 6 px square gives a round dot.
        dot->setRadius(3);
        dot->setFixedSize(6, 6);
        look.onStyle([dot](const HelpCardColors& c) { dot->setFill(c.accent); });
        // The dot sits on the middle of the first line of text.
        auto* dotHolder = new QWidget;
        auto* dotLayout = new QVBoxLayout(dotHolder);
        // The 6 px top margin plus half the dot puts its centre 9 px below the top of the row; it
        // has to change along with the 13 px text beside it.
        dotLayout->setContentsMargins(0, 6, 0, 0);
        dotLayout->addWidget(dot);
        row->addWidget(dotHolder, 0, Qt::AlignTop);
        row->addWidget(look.addLabel([&line](const QString& l) { return line.resolve(l); }, Tone::title, 13), 1);
        col->addLayout(row);
    }
    return card;
}

}  // namespace

// Returns a page without a parent, which the caller must place or own. supportPanel is called
// once, during the build, and has to return a widget for the column to adopt.
QScrollArea* buildHelpRolePage(HelpLook& look, const HelpRoleContent& content,
                               const std::function<QWidget*()>& supportPanel)
{
    const auto& t = helpScreenTexts();
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(overviewCard(look, content));

    // The helper itself is used only during the build, but the steps it registers keep references
    // to title and subtitle. Both have to be fields of the lasting texts, as in the two calls
    // below.
    auto section = [&](const HelpLocalizedText& title, const HelpLocalizedText& subtitle, AppIcon icon) {
        auto* header = new SectionHeader;
        header->setContentsMargins(2, 14, 2, 2);
        header->setTitlePixelSize(17);
        header->iconView()->setFixedSize(36, 36);
        look.onText([header, &title, &subtitle](const QString& l) {
            header->setTitle(title.resolve(l));
            header->setSubtitle(subtitle.resolve(l));
        });
        look.onStyle([header, icon](const HelpCardColors& c) {
            header->setIcon(icon, c.accent);
            header->iconView()->setBackdrop(helpcard::withAlpha(c.accent, 0.14));
        });
        col->addWidget(header);
    };

    section(t.guidesTitle, t.guidesSubtitle, AppIcon::grid);
    for (const auto& g : content.guides) {
        // The row count comes from the same list that later fills the rows, so each step has its
        // row and none is left empty.
        auto* card = new ExpandableHelpCard(g.icon, false, g.isWarning, static_cast<int>(g.steps.size()));
        look.onText([card, &g](const QString& l) { card->setTexts(g.title.resolve(l), g.body.resolve(l), resolvedTexts(g.steps, l)); });
        look.onStyle([card](const HelpCardColors& c) { card->setColors(c); });
        col->addWidget(card);
    }
    section(t.faqTitle, t.faqSubtitle, AppIcon::chat);
    for (const auto& f : content.faqs) {
        // The person icon is never shown: with isQuestion set the card uses the question glyph.
        // Questions have no steps, hence the count of 0 and the empty list.
        auto* card = new ExpandableHelpCard(HelpIcon::person, true, false, 0);
        look.onText([card, &f](const QString& l) { card->setTexts(f.question.resolve(l), f.answer.resolve(l), {}); });
        look.onStyle([card](const HelpCardColors& c) { card->setColors(c); });
        col->addWidget(card);
    }
    col->addSpacing(6);
    col->addWidget(infoPanel(look, AppIcon::paintbrush, t.themesTitle, t.themesBody, t.themesLines));
    col->addWidget(infoPanel(look, AppIcon::globe, t.languageTitle, t.languageBody, t.languageLines));
    col->addWidget(supportPanel());
    // Takes up spare height in a tall window, so the cards stay packed at the top.
    col->addStretch();
    return scrollingColumn(column);
}
