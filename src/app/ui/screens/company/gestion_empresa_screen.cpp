#include "screens/company/gestion_empresa_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "responsive/responsive_builder.h"
#include "screens/company/editar_empresa_screen_args.h"
#include "screens/company/gestion_admins_screen_args.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/records/gestion_registros_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "screens/workers/gestion_trabajadores_screen_args.h"
#include "services/access_policy.h"
#include "services/company/empresa_settings_service.h"
#include "services/permission_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/layout/scroll_row.h"
#include "widgets/progress_spinner.h"
#include "widgets/state_chip.h"
#include "widgets/unsaved_changes.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

const QColor kGestionBrand = QColor::fromRgba(0xFF6D39D9);

QColor hubBlend(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

struct TabSpec {
    const char* id;
    bool CompanyPermissions::*flag;
    AppIcon icon;
};

const TabSpec kTabs[] = {
    {"workers", &CompanyPermissions::canViewWorkers, AppIcon::people},
    {"categories", &CompanyPermissions::canViewCategories, AppIcon::badge},
    {"records", &CompanyPermissions::canViewRecords, AppIcon::calendar},
    {"admins", &CompanyPermissions::canManageAdmins, AppIcon::shield},
    {"settings", &CompanyPermissions::canEditCompanySettings, AppIcon::settings},
};

// Whether the screen of a tab is part of this build.
bool tabBuilt(const QString& tabId)
{
    if (tabId == QLatin1String("workers"))
        return AppRoutes::has<GestionTrabajadoresScreenArgs>();
    if (tabId == QLatin1String("categories"))
        return AppRoutes::has<GestionCategoriasScreenArgs>();
    if (tabId == QLatin1String("records"))
        return AppRoutes::has<GestionRegistrosScreenArgs>();
    if (tabId == QLatin1String("admins"))
        return AppRoutes::has<GestionAdminsScreenArgs>();
    return AppRoutes::has<EditarEmpresaScreenArgs>();
}

AppIcon tabIcon(const QString& tabId)
{
    for (const TabSpec& t : kTabs)
        if (tabId == QLatin1String(t.id))
            return t.icon;
    return AppIcon::people;
}

// The header card: a gradient after the skin, rounded on wide windows.
class HubHeader : public QWidget {
public:
    using QWidget::QWidget;
    QColor start;
    QColor end;
    qreal radius = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, start);
        g.setColorAt(1, end);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(path, g);
    }
};

// A tab: icon, label and an optional red badge; the selected one underlined
// (or on a pill inside the header).
class HubTab : public QPushButton {
public:
    HubTab(AppIcon icon, QWidget* parent) : QPushButton(parent)
    {
        setCheckable(true);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(6);
        icon_ = new AppIconView(icon, 18, Qt::white, this);
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);
        badge_ = new QLabel(this);
        badge_->setAlignment(Qt::AlignCenter);
        badge_->setMinimumWidth(20);
        badge_->hide();
        for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(label_), static_cast<QWidget*>(badge_)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon_);
        row->addWidget(label_);
        row->addWidget(badge_);
    }
    void setText(const QString& text)
    {
        label_->setText(text);
        setAccessibleName(text);
    }
    QString text() const
    {
        return label_->text();
    }
    void setBadge(const QString& text, const QColor& fill)
    {
        badge_->setVisible(!text.isEmpty());
        badge_->setText(text);
        badge_->setStyleSheet(QStringLiteral("QLabel{color:white;font-weight:700;font-size:11px;background:%1;"
                                             "border-radius:9px;padding:1px 6px;}")
                                  .arg(fill.name()));
    }
    QString badge() const
    {
        return badge_->isHidden() ? QString() : badge_->text();
    }
    QSize sizeHint() const override
    {
        return layout()->sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return layout()->sizeHint();
    }
    void setColors(const QColor& text, const QColor& selectedFill, bool pill)
    {
        text_ = text;
        selectedFill_ = selectedFill;
        pill_ = pill;
        icon_->setColor(text);
        label_->setStyleSheet(QStringLiteral("QLabel{color:%1;font-weight:%2;font-size:14px;}")
                                  .arg(text.name(), isChecked() ? QStringLiteral("700") : QStringLiteral("500")));
        update();
    }
    void refresh()
    {
        setColors(text_, selectedFill_, pill_);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            if (pill_) {
                QPainterPath path;
                path.addRoundedRect(QRectF(rect()).adjusted(2, 3, -2, -3), 16, 16);
                p.fillPath(path, selectedFill_);
            } else {
                p.fillRect(QRectF(8, height() - 3, width() - 16, 3), selectedFill_);
            }
        }
        if (hasFocus() && focusPolicy() != Qt::NoFocus) {
            p.setPen(QPen(text_, 1.5, Qt::DashLine));
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
        }
    }

