/*
 * Lets a worker find their company by name or code and go on to its login. Typing fetches
 * suggestions, while Return or the button runs a full search; a picked suggestion and a successful
 * search both end in _irALogin, which pushes the login screen. The handlers change shared fields
 * (suggestions_, loading_, showing_, error_, openingId_, busy_) and then call rebuildResults,
 * which passes them all to the result box. The searches are coroutines, so after each wait they
 * check that the screen still exists before touching it. Width class, language and skin are
 * applied separately and can each be applied again at any time.
 */
#include "screens/onboarding/worker_company_search_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "responsive/responsive_builder.h"
#include "screens/onboarding/worker_company_search/worker_company_search_results.h"
#include "screens/onboarding/worker_company_search_screen_args.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "services/worker_company_search_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/cross_fade.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/notice_box.h"
#include "widgets/plain_text_label.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The accent and the deep end of its gradient, used by acentoPara for each skin it does not name.
const QColor kSearchViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kSearchVioletDeep = QColor::fromRgba(0xFF5225B3);

}  // namespace

// Builds the widget tree once; sizes, texts and colours are left to the three calls at the end.
// The service is held by a shared pointer so that a running search can keep it alive after the
// screen is gone.
WorkerCompanySearchScreen::WorkerCompanySearchScreen(QWidget* parent)
    : AppScreen(parent), service_(std::make_shared<WorkerCompanySearchService>())
{
    setObjectName(QStringLiteral("WorkerCompanySearchScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout_ = pageLayout;
    card_ = new AppCard(page);
    card_->setObjectName(QStringLiteral("card"));
    card_->setRadius(30);
    // Centred between stretches rather than by alignment: an aligned card
    // took its size hint's width (narrower than 620 on a desktop, and not
    // the full width on a phone) while the page's height was reckoned for
    // the full width, so its wrapped texts were cut.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The card's stretch of 1000 against 1 and 1 gives it nearly the whole row until it reaches
    // its maximum width; the rest is then split evenly. In a row of 1000 px, a card capped at 620
    // leaves 190 on each side.
    row->addStretch(1);
    row->addWidget(card_, 1000);
    row->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    auto* col = card_->contentLayout();
    col->setSpacing(0);
    // The gaps between the parts follow the window's width class.
    const auto gap = [col] {
        // The spacer starts at zero height and belongs to the layout. The pointer is kept so that
        // applyWidthClass can resize it later.
        auto* spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        col->addItem(spacer);
        return spacer;
    };

    bar_ = new AppBar(QString(), card_);
    bar_->setBackVisible(true);
    // The language selector sits in a bordered box of its own.
    languageBox_ = new QFrame(bar_);
    languageBox_->setObjectName(QStringLiteral("languageBox"));
    auto* languageLayout = new QHBoxLayout(languageBox_);
    languageLayout->setContentsMargins(2, 2, 2, 2);
    languageLayout->addWidget(new LanguageSelectorWidget(languageBox_));
    bar_->addActionWidget(languageBox_);
    col->addWidget(bar_);
    gapAfterBar_ = gap();

    // The header: a brand badge with a building beside the title.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    badge_ = new QLabel(card_);
    badge_->setObjectName(QStringLiteral("headerBadge"));
    header->addWidget(badge_, 0, Qt::AlignTop);
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(4);
    title_ = plainTextLabel(card_, 22, true);
    title_->setObjectName(QStringLiteral("searchTitle"));
    {
        QFont f = title_->font();
        f.setWeight(QFont::ExtraBold);
        title_->setFont(f);
    }
    subtitle_ = plainTextLabel(card_, 11, false);
    headerText->addWidget(title_);
    headerText->addWidget(subtitle_);
    header->addLayout(headerText, 1);
    col->addLayout(header);
    gapAfterHeader_ = gap();

    search_ = new QLineEdit(card_);
    search_->setObjectName(QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    // The icon is empty here because its colour depends on the skin; applyTheme fills it in.
    searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    col->addWidget(search_);
    col->addSpacing(12);
    helper_ = plainTextLabel(card_, 9, false);
    col->addWidget(helper_);
    gapAfterHelper_ = gap();

    searchButton_ = new BrandButton(BrandButton::Style::gradient, card_);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setFixedButtonHeight(54);
    searchButton_->setIconGlyph(AppIcon::search);
    col->addWidget(searchButton_);
    gapAfterButton_ = gap();

    results_ = new WorkerCompanySearchResults(card_);
    col->addWidget(results_);
    gapAfterResults_ = gap();

    // The closing note: an information glyph, a bold line and the advice.
    footer_ = new NoticeBox(AppIcon::info, card_);
    footer_->setObjectName(QStringLiteral("footer"));
    col->addWidget(footer_);

    connect(search_, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(_buscarEmpresa()); });
    connect(searchButton_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_buscarEmpresa()); });
    // The company is taken by value, as the list it came from is cleared below. setText emits
    // textChanged at once, so _onSearchChanged has already run when the next lines drop the
    // suggestions. They are still needed when the field already holds that exact name, since no
    // signal is sent then.
    connect(results_, &WorkerCompanySearchResults::empresaElegida, this, [this](EmpresaModel e) {
        search_->setText(e.nombre);
        suggestions_.clear();
        showing_ = false;
        async::reportingFailures(_irALogin(e));
    });

    // This comes first because applyTheme reads medidas_ for the badge, the field padding and the
    // card's maximum width.
    applyWidthClass();
    retranslate();
    applyTheme();
}

