#include "screens/onboarding/worker_company_search_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/onboarding/worker_company_search_screen_args.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "services/worker_company_search_service.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/eliding_label.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kSearchViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kSearchVioletDeep = QColor::fromRgba(0xFF5225B3);
const QColor kSearchRed = QColor::fromRgba(0xFFEF4444);

QLabel* searchLabel(QWidget* parent, int pt, bool bold, bool wrap = true)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSize(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
}

}  // namespace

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
    pageLayout->setContentsMargins(20, 20, 20, 40);
    card_ = new QWidget(page);
    card_->setObjectName(QStringLiteral("card"));
    card_->setMaximumWidth(620);
    // Centred between stretches rather than by alignment: an aligned card
    // took its size hint's width (narrower than 620 on a desktop, and not
    // the full width on a phone) while the page's height was reckoned for
    // the full width, so its wrapped texts were cut.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(card_, 1000);
    row->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(28, 24, 28, 28);
    col->setSpacing(12);

    bar_ = new AppBar(QString(), card_);
    bar_->setBackVisible(true);
    bar_->addActionWidget(new LanguageSelectorWidget(bar_));
    col->addWidget(bar_);

    // The header: a brand badge with a building beside the title.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* badge = new QLabel(card_);
    badge->setObjectName(QStringLiteral("headerBadge"));
    badge->setFixedSize(64, 64);
    {
        const qreal dpr = 2.0;
        QPixmap tile(QSize(64, 64) * dpr);
        tile.setDevicePixelRatio(dpr);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 64, 64);
        gradient.setColorAt(0, kSearchViolet);
        gradient.setColorAt(1, kSearchVioletDeep);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(0, 0, 64, 64), 18, 18);
        AppIcons::paint(painter, AppIcon::building, QRectF(16, 16, 32, 32), Qt::white);
        painter.end();
        badge->setPixmap(tile);
    }
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(4);
    title_ = searchLabel(card_, 22, true);
    subtitle_ = searchLabel(card_, 11, false);
    headerText->addWidget(title_);
    headerText->addWidget(subtitle_);
    header->addLayout(headerText, 1);
    col->addLayout(header);

    search_ = new QLineEdit(card_);
    search_->setObjectName(QStringLiteral("search"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(46);
    col->addWidget(search_);
    helper_ = searchLabel(card_, 9, false);
    col->addWidget(helper_);

    searchButton_ = new BrandButton(BrandButton::Style::gradient, card_);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setFixedButtonHeight(54);
    searchButton_->setGradient({kSearchViolet, kSearchVioletDeep});
    searchButton_->setForeground(Qt::white);
    searchButton_->setIconGlyph(AppIcon::search);
    col->addWidget(searchButton_);

    results_ = new QWidget(card_);
    results_->setObjectName(QStringLiteral("results"));
    results_->setMinimumHeight(190);
    resultsLayout_ = new QVBoxLayout(results_);
    resultsLayout_->setContentsMargins(12, 12, 12, 12);
    resultsLayout_->setSizeConstraint(QLayout::SetMinimumSize);
    col->addWidget(results_);

    auto* footer = new QWidget(card_);
    footer->setObjectName(QStringLiteral("footer"));
    auto* fl = new QVBoxLayout(footer);
    footerTitle_ = searchLabel(footer, 10, true);
    footerBody_ = searchLabel(footer, 9, false);
    fl->addWidget(footerTitle_);
    fl->addWidget(footerBody_);
    col->addWidget(footer);

    connect(search_, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(_buscarEmpresa()); });
    connect(searchButton_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_buscarEmpresa()); });

    retranslate();
    applyTheme();
}

WorkerCompanySearchScreen::~WorkerCompanySearchScreen() = default;

void WorkerCompanySearchScreen::retranslate()
{
    const QString lang = languageCode();
    title_->setText(AppTexts::accedeConTuEmpresa(lang));
    subtitle_->setText(AppTexts::buscaTuEmpresaParaContinuarAcceso(lang));
    search_->setPlaceholderText(AppTexts::escribeNombreEmpresa(lang));
    helper_->setText(AppTexts::workerCompanySearchHelper(lang));
    searchButton_->setText(AppTexts::buscarEmpresa(lang));
    footerTitle_->setText(AppTexts::noVesEmpresa(lang));
    footerBody_->setText(AppTexts::noVesEmpresaDesc(lang));
    rebuildResults();
}

void WorkerCompanySearchScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const QString primary = p.textPrimary.name(QColor::HexArgb);
    setStyleSheet(
        QStringLiteral("WorkerCompanySearchScreen{background:%1;}"
                       "QWidget#card{background:%2;border:1px solid %3;border-radius:30px;}"
                       "QWidget#results,QWidget#footer{background:%4;border:1px solid %3;border-radius:16px;}"
                       "QLabel{color:%5;background:transparent;border:none;}"
                       "QLineEdit{background:%6;border:1px solid %7;border-radius:14px;padding:0 12px;color:%5;}"
                       "QLineEdit:focus{border:2px solid %8;}"
                       "QPushButton#row{border:none;border-radius:12px;background:transparent;}"
                       "QPushButton#row:hover,QPushButton#row[opening=\"true\"]{background:%9;}")
            .arg(p.background.name(QColor::HexArgb), p.surface.name(QColor::HexArgb), p.border.name(QColor::HexArgb),
                 p.surfaceMuted.name(QColor::HexArgb), primary, p.inputFill.name(QColor::HexArgb),
                 p.inputBorder.name(QColor::HexArgb), kSearchViolet.name(QColor::HexArgb),
                 QColor(109, 57, 217, 20).name(QColor::HexArgb)));
    rebuildResults();
}

void WorkerCompanySearchScreen::_onSearchChanged()
{
    const QString q = search_->text().trimmed();
    error_.reset();
    if (q.size() < WorkerCompanySearchService::kMinCaracteres) {
        suggestions_.clear();
        showing_ = false;
        loading_ = false;
        rebuildResults();
        return;
    }
    async::reportingFailures(_buscarSugerencias(q));
}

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
    suggestions_ = failed ? QList<EmpresaModel>() : found.mid(0, WorkerCompanySearchService::kMaxSugerencias);
    showing_ = !suggestions_.isEmpty();
    loading_ = false;
    rebuildResults();
}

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
    busy_ = true;
    error_.reset();
    searchButton_->setBusy(true);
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
    if (!self)
        co_return;
    if (encontrado.empresa) {
        co_await _irALogin(*encontrado.empresa);
        co_return;
    }
    if (!encontrado.candidatas.isEmpty() && search_->text().trimmed() == q) {
        // Several companies match as the suggestions do: the worker picks one.
        suggestions_ = encontrado.candidatas.mid(0, WorkerCompanySearchService::kMaxSugerencias);
        showing_ = true;
        loading_ = false;
        busy_ = false;
        searchButton_->setBusy(false);
        rebuildResults();
        co_return;
    }
    error_ = failed ? AppTexts::errorBuscarEmpresaIntentaloDeNuevo(lang)
                    : AppTexts::empresaNoEncontradaVerificaNombreCodigo(lang);
    busy_ = false;
    searchButton_->setBusy(false);
    HapticService::heavyImpact();
    rebuildResults();
}

QCoro::Task<> WorkerCompanySearchScreen::_irALogin(EmpresaModel empresa)
{
    QPointer<WorkerCompanySearchScreen> self(this);
    const std::optional<EmpresaId> id = EmpresaId::from(empresa.id);
    if (!id)
        co_return;
    HapticService::mediumImpact();
    openingId_ = empresa.id;
    busy_ = false;
    searchButton_->setBusy(false);
    rebuildResults();
    WorkerLoginScreenArgs args{.empresaId = *id, .empresaNombre = empresa.nombre, .fromWorkspace = false};
    co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    openingId_.reset();
    busy_ = false;
    rebuildResults();
}

void WorkerCompanySearchScreen::_resetResults()
{
    suggestions_.clear();
    showing_ = false;
    loading_ = false;
    error_.reset();
    rebuildResults();
}