private:
    AppIconView* icon_;
    QLabel* label_;
    QLabel* badge_;
    QColor text_ = Qt::white;
    QColor selectedFill_ = Qt::white;
    bool pill_ = false;
};

}  // namespace

GestionEmpresaScreen::GestionEmpresaScreen(const GestionEmpresaScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre)
{
    setObjectName(QStringLiteral("GestionEmpresaScreen"));
    // The page: on desktop widths a centred column of capped width, inset
    // from the window's sides; on narrower ones the whole width.
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("hubColumn"));
    page->addStretch(1);
    page->addWidget(column_, 1000);
    page->addStretch(1);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);

    auto* header = new HubHeader(column_);
    header_ = header;
    header_->setObjectName(QStringLiteral("hubHeader"));
    headerLayout_ = new QVBoxLayout(header_);
    headerLayout_->setContentsMargins(16, 12, 16, 12);
    headerLayout_->setSpacing(8);
    auto* top = new QHBoxLayout();
    back_ = new AppIconButton(AppIcon::arrowBack, QString(), header_);
    connect(back_, &QAbstractButton::clicked, this, [this] { goBack(); });
    top->addWidget(back_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    title_ = new QLabel(header_);
    title_->setObjectName(QStringLiteral("hubTitle"));
    subtitle_ = new QLabel(empresaNombre_, header_);
    subtitle_->setObjectName(QStringLiteral("hubSubtitle"));
    // The company name is stored data; both stay on one line.
    subtitle_->setTextFormat(Qt::PlainText);
    title_->setTextFormat(Qt::PlainText);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    top->addLayout(titles, 1);
    headerLayout_->addLayout(top);
    auto* chips = new FlowLayout(nullptr, 8);
    chipTrabajadores_ = new StateChip(QString(), StateChip::Tone::neutral, header_);
    chipCategorias_ = new StateChip(QString(), StateChip::Tone::neutral, header_);
    chipAdmins_ = new StateChip(QString(), StateChip::Tone::neutral, header_);
    chipTrabajadores_->setObjectName(QStringLiteral("chipTrabajadores"));
    chipCategorias_->setObjectName(QStringLiteral("chipCategorias"));
    chipAdmins_->setObjectName(QStringLiteral("chipAdmins"));
    chips->addWidget(chipTrabajadores_);
    chips->addWidget(chipCategorias_);
    chips->addWidget(chipAdmins_);
    headerLayout_->addLayout(chips);

    // The tab bar scrolls sideways without a bar of its own (it would draw a
    // line under the tabs).
    tabScroll_ = new ScrollRow(column_);
    tabScroll_->setObjectName(QStringLiteral("hubTabScroll"));
    tabBar_ = tabScroll_->widget();
    tabBar_->setObjectName(QStringLiteral("hubTabBar"));
    tabRow_ = tabScroll_->row();
    tabRow_->setContentsMargins(8, 0, 8, 0);
    tabRow_->setSpacing(4);
    tabScroll_->setFixedHeight(48);
    tabScroll_->hide();

    columnLayout_->addWidget(header_);
    columnLayout_->addWidget(tabScroll_);

    stack_ = new QStackedWidget(column_);
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressSpinner(loading, kGestionBrand, 36, 3), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    loading_ = loading;
    auto* failure = new EmptyState(AppIcon::warning, QString(), QString(), stack_);
    connect(failure, &EmptyState::actionTriggered, this, [this] { async::reportingFailures(_cargarPermisos()); });
    failure_ = failure;
    stack_->addWidget(loading_);
    stack_->addWidget(failure_);
    columnLayout_->addWidget(stack_, 1);

    recarga_ = new QTimer(this);
    recarga_->setSingleShot(true);
    recarga_->setInterval(80);
    connect(recarga_, &QTimer::timeout, this, &GestionEmpresaScreen::reloadStats);

    fab_ = new FloatingActionButton(AppIcon::add, this);
    fab_->setObjectName(QStringLiteral("hubFab"));
    fab_->hide();
    connect(fab_, &QPushButton::clicked, this, &GestionEmpresaScreen::onFloatingAction);

    layoutForWidth();
    retranslate();
    applyTheme();
}