WorkerCompanySearchScreen::~WorkerCompanySearchScreen() = default;

// The pointers hold until the next rebuildResults, which replaces every row, so callers should
// fetch them afresh and not store them.
QList<QWidget*> WorkerCompanySearchScreen::suggestionRows() const
{
    return results_->rows();
}

// The values are, in order, the card's maximum width, its padding, the badge side, the title size
// in pixels and the field padding. QWIDGETSIZE_MAX means the card has no cap and fills the page
// between its margins.
WorkerCompanySearchScreen::Medidas WorkerCompanySearchScreen::medidasPara(ResponsiveSize size)
{
    switch (size) {
    case ResponsiveSize::mobile:
    case ResponsiveSize::tablet:
        return {QWIDGETSIZE_MAX, 24, 64, 26, 16};
    case ResponsiveSize::desktopCompact:
    case ResponsiveSize::desktop:
        return {620, 32, 72, 30, 18};
    case ResponsiveSize::desktopWide:
        return {680, 32, 72, 30, 18};
    }
    // Reached only by a value outside the cases above; it then gets the desktop measures.
    return {620, 32, 72, 30, 18};
}

void WorkerCompanySearchScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    applyWidthClass();
}

// Runs on every resize but does its work only when the width class changes. The new class is
// stored before anything is resized, so a resize event caused by these changes finds the same
// class and returns.
void WorkerCompanySearchScreen::applyWidthClass()
{
    const ResponsiveInfo info = responsiveInfoFor(this);
    if (widthClass_ == info.size)
        return;
    widthClass_ = info.size;
    medidas_ = medidasPara(info.size);
    const int side = int(AdaptiveSpacing::screenHorizontal(info));
    const int top = int(AdaptiveSpacing::screenVertical(info));
    pageLayout_->setContentsMargins(side, top, side, top + 20);
    card_->setPadding(medidas_.padding);
    badge_->setFixedSize(medidas_.badge, medidas_.badge);
    QFont f = title_->font();
    f.setPixelSize(medidas_.titlePx);
    title_->setFont(f);
    const int section = int(AdaptiveSpacing::sectionGap(info));
    for (QSpacerItem* spacer : {gapAfterBar_, gapAfterHeader_, gapAfterButton_, gapAfterResults_})
        spacer->changeSize(0, section, QSizePolicy::Minimum, QSizePolicy::Fixed);
    gapAfterHelper_->changeSize(0, int(AdaptiveSpacing::itemGap(info)), QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer's changeSize does not tell the layout about the new size; without this call the old
    // gaps could stay until something else caused a new layout.
    card_->contentLayout()->invalidate();
    // The style sheet, the badge picture and the card's maximum width are all derived from
    // medidas_, so they must be made again.
    applyTheme();
}

void WorkerCompanySearchScreen::retranslate()
{
    const QString lang = languageCode();
    title_->setText(AppTexts::accedeConTuEmpresa(lang));
    subtitle_->setText(AppTexts::buscaTuEmpresaParaContinuarAcceso(lang));
    search_->setPlaceholderText(AppTexts::escribeNombreEmpresa(lang));
    // The field's own clear button is named like any close control.
    if (auto* clear = search_->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setToolTip(AppTexts::cerrar(lang));
    helper_->setText(AppTexts::workerCompanySearchHelper(lang));
    searchButton_->setText(AppTexts::buscarEmpresa(lang));
    footer_->setTitle(AppTexts::noVesEmpresa(lang));
    footer_->setText(AppTexts::noVesEmpresaDesc(lang));
    // The box keeps no language of its own; its texts change only when it is laid out again with
    // the new code.
    rebuildResults();
}

// Titanium and monochrome take their accent from the palette, so it follows the palette's
// brightness. The other skins get the fixed violet whatever the palette holds.
WorkerCompanySearchScreen::Acento WorkerCompanySearchScreen::acentoPara(AppSkin skin, const AppSkinPalette& p)
{
    switch (skin) {
    case AppSkin::titanium:
        return {p.accentStrong, p.gradientStart, p.gradientEnd};
    case AppSkin::monochrome:
        return {p.textPrimary, p.gradientStart, p.gradientEnd};
    default:
        return {kSearchViolet, kSearchViolet, kSearchVioletDeep};
    }
}

WorkerCompanySearchScreen::Acento WorkerCompanySearchScreen::acento() const
{
    return acentoPara(appearance().appSkin(), palette());
}

void WorkerCompanySearchScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const Acento a = acento();
    const QString primary = p.textPrimary.name(QColor::HexArgb);
    // The names after # must match the object names set in the constructor and in
    // WorkerCompanySearchResults; a name that matches nothing is ignored silently. One sheet here
    // styles the rows too, including those created later.
    setStyleSheet(
        QStringLiteral("WorkerCompanySearchScreen{background:%1;}"
                       "QFrame#languageBox{background:transparent;border:1px solid %2;border-radius:12px;}"
                       "QWidget#results{background:%3;border:1px solid %2;border-radius:16px;}"
                       "QLabel{color:%4;background:transparent;border:none;}"
                       "QLineEdit{background:%5;border:1px solid %6;border-radius:14px;padding:%8px 12px;color:%4;}"
                       "QLineEdit:focus{border:2px solid %7;}"
                       "QPushButton#row{border:none;border-radius:12px;background:transparent;}")
            .arg(p.background.name(QColor::HexArgb), p.border.name(QColor::HexArgb),
                 p.surfaceMuted.name(QColor::HexArgb), primary, p.inputFill.name(QColor::HexArgb),
                 p.inputBorder.name(QColor::HexArgb), a.accent.name(QColor::HexArgb),
                 QString::number(medidas_.fieldPadding)));
    // The card: surface, border and, in light brightness only, a soft shadow.
    card_->setFill(p.surface);
    card_->setBorder(p.border);
    QColor shadow = p.shadow;
    shadow.setAlphaF(0.14f);
    card_->setShadow(isDark() ? QColor() : shadow);
    // The widest card is measured on its body; the shadow's room is extra.
    const int shadowRoom = int(card_->width() - card_->bodyRect().width());
    // An uncapped card keeps QWIDGETSIZE_MAX as it is, because that is the largest size Qt accepts
    // and adding to it would exceed it. Otherwise the shadow is added: with 24 px of it on each
    // side, a body of 620 needs a card of 668.
    card_->setMaximumWidth(medidas_.cardMaxWidth == QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX
                                                                    : medidas_.cardMaxWidth + shadowRoom);
    // The back arrow in the accent on the muted surface.
    bar_->backButton()->setColor(a.accent);
    bar_->backButton()->setBackground(p.surfaceMuted);
    // The header badge: a white building on the brand gradient.
    {
        // The picture is drawn at twice its logical size to stay sharp on dense displays: a badge
        // of 72 becomes a pixmap of 144 pixels, while the painting below still counts in units of
        // 72.
        const qreal dpr = 2.0;
        const qreal side = medidas_.badge;
        const QSize tileSize(medidas_.badge, medidas_.badge);
        QPixmap tile(tileSize * dpr);
        tile.setDevicePixelRatio(dpr);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, side, side);
        gradient.setColorAt(0, a.gradientStart);
        gradient.setColorAt(1, a.gradientEnd);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        // The corner radius grows with the badge: 18 at a side of 64, 20.25 at 72. side is a
        // qreal, so the division keeps its fraction.
        painter.drawRoundedRect(QRectF(0, 0, side, side), side * 18 / 64, side * 18 / 64);
        // The building fills the middle half of the badge: at a side of 72 it starts at 18 and is
        // 36 wide.
        AppIcons::paint(painter, AppIcon::building, QRectF(side / 4, side / 4, side / 2, side / 2),
                        AppTheme::readableText(Qt::white, a.gradientStart));
        // Painting must be finished before the label takes the pixmap, and the painter itself
        // lives on to the end of this block.
        painter.end();
        badge_->setPixmap(tile);
    }
    searchIcon_->setIcon(AppIcons::icon(AppIcon::search, 18, a.accent));
    {
        QColor muted = p.textPrimary;
        muted.setAlphaF(0.62f);
        // The helper's own sheet overrides the QLabel colour that the screen's sheet sets.
        helper_->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
    }
    footer_->setColors(p.surfaceElevated, p.border, p.highlight, p.textPrimary);
    // White on the gradient, unless a light skin's gradient needs dark text.
    searchButton_->setGradient({a.gradientStart, a.gradientEnd});
    searchButton_->setForeground(AppTheme::readableText(Qt::white, a.gradientStart));
    // The rows and messages carry colours fixed when they were built, so a new skin needs them
    // built again.
    rebuildResults();
}