void WorkerCompanySearchScreen::rebuildResults()
{
    if (!resultsLayout_)
        return;
    rows_.clear();
    while (QLayoutItem* item = resultsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QString lang = languageCode();
    const AppSkinPalette p = palette();
    const QString q = search_->text().trimmed();
    auto message = [&](AppIcon icon, const QColor& color, const QString& title, const QString& body) {
        auto* iconView = new QLabel(results_);
        iconView->setPixmap(AppIcons::pixmap(icon, 24, color));
        iconView->setAlignment(Qt::AlignCenter);
        auto* t = searchLabel(results_, 11, true);
        t->setAlignment(Qt::AlignCenter);
        t->setText(title);
        auto* b = searchLabel(results_, 9, false);
        b->setAlignment(Qt::AlignCenter);
        b->setText(body);
        resultsLayout_->addStretch(1);
        resultsLayout_->addWidget(iconView);
        resultsLayout_->addWidget(t);
        resultsLayout_->addWidget(b);
        resultsLayout_->addStretch(1);
    };
    if (error_) {
        message(AppIcon::warning, kSearchRed, *error_, AppTexts::workerCompanySearchErrorHint(lang));
    } else if (q.isEmpty() || q.size() < 2) {
        message(AppIcon::search, kSearchViolet, AppTexts::empiezaEscribiendoParaVerEmpresas(lang),
                AppTexts::workerCompanySearchInitialHelper(lang));
    } else if (loading_ && suggestions_.isEmpty()) {
        message(AppIcon::clock, kSearchViolet, AppTexts::buscarEmpresa(lang),
                AppTexts::introduceNombreOCodigoDeTuEmpresa(lang));
    } else if (showing_ && !suggestions_.isEmpty()) {
        QColor muted = p.textPrimary;
        muted.setAlphaF(0.62f);
        QColor chevron = muted;
        chevron.setAlphaF(0.5f);
        QColor badgeFill = p.accent;
        badgeFill.setAlphaF(0.12f);
        for (const EmpresaModel& e : suggestions_) {
            if (!rows_.isEmpty()) {
                auto* divider = new QFrame(results_);
                divider->setObjectName(QStringLiteral("rowDivider"));
                divider->setFixedHeight(1);
                divider->setStyleSheet(
                    QStringLiteral("background: %1; border: none;").arg(p.divider.name(QColor::HexArgb)));
                resultsLayout_->addWidget(divider);
            }
            const bool opening = openingId_ == e.id;
            auto* row = new QPushButton(results_);
            row->setObjectName(QStringLiteral("row"));
            row->setCursor(Qt::PointingHandCursor);
            row->setAccessibleName(e.nombre);
            row->setMinimumHeight(64);
            row->setProperty("opening", opening);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 8, 10, 8);
            h->setSpacing(12);
            auto* badge = new AppIconView(AppIcon::building, 20, p.accent, row);
            badge->setFixedSize(42, 42);
            badge->setBackdrop(badgeFill);
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(badge);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            auto* name = new ElidingLabel(2, row);
            name->setObjectName(QStringLiteral("rowName"));
            QFont nf = name->font();
            nf.setPointSize(11);
            nf.setBold(true);
            name->setFont(nf);
            name->setFullText(e.nombre);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(name);
            auto* pill = searchLabel(row, 8, false, false);
            pill->setObjectName(QStringLiteral("codePill"));
            pill->setText(AppTexts::codigo(lang) + QLatin1Char(' ') + e.codigo);
            pill->setAttribute(Qt::WA_TransparentForMouseEvents);
            pill->setStyleSheet(
                QStringLiteral("QLabel#codePill { background: %1; border: 1px solid %2; border-radius: 8px; "
                               "padding: 1px 8px; color: %3; }")
                    .arg(p.accentContainer.name(QColor::HexArgb), p.border.name(QColor::HexArgb),
                         muted.name(QColor::HexArgb)));
            texts->addWidget(pill, 0, Qt::AlignLeading);
            h->addLayout(texts, 1);
            // The chevron; a clock while this company's login opens.
            auto* trailing = new AppIconView(opening ? AppIcon::clock : AppIcon::chevronRight, 18,
                                             opening ? p.accent : chevron, row);
            trailing->setObjectName(QStringLiteral("rowTrailing"));
            trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(trailing);
            connect(row, &QPushButton::clicked, this, [this, e] {
                search_->setText(e.nombre);
                suggestions_.clear();
                showing_ = false;
                async::reportingFailures(_irALogin(e));
            });
            resultsLayout_->addWidget(row);
            rows_.append(row);
        }
    } else {
        message(AppIcon::search, p.textPrimary, AppTexts::noEncontramosNingunaEmpresaConEseNombre(lang),
                AppTexts::revisaOrtografiaOConsultaAdministrador(lang));
    }
}

KALVENTO_ROUTE(WorkerCompanySearchScreenArgs,
               [](const WorkerCompanySearchScreenArgs&) -> QWidget* { return new WorkerCompanySearchScreen(); });
