#include "screens/ayuda_soporte_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "help/support_contact.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "pdf/help_support_guide_pdf.h"
#include "platform/registry/service_locator.h"
#include "platform/url_opening/url_opener.h"
#include "providers/appearance_scope.h"
#include "screens/ayuda_soporte/help_card_style.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "services/export_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/page_strip.h"
#include "widgets/section_header.h"
#include "widgets/segmented_control.h"
#include "widgets/toast_service.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kColumnMaxWidth = 760;

AyudaSoporteScreen::ManualGenerator& generatorSlot()
{
    static AyudaSoporteScreen::ManualGenerator generator;
    return generator;
}

QStringList resolved(const QList<HelpLocalizedText>& texts, const QString& lang)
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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 12, 16, 24);
    row->addStretch();
    column->setMaximumWidth(kColumnMaxWidth);
    row->addWidget(column, 100);
    row->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

// A screen is open while it exists and, when shown by a navigator, is still
// on its stack; a popped screen lingers until its deferred deletion.
bool stillOpen(const QPointer<AyudaSoporteScreen>& screen)
{
    if (!screen)
        return false;
    Navigator* nav = screen->navigator();
    return !nav || nav->contains(screen);
}

}  // namespace

AyudaSoporteScreen::AyudaSoporteScreen(QWidget* parent)
    : AppScreen(parent)
{
    setObjectName(QStringLiteral("AyudaSoporteScreen"));
    setAttribute(Qt::WA_StyledBackground);
    colors_ = cardColors();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    appBar_ = new AppBar;
    appBar_->setBackVisible(true);
    appBar_->addActionWidget(new LanguageSelectorWidget);
    texts_ << [this](const QString& lang) { appBar_->setTitle(AppTexts::ayudaSoporte(lang)); };
    root->addWidget(appBar_);

    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(16, 4, 16, 8);
    auto* topCol = new QWidget;
    topCol->setMaximumWidth(kColumnMaxWidth);
    auto* topLayout = new QVBoxLayout(topCol);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(12);
    // Only the shown card takes space, so the collapsed bar stays one line.
    heroCard_ = _buildHeroCard();
    collapsedBar_ = _buildCollapsedHeroBar();
    topLayout->addWidget(heroCard_);
    topLayout->addWidget(collapsedBar_);
    heroCard_->setVisible(!_introOculta);
    collapsedBar_->setVisible(_introOculta);
    topLayout->addWidget(_buildRoleSegmentControl());
    topRow->addStretch();
    topRow->addWidget(topCol, 100);
    topRow->addStretch();
    root->addWidget(top);

    _tabController = new PageStrip;
    _tabController->setObjectName(QStringLiteral("rolePager"));
    _tabController->addPage(_buildRoleTab(workerHelpContent()));
    _tabController->addPage(_buildRoleTab(adminHelpContent()));
    _tabController->link(roleSwitch_);
    root->addWidget(_tabController, 1);

    retranslate();
    applyTheme();
}

KALVENTO_ROUTE(AyudaSoporteScreenArgs, [](const AyudaSoporteScreenArgs&) { return new AyudaSoporteScreen(); });

AyudaSoporteScreen::~AyudaSoporteScreen() = default;

void AyudaSoporteScreen::setManualGenerator(ManualGenerator generator)
{
    generatorSlot() = std::move(generator);
}

void AyudaSoporteScreen::retranslate()
{
    const QString lang = languageCode();
    for (const auto& apply : texts_)
        apply(lang);
}

void AyudaSoporteScreen::applyTheme()
{
    colors_ = cardColors();
    setStyleSheet(QStringLiteral("#AyudaSoporteScreen { background: %1; }").arg(colors_.palette.background.name()));
    for (const auto& apply : styles_)
        apply(colors_);
}