// Runs on each edit of the field, typed or set by code. An error belongs to the earlier text, so
// it goes at once.
void WorkerCompanySearchScreen::_onSearchChanged()
{
    const QString q = search_->text().trimmed();
    error_.reset();
    if (q.size() < WorkerCompanySearchService::kMinCaracteres) {
        suggestions_.clear();
        showing_ = false;
        // A suggestion search still running for the longer text will find that the field has
        // changed and return without clearing this flag, so it is cleared here.
        loading_ = false;
        rebuildResults();
        return;
    }
    async::reportingFailures(_buscarSugerencias(q));
}

// Several of these can run at once, one for each edit. The query is taken by value and the service
// is copied into the coroutine, so both last through the wait even if the screen is destroyed. The
// ring is shown before the wait begins.
QCoro::Task<> WorkerCompanySearchScreen::_buscarSugerencias(QString q)
{
    QPointer<WorkerCompanySearchScreen> self(this);
    const auto service = service_;
    loading_ = true;
    showing_ = false;
    suggestions_.clear();
    rebuildResults();
    QList<EmpresaModel> found;
    bool failed = false;
    try {
        found = co_await service->buscarSugerencias(q);
    } catch (const std::exception& e) {
        failed = true;
        qWarning().noquote()
            << QStringLiteral("Error cargando sugerencias de empresa: %1").arg(QString::fromUtf8(e.what()));
    }
    // Only the answer for the text now in the field is shown.
    if (!self || search_->text().trimmed() != q)
        co_return;
    // A failed lookup is logged and ends as an empty list; error_ is left to the full search. mid
    // copes with a list shorter than the limit, so two companies found stay two.
    suggestions_ = failed ? QList<EmpresaModel>() : found.mid(0, WorkerCompanySearchService::kMaxSugerencias);
    showing_ = !suggestions_.isEmpty();
    loading_ = false;
    rebuildResults();
}