QStringList GestionEmpresaScreen::visibleTabs(const CompanyPermissions& permissions,
                                              const std::function<bool(const QString&)>& available)
{
    QStringList ids;
    for (const TabSpec& t : kTabs) {
        const QString id = QString::fromLatin1(t.id);
        if (permissions.*(t.flag) && available(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        ids.append(QStringLiteral("workers"));
    return ids;
}

QString GestionEmpresaScreen::badgeText(qint64 pending)
{
    if (pending <= 0)
        return {};
    return pending > 99 ? QStringLiteral("99+") : QString::number(pending);
}

bool GestionEmpresaScreen::isSupervisor() const
{
    return permissions_.isCompanyAdmin && !permissions_.isSuperAdmin;
}

QString GestionEmpresaScreen::tabLabel(int index) const
{
    if (index < 0 || index >= tabIds_.size())
        return {};
    const QString lang = languageCode();
    const QString& id = tabIds_[index];
    if (id == QLatin1String("workers"))
        return isSupervisor() ? AppTexts::equipo(lang) : AppTexts::trabajadores(lang);
    if (id == QLatin1String("categories"))
        return AppTexts::categorias(lang);
    if (id == QLatin1String("records"))
        return isSupervisor() ? AppTexts::supervision(lang) : AppTexts::gestionRegistros(lang);
    if (id == QLatin1String("admins"))
        return AppTexts::admins(lang);
    return AppTexts::configurar(lang);
}

QString GestionEmpresaScreen::pendingBadge() const
{
    const int i = tabIds_.indexOf(QStringLiteral("records"));
    return i >= 0 && i < tabButtons_.size() ? static_cast<HubTab*>(tabButtons_[i])->badge() : QString();
}

void GestionEmpresaScreen::showEvent(QShowEvent* event)
{
    AppScreen::showEvent(event);
    if (!started_) {
        started_ = true;
        async::reportingFailures(load());
    }
}

QCoro::Task<> GestionEmpresaScreen::load()
{
    started_ = true;
    QPointer<GestionEmpresaScreen> self(this);
    auto permisos = _cargarPermisos();
    auto datos = _cargarDatos();
    co_await permisos;
    co_await datos;
    if (self)
        co_await self->_escucharDatos();
}

QCoro::Task<> GestionEmpresaScreen::_escucharDatos()
{
    if (!vigilancia_.empty())
        co_return;
    QPointer<GestionEmpresaScreen> self(this);
    try {
        EmpresaSettingsService service;
        // Named first: GCC 12 destroys temporaries made inside a co_await
        // twice, and this one holds a QPointer.
        std::function<void()> cambio = [self] {
            if (self)
                self->recarga_->start();
        };
        auto registros = co_await service.escucharEstadisticas(empresaId_, std::move(cambio));
        if (self)
            self->vigilancia_ = std::move(registros);
    } catch (const std::exception& e) {
        // The counters stay as last read; the loads named above still run.
        qWarning().noquote() << QStringLiteral("Error siguiendo los datos: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> GestionEmpresaScreen::_cargarPermisos()
{
    QPointer<GestionEmpresaScreen> self(this);
    permissionsFailed_ = false;
    stack_->setCurrentWidget(loading_);
    CompanyPermissions permissions;
    try {
        permissions = co_await PermissionService::getCompanyPermissions(empresaId_);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Without rights there are no tabs: say so, offer a retry; the back
        // button of the header stays.
        qWarning().noquote() << "Error cargando permisos:" << e.what();
        permissionsFailed_ = true;
        stack_->setCurrentWidget(failure_);
        retranslate();
        co_return;
    }
    if (!self)
        co_return;
    permissions_ = permissions;
    tabIds_ = visibleTabs(permissions_, tabBuilt);
    permissionsLoaded_ = true;
    rebuildTabs();
}

QCoro::Task<> GestionEmpresaScreen::_cargarDatos()
{
    QPointer<GestionEmpresaScreen> self(this);
    try {
        EmpresaSettingsService empresaSettingsService;
        const EmpresaHubStats stats = co_await empresaSettingsService.cargarEstadisticas(empresaId_);
        if (!self)
            co_return;
        if (stats.color)
            companyColor_ = QColor::fromRgba(*stats.color);
        if (!stats.nombre.isEmpty()) {
            empresaNombre_ = stats.nombre;
            subtitle_->setText(empresaNombre_);
        }
        trabajadores_ = stats.trabajadoresActivos;
        categorias_ = stats.categoriasActivas;
        admins_ = stats.admins;
        pendientes_ = stats.registrosPendientes;
        updateCounters();
        applyTheme();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cargando datos: ") + QString::fromUtf8(e.what());
    }
}

void GestionEmpresaScreen::rebuildTabs()
{
    for (QPushButton* b : tabButtons_)
        b->deleteLater();
    tabButtons_.clear();
    while (tabRow_->count() > 0)
        delete tabRow_->takeAt(0);
    for (int i = 0; i < tabIds_.size(); ++i) {
        auto* tab = new HubTab(tabIcon(tabIds_[i]), tabBar_);
        tab->setObjectName(QStringLiteral("tab_") + tabIds_[i]);
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        tabRow_->addWidget(tab);
        tabButtons_.append(tab);
    }
    tabRow_->addStretch(1);
    tabScroll_->show();
    current_ = std::clamp(current_, 0, static_cast<int>(tabIds_.size()) - 1);
    selectTab(current_);
    retranslate();
    applyTheme();
}

QWidget* GestionEmpresaScreen::pageFor(const QString& tabId)
{
    if (QWidget* page = pages_.value(tabId))
        return page;
    // Every tab is its screen embedded, with the callback of its changes. A
    // worker created or deleted from the workers tab closes the hub with
    // true (the workspace reads its companies again); a full save of the
    // settings keeps the owner on the tab and the workspace reloads when the
    // hub closes.
    QPointer<GestionEmpresaScreen> self(this);
    const auto cerrarConCambios = [self] {
        if (self)
            self->noteCompanyChanged();
    };
    const auto trabajadoresCambiados = [self] {
        if (!self)
            return;
        self->companyChanged_ = true;
        async::reportingFailures(self->salir(true));
    };
    const auto recargarContadores = [self] {
        if (self)
            self->reloadStats();
    };
    QWidget* page = nullptr;
    if (tabId == QLatin1String("workers"))
        page = AppRoutes::build(GestionTrabajadoresScreenArgs{.empresaId = empresa_,
                                                              .empresaNombre = empresaNombre_,
                                                              .embedded = true,
                                                              .onTrabajadoresCambiados = trabajadoresCambiados});
    else if (tabId == QLatin1String("categories"))
        page = AppRoutes::build(GestionCategoriasScreenArgs{.empresaId = empresa_,
                                                            .empresaNombre = empresaNombre_,
                                                            .embedded = true,
                                                            .onCategoriasCambiadas = recargarContadores});
    else if (tabId == QLatin1String("records"))
        page = AppRoutes::build(
            GestionRegistrosScreenArgs{.empresaId = empresa_, .empresaNombre = empresaNombre_, .embedded = true});
    else if (tabId == QLatin1String("admins"))
        page = AppRoutes::build(
            GestionAdminsScreenArgs{.empresaId = empresa_, .embedded = true, .onAdminsCambiados = recargarContadores});
    else
        page = AppRoutes::build(EditarEmpresaScreenArgs{
            .empresaId = empresa_, .empresaNombre = empresaNombre_, .embedded = true, .onGuardado = cerrarConCambios});
    if (!page) {
        // The workers tab shown for lack of any other, with no screen built.
        page = new EmptyState(AppIcon::people, AppTexts::trabajadores(languageCode()));
    }
    page->setParent(stack_);
    stack_->addWidget(page);
    pages_.insert(tabId, page);
    return page;
}

void GestionEmpresaScreen::noteCompanyChanged()
{
    companyChanged_ = true;
    reloadStats();
}

bool GestionEmpresaScreen::goBack()
{
    // A change made here (a worker, the settings) has the workspace read
    // its companies again; a visit that changed nothing does not.
    async::reportingFailures(salir(companyChanged_ ? QVariant(true) : QVariant()));
    return true;
}

QCoro::Task<> GestionEmpresaScreen::salir(QVariant result)
{
    QPointer<GestionEmpresaScreen> self(this);
    bool pendientes = false;
    for (const QPointer<QWidget>& page : pages_)
        if (auto* screen = qobject_cast<AppScreen*>(page.data()))
            pendientes = pendientes || screen->hasUnsavedChanges();
    const bool go = co_await UnsavedChanges::mayGo(this, pendientes, saliendo_);
    if (go && self)
        closeScreen(result);
}

void GestionEmpresaScreen::reloadStats()
{
    async::reportingFailures(_cargarDatos());
}

void GestionEmpresaScreen::selectTab(int index)
{
    if (index < 0 || index >= tabIds_.size())
        return;
    current_ = index;
    for (int i = 0; i < tabButtons_.size(); ++i) {
        tabButtons_[i]->setChecked(i == index);
        static_cast<HubTab*>(tabButtons_[i])->refresh();
    }
    stack_->setCurrentWidget(pageFor(tabIds_[index]));
    showTab(index);
    updateFloatingAction();
}

void GestionEmpresaScreen::showTab(int index)
{
    // The chosen tab in view when the bar scrolls (a narrow window).
    if (index >= 0 && index < tabButtons_.size())
        tabScroll_->ensureShown(tabButtons_[index]);
}

bool GestionEmpresaScreen::hasFloatingAction() const
{
    return fab_ && !fab_->isHidden();
}

void GestionEmpresaScreen::updateFloatingAction()
{
    bool show = false;
    if (permissionsLoaded_ && current_ >= 0 && current_ < tabIds_.size()) {
        const QString& id = tabIds_[current_];
        if (id == QLatin1String("workers"))
            show = permissions_.canCreateWorkers && trabajadores_ > 0 && AppRoutes::has<EditarTrabajadorScreenArgs>();
        else if (id == QLatin1String("categories")) {
            QWidget* page = pages_.value(id);
            show = permissions_.canManageCategories && categorias_ > 0 && page
                   && page->metaObject()->indexOfMethod("abrirNuevaCategoria()") >= 0;
        }
    }
    fab_->setVisible(show);
    if (show) {
        const QString lang = languageCode();
        const bool workers = tabIds_[current_] == QLatin1String("workers");
        fab_->setGlyph(workers ? AppIcon::add : AppIcon::tag);
        fab_->setLabel(workers ? AppTexts::anadir(lang) : AppTexts::nueva(lang));
        fab_->place(20);
    }
}

void GestionEmpresaScreen::onFloatingAction()
{
    HapticService::lightImpact();
    if (current_ < 0 || current_ >= tabIds_.size())
        return;
    if (tabIds_[current_] == QLatin1String("categories")) {
        if (QWidget* page = pages_.value(QStringLiteral("categories")))
            QMetaObject::invokeMethod(page, "abrirNuevaCategoria");
        return;
    }
    QPointer<GestionEmpresaScreen> self(this);
    async::reportingFailures([](QPointer<GestionEmpresaScreen> self, CompanyId empresaId) -> QCoro::Task<> {
        EditarTrabajadorScreenArgs args{.empresaId = empresaId, .esCreacion = true};
        const QVariant result = co_await AppRoutes::push(self, std::move(args));
        if (self && result.toBool())
            co_await self->_cargarDatos();
    }(self, empresa_));
}

void GestionEmpresaScreen::updateCounters()
{
    const QString lang = languageCode();
    chipTrabajadores_->setText(QStringLiteral("%1 %2").arg(trabajadores_).arg(AppTexts::trabajadores(lang)));
    chipCategorias_->setText(QStringLiteral("%1 %2").arg(categorias_).arg(AppTexts::categorias(lang)));
    chipAdmins_->setText(QStringLiteral("%1 %2").arg(admins_).arg(AppTexts::admins(lang)));
    const int records = tabIds_.indexOf(QStringLiteral("records"));
    const QColor badgeFill =
        appearance().appSkin() == AppSkin::monochrome ? QColor::fromRgba(0xFF111111) : QColor::fromRgba(0xFFEF4444);
    if (records >= 0 && records < tabButtons_.size())
        static_cast<HubTab*>(tabButtons_[records])->setBadge(badgeText(pendientes_), badgeFill);
    updateFloatingAction();
}

void GestionEmpresaScreen::retranslate()
{
    const QString lang = languageCode();
    title_->setText(AppTexts::gestionEmpresaTitulo(lang));
    back_->setLabel(AppTexts::volver(lang));
    for (int i = 0; i < tabButtons_.size(); ++i)
        static_cast<HubTab*>(tabButtons_[i])->setText(tabLabel(i));
    // Once the row is laid out again in the new labels (and perhaps the
    // other reading direction), the chosen tab back in view.
    QMetaObject::invokeMethod(
        this, [this] { showTab(current_); }, Qt::QueuedConnection);
    auto* failure = static_cast<EmptyState*>(failure_);
    failure->setTitle(AppTexts::error(lang));
    failure->setMessage(AppTexts::errorCargarPermisosEmpresa(lang));
    failure->setAction(AppTexts::reintentar(lang));
    updateCounters();
}

void GestionEmpresaScreen::applyTheme()
{
    const bool dark = isDark();
    const AppSkin skin = appearance().appSkin();
    const AppSkinPalette pal = palette(skin == AppSkin::titanium ? std::optional<QColor>(companyColor_) : std::nullopt);
    const bool wide = responsiveInfoFor(this).isDesktopClass();
    auto* header = static_cast<HubHeader*>(header_);
    QColor text = Qt::white;
    if (skin == AppSkin::monochrome) {
        header->start = dark ? QColor::fromRgba(0xFF050505) : Qt::white;
        header->end = dark ? QColor::fromRgba(0xFF141414) : QColor::fromRgba(0xFFF5F5F5);
        text = dark ? Qt::white : QColor::fromRgba(0xFF111111);
    } else if (skin == AppSkin::titanium) {
        float h, s, l;
        companyColor_.getHslF(&h, &s, &l);
        const QColor muted =
            QColor::fromHslF(h, std::clamp(s * 0.56f, 0.18f, 0.48f), std::clamp(l * 0.78f, 0.24f, 0.5f));
        header->start = hubBlend(muted, QColor::fromRgba(0xFF55626E), 0.38);
        header->end = hubBlend(pal.gradientEnd, QColor::fromRgba(0xFF1A232B), 0.42);
    } else {
        header->start = hubBlend(companyColor_, QColor::fromRgba(0xFF8F63EB), 0.08);
        header->end = hubBlend(kGestionBrand, QColor::fromRgba(0xFF5225B3), 0.42);
    }
    header->radius = wide ? 24 : 0;
    header->update();
    headerText_ = text;
    title_->setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:20px;font-weight:800;}").arg(text.name()));
    subtitle_->setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:14px;}")
                                 .arg(QColor(text.red(), text.green(), text.blue(), 210).name(QColor::HexArgb)));
    back_->setColor(text);
    title_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    subtitle_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    for (StateChip* chip : {chipTrabajadores_, chipCategorias_, chipAdmins_}) {
        chip->setColor(skin == AppSkin::monochrome ? text : QColor(Qt::white));
        chip->setBackdrop(hubBlend(header->start, header->end, 0.5));
    }
    // The header's shadow on wide windows, where it floats as a card.
    if (wide) {
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(header_->graphicsEffect());
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(header_);
            header_->setGraphicsEffect(shadow);
        }
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        shadow->setColor(pal.shadow);
    } else if (header_->graphicsEffect()) {
        header_->setGraphicsEffect(nullptr);
    }
    setAutoFillBackground(true);
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, pal.background);
    setPalette(p);
    // Inside the header on wide windows (transparent, a pill on the chosen
    // tab); below it on the page's surface elsewhere (an underline).
    tabBar_->setAutoFillBackground(!wide);
    tabScroll_->viewport()->setAutoFillBackground(!wide);
    QPalette tp = tabBar_->palette();
    tp.setColor(QPalette::Window, pal.surface);
    tabBar_->setPalette(tp);
    tabScroll_->viewport()->setPalette(tp);
    tabScroll_->setStyleSheet(wide ? QStringLiteral("QScrollArea#hubTabScroll{background:transparent;}") : QString());
    const QColor selected = skin == AppSkin::defaultSkin ? kGestionBrand : pal.accentStrong;
    for (QPushButton* b : tabButtons_) {
        auto* tab = static_cast<HubTab*>(b);
        if (wide) {
            QColor pill = text;
            pill.setAlphaF(skin == AppSkin::monochrome && !dark ? 0.08f : 0.18f);
            tab->setColors(text, pill, true);
        } else {
            tab->setColors(AppTheme::readableText(pal.textPrimary, pal.surface),
                           AppTheme::readableText(selected, pal.surface), false);
        }
    }
    fab_->setFill(selected);
    updateCounters();
}

void GestionEmpresaScreen::layoutForWidth()
{
    const ResponsiveInfo info = responsiveInfoFor(this);
    const bool wide = info.isDesktopClass();
    // The column's cap and side insets of the wide classes.
    if (wide) {
        const int side = int(AdaptiveSpacing::screenHorizontal(info));
        layout()->setContentsMargins(side, 12, side, 0);
        column_->setMaximumWidth(info.size == ResponsiveSize::desktopWide ? 1440 : 1280);
        columnLayout_->setSpacing(12);
    } else {
        layout()->setContentsMargins(0, 0, 0, 0);
        column_->setMaximumWidth(QWIDGETSIZE_MAX);
        columnLayout_->setSpacing(0);
    }
    // The tab bar moves into the header on wide windows.
    const bool inHeader = tabScroll_->parentWidget() == header_;
    if (wide != inHeader || !placed_) {
        placed_ = true;
        if (inHeader)
            headerLayout_->removeWidget(tabScroll_);
        else
            columnLayout_->removeWidget(tabScroll_);
        tabScroll_->setParent(wide ? header_ : column_);
        if (wide)
            headerLayout_->addWidget(tabScroll_);
        else
            columnLayout_->insertWidget(1, tabScroll_);
        tabScroll_->setVisible(!tabButtons_.isEmpty());
        applyTheme();
    }
}

void GestionEmpresaScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const bool wide = responsiveInfoFor(this).isDesktopClass();
    if (wide != wideLayout_) {
        wideLayout_ = wide;
        layoutForWidth();
        applyTheme();
    }
    if (fab_ && fab_->isVisible())
        fab_->place(20);
    showTab(current_);
}

KALVENTO_ROUTE(GestionEmpresaScreenArgs,
               [](const GestionEmpresaScreenArgs& args) { return new GestionEmpresaScreen(args); });