HelpCardColors AyudaSoporteScreen::cardColors() const
{
    HelpCardColors c;
    c.isDark = isDark();
    c.skin = appearance().appSkin();
    c.palette = palette();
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

QColor AyudaSoporteScreen::toneColor(Tone tone) const
{
    switch (tone) {
    case Tone::title: return colors_.title;
    case Tone::muted: return colors_.muted;
    case Tone::accent: return colors_.accent;
    case Tone::heroText: return colors_.heroText;
    case Tone::heroTextSoft: return helpcard::withAlpha(colors_.heroText, 0.88);
    }
    return colors_.title;
}

QLabel* AyudaSoporteScreen::addLabel(TextSource text, Tone tone, int px, int weight, bool wrap)
{
    QLabel* label = helpcard::plainLabel(px, weight, wrap);
    texts_ << [label, text = std::move(text)](const QString& lang) { label->setText(text(lang)); };
    styles_ << [this, label, tone, px, weight](const HelpCardColors&) { helpcard::styleLabel(label, toneColor(tone), px, weight); };
    return label;
}

AppIconView* AyudaSoporteScreen::addIcon(AppIcon icon, int size, std::function<QColor(const HelpCardColors&)> color,
                                         qreal tint)
{
    auto* view = new AppIconView(icon, size, QColor());
    styles_ << [view, color = std::move(color), tint](const HelpCardColors& c) {
        const QColor fg = color(c);
        view->setColor(fg);
        view->setBackdrop(tint > 0 ? helpcard::withAlpha(fg, tint) : QColor());
    };
    return view;
}

AppCard* AyudaSoporteScreen::addCard(qreal radius)
{
    auto* card = new AppCard;
    card->setRadius(radius);
    styles_ << [card](const HelpCardColors& c) {
        card->setFill(c.palette.surface);
        card->setBorder(c.palette.border);
    };
    return card;
}

void AyudaSoporteScreen::setIntroOculta(bool hidden)
{
    if (_introOculta == hidden)
        return;
    _introOculta = hidden;
    heroCard_->setVisible(!hidden);
    collapsedBar_->setVisible(hidden);
    QWidget* shown = hidden ? collapsedBar_ : heroCard_;
    // A short fade of the new content stands in for the cross-fade.
    auto* effect = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(220);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> target = shown;
    connect(fade, &QPropertyAnimation::finished, target, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    fade->start();
}

QWidget* AyudaSoporteScreen::_buildHeroPill(HelpIcon icon, TextSource label)
{
    auto* pill = new AppCard;
    pill->setRadius(14);
    pill->contentLayout()->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(addIcon(helpcard::iconFor(icon), 16, [](const HelpCardColors& c) { return c.heroText; }, 0));
    row->addWidget(addLabel(std::move(label), Tone::heroText, 12, 600, false));
    pill->contentLayout()->addLayout(row);
    styles_ << [pill](const HelpCardColors& c) {
        pill->setFill(helpcard::withAlpha(c.heroText, 0.14));
        pill->setBorder(helpcard::withAlpha(c.heroText, 0.22));
    };
    return pill;
}

QWidget* AyudaSoporteScreen::_buildHeroCard()
{
    const auto& t = helpScreenTexts();
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("heroCard"));
    card->setRadius(24);
    auto* col = card->contentLayout();
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    styles_ << [card](const HelpCardColors& c) {
        card->setGradient(c.heroStart, c.heroEnd);
        card->setBorder(c.skin == AppSkin::monochrome ? c.palette.border : QColor());
    };

    auto* badge = new AppCard;
    badge->setRadius(13);
    badge->contentLayout()->setContentsMargins(8, 5, 12, 5);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(6);
    badgeRow->addWidget(addIcon(AppIcon::question, 16, [](const HelpCardColors& c) { return c.heroText; }, 0));
    badgeRow->addWidget(addLabel([&t](const QString& l) { return t.introBadge.resolve(l); }, Tone::heroText, 12, 600, false));
    badge->contentLayout()->addLayout(badgeRow);
    styles_ << [badge](const HelpCardColors& c) { badge->setFill(helpcard::withAlpha(c.heroText, 0.16)); };
    auto* badgeLine = new QHBoxLayout;
    badgeLine->addWidget(badge);
    badgeLine->addStretch();
    col->addLayout(badgeLine);

    col->addWidget(addLabel([&t](const QString& l) { return t.introHeadline.resolve(l); }, Tone::heroText, 22, 700));
    col->addWidget(addLabel([&t](const QString& l) { return t.introParagraph.resolve(l); }, Tone::heroTextSoft, 14));

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addWidget(_buildHeroPill(HelpIcon::person, [](const QString& l) { return workerHelpContent().label.resolve(l); }));
    pills->addWidget(_buildHeroPill(HelpIcon::adminShield, [](const QString& l) { return adminHelpContent().label.resolve(l); }));
    pills->addStretch();
    col->addLayout(pills);

    auto* hide = new QPushButton;
    hide->setObjectName(QStringLiteral("hideIntroButton"));
    hide->setCursor(Qt::PointingHandCursor);
    hide->setFlat(true);
    texts_ << [hide, &t](const QString& lang) { hide->setText(t.hideIntro.resolveExactly(lang)); };
    styles_ << [hide](const HelpCardColors& c) {
        hide->setIcon(AppIcons::icon(AppIcon::chevronUp, 16, c.heroText));
        hide->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13px; font-weight: 600; border: none; "
                                           "background: transparent; padding: 4px 2px; }"
                                           "QPushButton:hover { text-decoration: underline; }")
                                .arg(AppTheme::css(c.heroText)));
    };
    connect(hide, &QPushButton::clicked, this, [this] { setIntroOculta(true); });
    auto* hideRow = new QHBoxLayout;
    hideRow->addStretch();
    hideRow->addWidget(hide);
    col->addLayout(hideRow);
    return card;
}

