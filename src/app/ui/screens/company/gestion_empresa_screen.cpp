/*
 * Runs the hub of one company. On first show the permissions and the figures load side by side;
 * the permissions give the tab ids, rebuildTabs makes a button for each, and selectTab has a tab's
 * page built when it is first chosen and kept in pages_. The figures feed the header counters, the
 * records badge and the floating button through updateCounters, and are read again when the store
 * or an embedded page reports a change. The coroutines hold a QPointer to the screen and check it
 * after a wait, since the screen may have been destroyed meanwhile.
 */
#include "screens/company/gestion_empresa_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "responsive/responsive_builder.h"
#include "screens/company/gestion_empresa/hub_header.h"
#include "screens/company/gestion_empresa/hub_pages.h"
#include "screens/company/gestion_empresa/hub_tab.h"
#include "screens/workers/editar_trabajador_screen_args.h"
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
#include "widgets/layout/scroll_row.h"
#include "widgets/progress_spinner.h"
#include "widgets/unsaved_changes.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    // A stretch of 1000 against 1 at each side gives the column nearly the whole width until its
    // maximum is reached; then the two side stretches share the rest equally and centre it.
    page->addWidget(column_, 1000);
    page->addStretch(1);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);

    header_ = new HubHeader(empresaNombre_, column_);
    connect(header_->backButton(), &QAbstractButton::clicked, this, [this] { goBack(); });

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
    loadingLayout->addWidget(new ProgressSpinner(loading, HubHeader::brand(), 36, 3), 0, Qt::AlignCenter);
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
    // Each start() begins the 80 ms again: changes at 0, 50 and 100 ms give one reload at about
    // 180 ms.
    recarga_->setInterval(80);
    connect(recarga_, &QTimer::timeout, this, &GestionEmpresaScreen::reloadStats);

    fab_ = new FloatingActionButton(AppIcon::add, this);
    fab_->setObjectName(QStringLiteral("hubFab"));
    fab_->hide();
    connect(fab_, &QPushButton::clicked, this, &GestionEmpresaScreen::onFloatingAction);

    // These touch the header, the failure page and the floating button, so they run once all of
    // those exist. The first call finds placed_ false and places the tab bar whatever the width.
    layoutForWidth();
    retranslate();
    applyTheme();
}

QStringList GestionEmpresaScreen::visibleTabs(const CompanyPermissions& permissions,
                                              const std::function<bool(const QString&)>& available)
{
    return hubpages::visibleTabs(permissions, available);
}

QString GestionEmpresaScreen::badgeText(qint64 pending)
{
    if (pending <= 0)
        return {};
    return pending > 99 ? QStringLiteral("99+") : QString::number(pending);
}

// A super admin keeps the plain labels even when the company-admin flag is set too.
bool GestionEmpresaScreen::isSupervisor() const
{
    return permissions_.isCompanyAdmin && !permissions_.isSuperAdmin;
}

QString GestionEmpresaScreen::tabLabel(int index) const
{
    if (index < 0 || index >= tabIds_.size())
        return {};
    return hubpages::tabLabel(tabIds_[index], isSupervisor(), languageCode());
}

// The badge belongs to the records tab; without that tab, or before the buttons exist, the answer
// is an empty string.
QString GestionEmpresaScreen::pendingBadge() const
{
    const int i = tabIds_.indexOf(QStringLiteral("records"));
    return i >= 0 && i < tabButtons_.size() ? static_cast<HubTab*>(tabButtons_[i])->badge() : QString();
}

void GestionEmpresaScreen::showEvent(QShowEvent* event)
{
    AppScreen::showEvent(event);
    // A widget gets a show event each time it comes back into view, and only the first may load.
    // load() sets the flag too, so a direct call before the first show is not followed by a second
    // load.
    if (!started_) {
        started_ = true;
        async::reportingFailures(load());
    }
}

QCoro::Task<> GestionEmpresaScreen::load()
{
    started_ = true;
    QPointer<GestionEmpresaScreen> self(this);
    // A QCoro task starts running when it is created, so both reads are under way before the first
    // co_await; awaiting each call directly would run them one after the other.
    auto permisos = _cargarPermisos();
    auto datos = _cargarDatos();
    co_await permisos;
    co_await datos;
    if (self)
        co_await self->_escucharDatos();
}

QCoro::Task<> GestionEmpresaScreen::_escucharDatos()
{
    // Registrations already held mean the store is being followed, so a later load() adds no
    // second set.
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
    // A retry comes through here too, and the spinner then replaces the failure page while it
    // runs.
    stack_->setCurrentWidget(loading_);
    // Read into a local first: permissions_ is written only after the check that the screen still
    // exists.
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
    // The ids must be in place before rebuildTabs, which makes its buttons and clamps current_
    // from them.
    tabIds_ = visibleTabs(permissions_, hubpages::tabBuilt);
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
        // When the answer brings no colour or no name, the screen keeps the one it already has.
        if (stats.color)
            companyColor_ = QColor::fromRgba(*stats.color);
        if (!stats.nombre.isEmpty()) {
            empresaNombre_ = stats.nombre;
            header_->setNombre(empresaNombre_);
        }
        trabajadores_ = stats.trabajadoresActivos;
        categorias_ = stats.categoriasActivas;
        admins_ = stats.admins;
        pendientes_ = stats.registrosPendientes;
        updateCounters();
        applyTheme();
    } catch (const std::exception& e) {
        // The figures stay as last read; before any successful read they are 0, which also keeps
        // the floating button hidden.
        qWarning().noquote() << QStringLiteral("Error cargando datos: ") + QString::fromUtf8(e.what());
    }
}