// Looks up the text as a whole name or code, whether or not suggestions are on show. An empty
// field is answered with an error and never reaches the service.
QCoro::Task<> WorkerCompanySearchScreen::_buscarEmpresa()
{
    // The keyboard's action is ignored like the button while a search runs,
    // so one search never opens two login screens.
    if (busy_)
        co_return;
    QPointer<WorkerCompanySearchScreen> self(this);
    const auto service = service_;
    const QString q = search_->text().trimmed();
    const QString lang = languageCode();
    if (q.isEmpty()) {
        error_ = AppTexts::introduceNombreOCodigoDeLaEmpresa(lang);
        rebuildResults();
        co_return;
    }
    error_.reset();
    // Set before the first wait, so a second Return or click during the search meets the check at
    // the top and ends there.
    setBusy(true);
    rebuildResults();
    HapticService::lightImpact();
    WorkerCompanySearchService::Resultado encontrado;
    bool failed = false;
    try {
        encontrado = co_await service->buscarEmpresa(q);
    } catch (const std::exception& e) {
        failed = true;
        qWarning().noquote() << QStringLiteral("Error buscando empresa: %1").arg(QString::fromUtf8(e.what()));
    }
    // Checked before any member is read, since the screen may have been closed during the search.
    if (!self)
        co_return;
    if (encontrado.empresa) {
        co_await _irALogin(*encontrado.empresa);
        co_return;
    }
    // A lookup that threw and one that found nothing get different messages, so a connection
    // problem is not reported as a wrong name.
    error_ = failed ? AppTexts::errorBuscarEmpresaIntentaloDeNuevo(lang)
                    : AppTexts::empresaNoEncontradaVerificaNombreCodigo(lang);
    setBusy(false);
    HapticService::heavyImpact();
    rebuildResults();
}