QWidget* AyudaSoporteScreen::_buildCollapsedHeroBar()
{
    AppCard* bar = addCard(18);
    bar->setObjectName(QStringLiteral("collapsedHeroBar"));
    bar->contentLayout()->setContentsMargins(14, 10, 10, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(addIcon(AppIcon::question, 34, [](const HelpCardColors& c) { return c.accent; }));
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    const auto& t = helpScreenTexts();
    col->addWidget(
        addLabel([&t](const QString& l) { return t.collapsedTitle.resolveExactly(l); }, Tone::title, 14, 700));
    col->addWidget(addLabel([&t](const QString& l) { return t.showIntro.resolveExactly(l); }, Tone::muted, 12));
    row->addLayout(col, 1);
    auto* show = new AppIconButton(AppIcon::chevronDown, QString());
    show->setSizes(36, 20);
    show->setObjectName(QStringLiteral("showIntroButton"));
    texts_ << [show, &t](const QString& l) { show->setLabel(t.show.resolveExactly(l)); };
    styles_ << [show](const HelpCardColors& c) { show->setColor(c.title); };
    connect(show, &QAbstractButton::clicked, this, [this] { setIntroOculta(false); });
    row->addWidget(show);
    bar->contentLayout()->addLayout(row);
    return bar;
}

QWidget* AyudaSoporteScreen::_buildRoleSegmentControl()
{
    roleSwitch_ = new SegmentedControl;
    roleSwitch_->setObjectName(QStringLiteral("roleSegmentControl"));
    texts_ << [this](const QString& lang) {
        roleSwitch_->setSegments({AppTexts::trabajador(lang), AppTexts::administradorTab(lang)});
        if (_tabController)
            roleSwitch_->setPosition(_tabController->position());
    };
    styles_ << [this](const HelpCardColors& c) { roleSwitch_->setColors(c.track, c.thumb, c.onThumb, c.muted); };
    return roleSwitch_;
}

QWidget* AyudaSoporteScreen::buildOverviewCard(const HelpRoleContent& content)
{
    AppCard* overview = addCard();
    overview->setObjectName(QStringLiteral("roleOverviewCard"));
    auto* ov = overview->contentLayout();
    ov->setContentsMargins(18, 18, 18, 18);
    ov->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(addIcon(helpcard::iconFor(content.icon), 44, [](const HelpCardColors& c) { return c.accent; }), 0, Qt::AlignTop);
    auto* headCol = new QVBoxLayout;
    headCol->setSpacing(2);
    headCol->addWidget(addLabel([&content](const QString& l) { return content.label.resolve(l); }, Tone::accent, 12, 700));
    headCol->addWidget(addLabel([&content](const QString& l) { return content.title.resolve(l); }, Tone::title, 17, 700));
    head->addLayout(headCol, 1);
    ov->addLayout(head);
    ov->addWidget(addLabel([&content](const QString& l) { return content.intro.resolve(l); }, Tone::muted, 13));
    for (const auto& h : content.highlights) {
        auto* chip = new AppCard;
        chip->setRadius(12);
        chip->contentLayout()->setContentsMargins(10, 6, 10, 6);
        auto* chipRow = new QHBoxLayout;
        chipRow->setSpacing(8);
        chipRow->addWidget(addIcon(AppIcon::checkCircle, 14, [](const HelpCardColors& c) { return c.accent; }, 0));
        chipRow->addWidget(addLabel([&h](const QString& l) { return h.resolve(l); }, Tone::title, 12, 500), 1);
        chip->contentLayout()->addLayout(chipRow);
        styles_ << [chip](const HelpCardColors& c) { chip->setFill(helpcard::withAlpha(c.accent, 0.10)); };
        ov->addWidget(chip);
    }
    return overview;
}

QWidget* AyudaSoporteScreen::_buildRoleTab(const HelpRoleContent& content)
{
    const auto& t = helpScreenTexts();
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(buildOverviewCard(content));

    auto section = [&](const HelpLocalizedText& title, const HelpLocalizedText& subtitle, AppIcon icon) {
        auto* header = new SectionHeader;
        header->setContentsMargins(2, 14, 2, 2);
        header->setTitlePixelSize(17);
        header->iconView()->setFixedSize(36, 36);
        texts_ << [header, &title, &subtitle](const QString& l) {
            header->setTitle(title.resolve(l));
            header->setSubtitle(subtitle.resolve(l));
        };
        styles_ << [header, icon](const HelpCardColors& c) {
            header->setIcon(icon, c.accent);
            header->iconView()->setBackdrop(helpcard::withAlpha(c.accent, 0.14));
        };
        col->addWidget(header);
    };

    section(t.guidesTitle, t.guidesSubtitle, AppIcon::grid);
    for (const auto& g : content.guides) {
        auto* card = new ExpandableHelpCard(g.icon, false, g.isWarning, static_cast<int>(g.steps.size()));
        texts_ << [card, &g](const QString& l) { card->setTexts(g.title.resolve(l), g.body.resolve(l), resolved(g.steps, l)); };
        styles_ << [card](const HelpCardColors& c) { card->setColors(c); };
        col->addWidget(card);
    }
    section(t.faqTitle, t.faqSubtitle, AppIcon::chat);
    for (const auto& f : content.faqs) {
        auto* card = new ExpandableHelpCard(HelpIcon::person, true, false, 0);
        texts_ << [card, &f](const QString& l) { card->setTexts(f.question.resolve(l), f.answer.resolve(l), {}); };
        styles_ << [card](const HelpCardColors& c) { card->setColors(c); };
        col->addWidget(card);
    }
    col->addSpacing(6);
    col->addWidget(buildInfoPanel(AppIcon::paintbrush, t.themesTitle, t.themesBody, t.themesLines));
    col->addWidget(buildInfoPanel(AppIcon::globe, t.languageTitle, t.languageBody, t.languageLines));
    col->addWidget(buildSupportPanel());
    col->addStretch();
    return scrollingColumn(column);
}

QWidget* AyudaSoporteScreen::buildInfoPanel(AppIcon icon, const HelpLocalizedText& title, const HelpLocalizedText& body,
                                            const QList<HelpLocalizedText>& lines)
{
    AppCard* card = addCard();
    card->setObjectName(QStringLiteral("infoPanelCard"));
    auto* col = card->contentLayout();
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(addIcon(icon, 36, [](const HelpCardColors& c) { return c.accent; }));
    head->addWidget(addLabel([&title](const QString& l) { return title.resolve(l); }, Tone::title, 16, 700), 1);
    col->addLayout(head);
    col->addWidget(addLabel([&body](const QString& l) { return body.resolve(l); }, Tone::muted, 13));
    for (const auto& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* dot = new AppCard;
        dot->setRadius(3);
        dot->setFixedSize(6, 6);
        styles_ << [dot](const HelpCardColors& c) { dot->setFill(c.accent); };
        // The dot sits on the middle of the first line of text.
        auto* dotHolder = new QWidget;
        auto* dotLayout = new QVBoxLayout(dotHolder);
        dotLayout->setContentsMargins(0, 6, 0, 0);
        dotLayout->addWidget(dot);
        row->addWidget(dotHolder, 0, Qt::AlignTop);
        row->addWidget(addLabel([&line](const QString& l) { return line.resolve(l); }, Tone::title, 13), 1);
        col->addLayout(row);
    }
    return card;
}

QWidget* AyudaSoporteScreen::buildActionCard(AppIcon icon, const HelpLocalizedText& title, const HelpLocalizedText& body,
                                             QWidget* control)
{
    auto* card = new AppCard;
    card->setRadius(16);
    card->contentLayout()->setContentsMargins(14, 14, 14, 14);
    styles_ << [card](const HelpCardColors& c) {
        card->setFill(c.palette.surfaceMuted);
        card->setBorder(c.palette.border);
    };
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(addIcon(icon, 38, [](const HelpCardColors& c) { return c.accent; }), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(addLabel([&title](const QString& l) { return title.resolve(l); }, Tone::title, 14, 700));
    col->addWidget(addLabel([&body](const QString& l) { return body.resolve(l); }, Tone::muted, 12));
    row->addLayout(col, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    return card;
}

QWidget* AyudaSoporteScreen::buildSupportPanel()
{
    const auto& t = helpScreenTexts();
    AppCard* card = addCard();
    card->setObjectName(QStringLiteral("supportPanelCard"));
    auto* col = card->contentLayout();
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(addIcon(AppIcon::question, 36, [](const HelpCardColors& c) { return c.accent; }));
    head->addWidget(addLabel([&t](const QString& l) { return t.supportTitle.resolve(l); }, Tone::title, 16, 700), 1);
    col->addLayout(head);
    col->addWidget(addLabel([&t](const QString& l) { return t.supportBody.resolve(l); }, Tone::muted, 13));
    for (const auto& line : t.supportChecklist) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(addIcon(AppIcon::checkCircle, 16, [](const HelpCardColors&) { return BrandColors::success; }, 0), 0,
                       Qt::AlignTop);
        row->addWidget(addLabel([&line](const QString& l) { return line.resolve(l); }, Tone::title, 13), 1);
        col->addLayout(row);
    }

    auto actionButton = [](BrandButton::Style style, AppIcon icon) {
        auto* b = new BrandButton(style);
        b->setIconGlyph(icon);
        b->setFixedButtonHeight(44);
        b->setCornerRadius(14);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QFont f = b->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        b->setFont(f);
        return b;
    };

    auto* download = actionButton(BrandButton::Style::gradient, AppIcon::download);
    download->setObjectName(QStringLiteral("downloadManualButton"));
    download->setForeground(Qt::white);
    download->setBusy(_descargandoManual);
    texts_ << [download](const QString& l) {
        download->setText(AppTexts::descargarManualPDF(l));
        download->setAccessibleName(download->text());
        download->updateGeometry();
    };
    styles_ << [download](const HelpCardColors& c) {
        download->setGradient({c.downloadStart, c.downloadEnd});
        download->setOutline(c.skin == AppSkin::monochrome && c.isDark ? c.palette.border : QColor(Qt::transparent), 1);
    };
    connect(download, &QAbstractButton::clicked, this, [this] {
        if (_descargandoManual)
            return;
        async::reportingFailures(_descargarManual());
    });
    downloadButtons_ << download;
    col->addSpacing(4);
    col->addWidget(buildActionCard(AppIcon::documentArrow, t.downloadTitle, t.downloadBody, download));

    auto* contact = actionButton(BrandButton::Style::outlined, AppIcon::envelope);
    contact->setObjectName(QStringLiteral("contactSupportButton"));
    texts_ << [contact](const QString& l) {
        contact->setText(AppTexts::contactarSoporte(l));
        contact->setAccessibleName(contact->text());
        contact->updateGeometry();
    };
    styles_ << [contact](const HelpCardColors& c) {
        contact->setForeground(c.accent);
        contact->setOutline(helpcard::withAlpha(c.accent, 0.45), 1);
    };
    connect(contact, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_contactarSoporte()); });
    col->addWidget(buildActionCard(AppIcon::envelope, t.contactTitle, t.contactBody, contact));
    return card;
}