void GestionEmpresaScreen::rebuildTabs()
{
    for (QPushButton* b : tabButtons_)
        b->deleteLater();
    tabButtons_.clear();
    // takeAt hands over the layout items alone, the stretch included; deleting one does not delete
    // the button it held.
    while (tabRow_->count() > 0)
        delete tabRow_->takeAt(0);
    for (int i = 0; i < tabIds_.size(); ++i) {
        auto* tab = new HubTab(hubpages::tabIcon(tabIds_[i]), tabBar_);
        tab->setObjectName(QStringLiteral("tab_") + tabIds_[i]);
        // The index is captured by value and means a place in the present tabIds_, so the buttons
        // have to be remade whenever the ids change.
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        tabRow_->addWidget(tab);
        tabButtons_.append(tab);
    }
    tabRow_->addStretch(1);
    tabScroll_->show();
    // The chosen index may lie past the end after a reload with fewer rights: 4 with two tabs left
    // becomes 1. std::clamp needs at least one id, which visibleTabs promises by falling back to
    // "workers".
    current_ = std::clamp(current_, 0, static_cast<int>(tabIds_.size()) - 1);
    selectTab(current_);
    // The new buttons have neither words nor colours yet; these two calls also bring them the
    // badge.
    retranslate();
    applyTheme();
}

QWidget* GestionEmpresaScreen::pageFor(const QString& tabId)
{
    // An entry turns null when its page is destroyed, and the page is then built anew; a living
    // page is returned as it is, so switching tabs keeps its state.
    if (QWidget* page = pages_.value(tabId))
        return page;
    // Every tab is its screen embedded, with the callback of its changes. A
    // worker created or deleted from the workers tab closes the hub with
    // true (the workspace reads its companies again); a full save of the
    // settings keeps the owner on the tab and the workspace reloads when the
    // hub closes.
    QPointer<GestionEmpresaScreen> self(this);
    // A page may call back after the hub has gone, hence the QPointer in each callback.
    const auto cerrarConCambios = [self] {
        if (self)
            self->noteCompanyChanged();
    };
    const auto trabajadoresCambiados = [self] {
        if (!self)
            return;
        // The flag is set before leaving: if the user stays because of unsaved changes, a later
        // Back still reports the change.
        self->companyChanged_ = true;
        async::reportingFailures(self->salir(true));
    };
    const auto recargarContadores = [self] {
        if (self)
            self->reloadStats();
    };
    QWidget* page = hubpages::buildPage(tabId, empresa_, empresaNombre_,
                                        {.companySaved = cerrarConCambios,
                                         .workersChanged = trabajadoresCambiados,
                                         .countsChanged = recargarContadores},
                                        languageCode());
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
    // A destroyed page, or one that is not an AppScreen, casts to null and is passed over; a
    // single page with unsaved changes is enough to ask.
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
        // A click on a checkable button toggles it before clicked arrives, so clicking the chosen
        // tab would uncheck it; setting every state here puts it back.
        tabButtons_[i]->setChecked(i == index);
        static_cast<HubTab*>(tabButtons_[i])->refresh();
    }
    // The page must exist before updateFloatingAction runs, which looks up the categories page in
    // pages_.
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
        // The button stays away while the worker count is 0, and also when AppRoutes has no route
        // for the worker form.
        if (id == QLatin1String("workers"))
            show = permissions_.canCreateWorkers && trabajadores_ > 0 && AppRoutes::has<EditarTrabajadorScreenArgs>();
        else if (id == QLatin1String("categories")) {
            QWidget* page = pages_.value(id);
            // indexOfMethod gives -1 unless the page declares abrirNuevaCategoria() as a slot or
            // invokable, so the button shows only when onFloatingAction can call it by name.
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
    // The lambda object dies at the end of this statement while its coroutine runs on, so the
    // pointer and the id are passed as parameters, which the coroutine frame copies; captures
    // would dangle.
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
    header_->setCounters(trabajadores_, categorias_, admins_, lang);
    // Figures can arrive before the permissions; there is no records button then, and the badge
    // waits for rebuildTabs.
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
    header_->retranslate(lang);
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
    // applyColors returns the text colour that the tabs take when they lie on the header.
    const QColor text = header_->applyColors(skin, dark, companyColor_, pal, wide);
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
    const QColor selected = skin == AppSkin::defaultSkin ? HubHeader::brand() : pal.accentStrong;
    for (QPushButton* b : tabButtons_) {
        auto* tab = static_cast<HubTab*>(b);
        if (wide) {
            QColor pill = text;
            // The pill is the text colour thinned out: 18 % opaque, or 8 % in the light monochrome
            // skin.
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
    // The bar moves only when its place changes, plus once from the constructor to settle the
    // first place.
    if (wide != inHeader || !placed_) {
        placed_ = true;
        if (inHeader)
            header_->content()->removeWidget(tabScroll_);
        else
            columnLayout_->removeWidget(tabScroll_);
        // setParent hides the widget, so its visibility is set again below; with no tabs yet the
        // bar stays hidden.
        tabScroll_->setParent(wide ? header_ : column_);
        // On the way back, index 1 puts the bar between the header and the stack.
        if (wide)
            header_->content()->addWidget(tabScroll_);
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
    // wideLayout_ starts false, so a first resize to a wide size lays the screen out again;
    // resizes that stay on the same side cost no restyling.
    if (wide != wideLayout_) {
        wideLayout_ = wide;
        layoutForWidth();
        applyTheme();
    }
    // The floating button is placed by hand and not by a layout, so a resize has to place it
    // again.
    if (fab_ && fab_->isVisible())
        fab_->place(20);
    showTab(current_);
}

KALVENTO_ROUTE(GestionEmpresaScreenArgs,
               [](const GestionEmpresaScreenArgs& args) { return new GestionEmpresaScreen(args); });