// Both a picked suggestion and a full search end here. The company is taken by value, so it stays
// valid in the coroutine while the login is pushed, even if the suggestions are replaced
// meanwhile.
QCoro::Task<> WorkerCompanySearchScreen::_irALogin(EmpresaModel empresa)
{
    QPointer<WorkerCompanySearchScreen> self(this);
    const std::optional<CompanyId> id = CompanyId::from(empresa.id);
    if (!id)
        co_return;
    HapticService::mediumImpact();
    // The result box shows a ring on the row with this id. It is set and drawn before the push and
    // cleared once the push has been awaited, so the row is back to its chevron afterwards.
    openingId_ = empresa.id;
    setBusy(false);
    rebuildResults();
    WorkerLoginScreenArgs args{.empresaId = *id, .empresaNombre = empresa.nombre, .fromWorkspace = false};
    co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    openingId_.reset();
    busy_ = false;
    rebuildResults();
}

// Returns when nothing changes, so the button does not fade for no reason. The fade is started
// before the state is switched, while the old face is still the one on screen.
void WorkerCompanySearchScreen::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    // The button's two faces, the label and the ring, cross-fade.
    CrossFade::play(searchButton_, 180);
    busy_ = busy;
    searchButton_->setBusy(busy);
}

void WorkerCompanySearchScreen::_resetResults()
{
    suggestions_.clear();
    showing_ = false;
    loading_ = false;
    error_.reset();
    rebuildResults();
}

// The one path from the screen's fields to the result box; a handler that changes any of them must
// call this for the change to be seen.
void WorkerCompanySearchScreen::rebuildResults()
{
    if (!results_)
        return;
    // The query is trimmed just as the searches trim it, so the box judges the same text they do.
    // The named fields must keep the order in which State declares them, or this does not compile.
    results_->mostrar({.query = search_->text().trimmed(),
                       .busy = busy_,
                       .loading = loading_,
                       .showing = showing_,
                       .suggestions = suggestions_,
                       .error = error_,
                       .openingId = openingId_},
                      palette(), acento().accent, languageCode());
}

// Ties the argument type to this screen. The arguments go unused because the search needs nothing
// from its caller, and the screen is created without a parent, so whoever calls the factory must
// take charge of it.
KALVENTO_ROUTE(WorkerCompanySearchScreenArgs,
               [](const WorkerCompanySearchScreenArgs&) -> QWidget* { return new WorkerCompanySearchScreen(); });