void AyudaSoporteScreen::refreshDownloadButton()
{
    for (const auto& b : downloadButtons_) {
        if (b)
            b->setBusy(_descargandoManual);
    }
}

QCoro::Task<> AyudaSoporteScreen::_contactarSoporte()
{
    QPointer<AyudaSoporteScreen> self(this);
    const QString address = SupportContact::supportEmail();
    if (address.isEmpty()) {
        // No address is built in: the deployment has not set one up.
        co_await showSupportFallbackDialog(QString());
        co_return;
    }
    const QUrl url = SupportContact::supportMailUrl(address);
    try {
        auto* opener = platform::ServiceLocator::find<platform::UrlOpener>();
        // Without an opening service no mail program can take the link.
        const bool opened = opener && opener->openUrl(url);
        if (opened)
            co_return;
    } catch (const std::exception& e) {
        qCWarning(logChannel("AyudaSoporte")) << "No se pudo abrir el enlace de soporte:" << e.what();
        if (stillOpen(self))
            ToastService::show(self, AppTexts::error(languageCode()), userErrorText(e, languageCode()), helpcard::kWarningRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    if (!stillOpen(self))
        co_return;
    co_await showSupportFallbackDialog(address);
}

QCoro::Task<> AyudaSoporteScreen::showSupportFallbackDialog(QString address)
{
    const QString lang = languageCode();
    const bool setUp = !address.isEmpty();
    auto* dialog = new AppDialog(AppTexts::contactarSoporte(lang),
                                 setUp ? AppTexts::escribenosA(lang) : AppTexts::soporteNoConfigurado(lang),
                                 {{AppTexts::cerrar(lang), QVariant(), QColor()}});
    dialog->setObjectName(setUp ? QStringLiteral("supportFallbackDialog") : QStringLiteral("supportNotSetUpDialog"));
    if (setUp) {
        QLabel* mail = helpcard::plainLabel(15, 600);
        mail->setText(address);
        helpcard::styleLabel(mail, colors_.accent, 15, 600);
        mail->setObjectName(QStringLiteral("supportAddress"));
        mail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        dialog->setBody(mail);
    }
    dialog->actionButtons().first()->setObjectName(QStringLiteral("closeDialogButton"));

    Navigator* nav = navigator();
    if (!nav) {
        delete dialog;
        co_return;
    }
    DialogOptions options;
    options.maxWidth = 420;
    co_await nav->showDialog(dialog, options);
}

QCoro::Task<QByteArray> AyudaSoporteScreen::_generarPDFManual()
{
    // Run through a copy: replacing the generator meanwhile must not free
    // the one still running.
    if (const ManualGenerator generator = generatorSlot())
        co_return co_await generator();
    const auto document = co_await HelpSupportGuidePdf::generate();
    co_return document.bytes;
}

QCoro::Task<> AyudaSoporteScreen::_descargarManual()
{
    if (_descargandoManual)
        co_return;
    QPointer<AyudaSoporteScreen> self(this);
    _descargandoManual = true;
    refreshDownloadButton();
    HapticService::lightImpact();
    UserText failure;
    try {
        const QByteArray bytes = co_await _generarPDFManual();
        if (!stillOpen(self))
            co_return;
        co_await ExportService::guardarPDFEnDispositivo(bytes, manualFileName(), self);
        HapticService::mediumImpact();
    } catch (const std::exception& e) {
        qCWarning(logChannel("AyudaSoporte")) << "Descarga de la guia fallida:" << e.what();
        failure = userErrorTextOf(e);
    }
    if (!stillOpen(self))
        co_return;
    if (failure)
        ToastService::show(self, AppTexts::error(languageCode()), failure(languageCode()), helpcard::kWarningRed,
                           ToastService::defaultDuration, AppIcon::warning);
    _descargandoManual = false;
    refreshDownloadButton();
}
