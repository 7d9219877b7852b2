/*
 * Shows the workers of one company as a list of cards that can be searched, reordered and opened.
 * Store snapshots, rights and colours arrive through separate coroutines; each leaves its result
 * in a member and asks for a rebuild, and the rebuild waits until all three have reported. It
 * filters the sorted documents into the shown rows, compares what the cards would be built from
 * with what they were built from, and on a difference lays out bare rows that are filled with
 * cards in batches. Every coroutine that touches the screen after a wait must first check that it
 * still exists.
 */
#include "screens/workers/gestion_trabajadores_screen.h"

#include "screens/maps/mapa_ubicaciones_admin_screen_args.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "screens/workers/gestion_trabajadores/gestion_log.h"
#include "screens/workers/gestion_trabajadores/trabajador_card.h"
#include "screens/workers/gestion_trabajadores/trabajadores_empty_state.h"

#include "async/report_failures.h"
#include "services/firestore_sync_service.h"
#include "services/permission_service.h"
#include "services/workers/trabajador_admin_service.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "responsive/responsive_builder.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_icons.h"
#include "widgets/card_drag_list.h"
#include "widgets/haptic_service.h"

#include "platform/store/listener_registration.h"
#include "platform/store/snapshots.h"
#include "utils/name_text.h"
#include "utils/store_failure_text.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcGestion, "GestionTrabajadores")

namespace {
// The worker's id travels with its item, so a row dragged elsewhere can still be matched to its
// worker when its card is built or the new order is read.
constexpr auto kIdRole = Qt::UserRole + 1;
// Cards built on a list's first pass at the least, whatever is in sight.
constexpr int kPrimerasTarjetas = 12;
// The time a later pass may spend building cards before the loop turns.
constexpr int kTandaMs = 8;
}  // namespace

// When embedded, bar_ and add_ stay null, which is why later code tests add_ before using it. The
// timers and child widgets must all exist before the loading calls at the end, as those lead to
// rebuild().
GestionTrabajadoresScreen::GestionTrabajadoresScreen(const GestionTrabajadoresScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      onCambiados_(args.onTrabajadoresCambiados),
      embedded_(args.embedded),
      service_(std::make_shared<TrabajadorAdminService>(empresaId_))
{
    setObjectName(QStringLiteral("GestionTrabajadoresScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 8, 16, 12);
    root->setSpacing(12);
    // Inside the hub the hub's title, back control and add action lead and
    // the list has no bar of its own. Opened alone (where the hub is not
    // built) it needs a way back and a way to add.
    if (!embedded_) {
        bar_ = new AppBar(empresaNombre_, this);
        bar_->setBackVisible(true);
        add_ = new QPushButton(this);
        add_->setObjectName(QStringLiteral("addWorkerButton"));
        add_->setCursor(Qt::PointingHandCursor);
        add_->setVisible(false);
        bar_->addActionWidget(add_);
        root->addWidget(bar_);
    }

    // The content, centred and capped on desktop widths.
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("workersContent"));
    auto* cv = new QVBoxLayout(content_);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(12);
    centre->addStretch(0);
    centre->addWidget(content_, 1);
    centre->addStretch(0);
    root->addLayout(centre, 1);

    search_ = new QLineEdit(content_);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setClearButtonEnabled(true);
    search_->setFixedHeight(42);
    searchGlyph_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    cv->addWidget(search_);

    stack_ = new QStackedWidget(content_);
    cv->addWidget(stack_, 1);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    stack_->addWidget(status_);
    list_ = new CardDragList(this);
    list_->setObjectName(QStringLiteral("workerList"));
    list_->setSpacing(6);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    stack_->addWidget(list_);
    // The viewport is watched rather than the list, since the card widths follow from the
    // viewport's own width.
    list_->viewport()->installEventFilter(this);
    empty_ = new TrabajadoresEmptyState(this);
    stack_->addWidget(empty_);
    // A single shot at zero interval: starting it again while it is pending only restarts it, so
    // several rebuild() calls in one turn of the loop end in one rebuildNow().
    rebuildTimer_ = new QTimer(this);
    rebuildTimer_->setSingleShot(true);
    rebuildTimer_->setInterval(0);
    connect(rebuildTimer_, &QTimer::timeout, this, [this] { rebuildNow(); });
    tandaTimer_ = new QTimer(this);
    tandaTimer_->setSingleShot(true);
    tandaTimer_->setInterval(0);
    connect(tandaTimer_, &QTimer::timeout, this, [this] { construirTanda(false); });

    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    if (add_)
        connect(add_, &QPushButton::clicked, this, [this] { async::reportingFailures(_crearTrabajador()); });
    connect(empty_->addButton(), &QPushButton::clicked, this, [this] { async::reportingFailures(_crearTrabajador()); });
    // A drop changes only the order of the list's rows; onRowsMoved() reads that order back and
    // saves it.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this, [this] { onRowsMoved(); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int i = list_->row(item);
        if (i >= 0 && i < shown_.size())
            async::reportingFailures(_editarTrabajador(shown_[i]));
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int i = list_->row(item);
        if (i >= 0 && i < shown_.size())
            async::reportingFailures(_editarTrabajador(shown_[i]));
    });

    // A QCoro task runs at once up to its first wait, so even the first of these calls may reach
    // the widgets and rebuildTimer_ before it returns.
    async::reportingFailures(_escucharTrabajadores());
    retranslate();
    applyTheme();
    async::reportingFailures(_cargarPermisos());
    async::reportingFailures(_cargarColores());
}

// Defined here because the header only forward declares the listener type, and destroying a
// unique_ptr needs the complete one.
GestionTrabajadoresScreen::~GestionTrabajadoresScreen() = default;

// Both callbacks hold a QPointer instead of the bare screen, so a snapshot or an error delivered
// after the screen is gone does nothing. The service is held by a local copy for the length of the
// wait.
QCoro::Task<> GestionTrabajadoresScreen::_escucharTrabajadores()
{
    QPointer<GestionTrabajadoresScreen> self(this);
    const auto service = service_;
    std::function<void(const QList<cloud::DocumentSnapshot>&)> onDocs =
        [self](const QList<cloud::DocumentSnapshot>& docs) {
            if (self)
                self->onDocs(docs);
        };
    std::function<void(const std::exception&)> onError = [self](const std::exception& error) {
        if (!self)
            return;
        // The text stays in error_ and hides the list until the next snapshot clears it in
        // onDocs().
        self->error_ = userErrorText(error, self->languageCode());
        self->rebuild();
    };
    try {
        auto listener = co_await service->escucharTrabajadores(onDocs, onError);
        // If the screen closed during the wait, the registration is not stored and goes away with
        // this coroutine.
        if (self)
            self->listener_ = std::move(listener);
    } catch (const std::exception& e) {
        // A list that cannot follow the store says so in place of the rows.
        if (!self)
            co_return;
        error_ = userErrorText(e, languageCode());
        rebuild();
    }
}

QString GestionTrabajadoresScreen::iniciales(const QString& nombre)
{
    return NameText::initials(nombre);
}

// Falls back in two steps. With 100 pixels to fill, a name 140 wide is replaced by its short form
// if that takes 90; if the short form takes 110 it does not fit either, and the whole name is
// returned for the caller to deal with. Runs of spaces are collapsed first, and a blank name gives
// an empty string.
QString GestionTrabajadoresScreen::nombreParaAncho(const QString& nombre, const QFontMetrics& m, int width)
{
    const QString limpio = nombre.simplified();
    if (limpio.isEmpty() || m.horizontalAdvance(limpio) <= width)
        return limpio;
    const QString corto = NameText::shortName(limpio);
    return m.horizontalAdvance(corto) <= width ? corto : limpio;
}

QCoro::Task<> GestionTrabajadoresScreen::_cargarPermisos()
{
    QPointer<GestionTrabajadoresScreen> self(this);
    try {
        const CompanyPermissions p = co_await PermissionService::getCompanyPermissions(empresaId_);
        if (!self)
            co_return;
        permisos_ = p;
        permisosListos_ = true;
        // retranslate() and not just rebuild(), because the add button's visibility depends on the
        // rights too; it ends in rebuild() itself.
        retranslate();
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error cargando permisos" << e.what();
        if (!self)
            co_return;
        // Marked as ready even on failure, or the list would stay on its waiting text. The rights
        // held before the call remain in force.
        permisosListos_ = true;
        rebuild();
    }
}

// Loads the company colour and then the category colours, each with its own error handling, so
// that one failing does not cost the other. It runs again after a worker is created or edited; the
// cards are then built again only if what they are made from has changed.
QCoro::Task<> GestionTrabajadoresScreen::_cargarColores()
{
    QPointer<GestionTrabajadoresScreen> self(this);
    // If the first load fails, the second starts without a check that the screen still exists, so
    // it has to work from this copy and not from the member.
    const auto service = service_;
    try {
        const std::optional<EmpresaModel> e = co_await FirestoreSyncService::obtenerEmpresa(empresaId_);
        if (!self)
            co_return;
        if (e && e->colorHex && !e->colorHex->isEmpty())
            colorEmpresa_ = WelcomeScreen::hexToColor(*e->colorHex);
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error cargando color empresa" << e.what();
    }
    try {
        const auto cats = co_await service->todasLasCategorias();
        if (!self)
            co_return;
        // Cleared only once the new categories are in hand, so a failed load keeps the colours
        // known so far.
        colorPorId_.clear();
        colorPorNombre_.clear();
        for (const auto& c : cats) {
            // Indexed by id and by name, as colorCategoria() tries both. Where two categories
            // share a name, the later one replaces the earlier in the name table.
            colorPorId_.insert(c.id, WelcomeScreen::hexToColor(c.colorHex.toUpper()));
            if (!c.nombre.isEmpty())
                colorPorNombre_.insert(c.nombre, WelcomeScreen::hexToColor(c.colorHex.toUpper()));
        }
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error cargando colores de categorias" << e.what();
    }
    if (!self)
        co_return;
    // Set whether or not the loads succeeded, since rebuildNow() holds the list back until then.
    // Cards fall back to colorEmpresa_ for any colour not found.
    coloresListos_ = true;
    applyTheme();
}

// The category id the worker has for this company comes first, then the category's name, then the
// company colour. An id missing from colorPorId_ does not end the search: the name is still tried.
QColor GestionTrabajadoresScreen::colorCategoria(const TrabajadorModel& t) const
{
    if (const auto id = t.categoriaIdParaEmpresa(empresaId_); id && colorPorId_.contains(*id))
        return colorPorId_.value(*id);
    const QString nombre = t.categoria.trimmed();
    if (!nombre.isEmpty() && colorPorNombre_.contains(nombre))
        return colorPorNombre_.value(nombre);
    return colorEmpresa_;
}

void GestionTrabajadoresScreen::onDocs(const QList<cloud::DocumentSnapshot>& docs)
{
    cargado_ = true;
    error_.clear();
    sorted_ = TrabajadorAdminService::ordenar(docs);
    // One repair of the sort order at a time. A snapshot arriving while one is running is still
    // shown, but starts no second repair.
    if (!normalizando_) {
        normalizando_ = true;
        QPointer<GestionTrabajadoresScreen> self(this);
        // The lambda captures nothing and takes everything as parameters: those are copied into
        // the coroutine and last as long as it does, while captures would die with the lambda when
        // onDocs() returns.
        auto repair = [](QPointer<GestionTrabajadoresScreen> self, std::shared_ptr<TrabajadorAdminService> s,
                         QList<cloud::DocumentSnapshot> docs) -> QCoro::Task<> {
            try {
                co_await s->_ensureTrabajadorSortOrder(docs);
            } catch (const std::exception& e) {
                qCWarning(lcGestion) << "Error normalizando orden de trabajadores" << e.what();
            }
            // Reached after success and failure alike, so a failed repair is tried again with the
            // next snapshot.
            if (self)
                self->normalizando_ = false;
        };
        async::reportingFailures(repair(self, service_, docs));
    }
    rebuild();
}

void GestionTrabajadoresScreen::rebuild()
{
    rebuildTimer_->start();
}

// Decides which page of the stack is seen: an error first, then the waiting text until documents,
// rights and colours have all reported, then the rows or the empty page. Call it through
// rebuild(), so that changes made together are handled once.
void GestionTrabajadoresScreen::rebuildNow()
{
    if (!error_.isEmpty()) {
        status_->setText(AppTexts::errorConDetalle(languageCode(), error_));
        stack_->setCurrentWidget(status_);
        return;
    }
    if (!cargado_ || !permisosListos_ || !coloresListos_) {
        status_->setText(QStringLiteral("…"));
        stack_->setCurrentWidget(status_);
        return;
    }
    const QString q = search_->text().toLower();
    // Dragging needs an empty search, because onRowsMoved() saves the ids of the rows in the list:
    // a filtered list would hand over an order with workers left out.
    const bool arrastrable = q.isEmpty() && permisos_.canReorderWorkers;
    // Has to cover whatever buildCard() reads. An input added there but not here would leave old
    // cards standing when it changes.
    CardsKey key{.ids = {},
                 .datos = {},
                 .categorias = {},
                 .palette = palette(colorEmpresa_),
                 .lang = languageCode(),
                 .empresa = colorEmpresa_,
                 .oscuro = isDark(),
                 .escritorio = responsiveInfoFor(this).isDesktopClass(),
                 .direction = layoutDirection(),
                 .devicePixelRatio = devicePixelRatioF(),
                 .permisos = permisos_,
                 .arrastrable = arrastrable,
                 .reporte = AppRoutes::has<ReporteMensualScreenArgs>(),
                 .mapa = AppRoutes::has<MapaUbicacionesAdminScreenArgs>()};
    // Filled in the same loop as the key's three lists, so position i means the same worker in all
    // of them. It is refreshed even when the cards are kept.
    shown_.clear();
    for (const auto& d : sorted_) {
        const TrabajadorModel t = TrabajadorAdminService::filaDeLista(empresaId_, d);
        if (q.isEmpty() || t.nombre.toLower().contains(q) || t.categoria.toLower().contains(q)) {
            shown_.append(t);
            key.ids.append(d.id());
            key.datos.append(d.data());
            key.categorias.append(colorCategoria(t));
        }
    }
    // Set before any card is built, as buildCard() asks the list whether dragging is on.
    list_->setDragDropMode(arrastrable ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    list_->setDragEnabled(arrastrable);
    // Building and placing a card costs milliseconds: a language, theme or
    // rights change that leaves every card as it is keeps them.
    // Two hundred of them take most of a second: the rows are laid out at
    // once with the heights they had, and the cards follow over several
    // turns, those in sight first.
    if (construidas_ != key) {
        const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
        // Heights are kept by worker id, so they survive a change of order or filter. Rows still
        // without a card are passed over, since their height is only an estimate.
        QHash<QString, int> altos;
        for (int i = 0; i < list_->count(); ++i)
            if (QListWidgetItem* item = list_->item(i); list_->itemWidget(item))
                altos.insert(item->data(kIdRole).toString(), item->sizeHint().height());
        // The lookups are emptied before the list, because filaDeTarjeta_ holds plain pointers to
        // items that clear() deletes, and eventFilter() reads it.
        porConstruir_.clear();
        filaDeTarjeta_.clear();
        filaPorId_.clear();
        list_->clear();
        int enVista = 0;
        int y = 0;
        for (int i = 0; i < shown_.size(); ++i) {
            const TrabajadorModel& t = shown_[i];
            filaPorId_.insert(t.id, i);
            auto* item = new QListWidgetItem(list_);
            item->setData(kIdRole, t.id);
            const int alto = altos.value(t.id, altoEstimado_);
            item->setSizeHint(QSize(0, alto));
            // Counts the rows that lie wholly above the scroll position. With cards 80 high and a
            // spacing of 6 a row takes 92; scrolled to 300, the rows ending at 92, 184 and 276 are
            // passed, so enVista is 3 and building starts with the fourth row.
            y += alto + 2 * list_->spacing();
            if (y <= scroll)
                enVista = i + 1;
        }
        // Starts at the first row in sight and wraps round: ten rows with enVista at 3 are queued
        // as 3 to 9, then 0 to 2. If every row ends above the old scroll position, enVista equals
        // the row count and the order starts at 0. With no rows the loop does not run, so nothing
        // is divided by zero.
        for (int i = 0; i < shown_.size(); ++i)
            porConstruir_.append(QPersistentModelIndex(list_->model()->index((enVista + i) % shown_.size(), 0)));
        list_->verticalScrollBar()->setValue(scroll);
        // Stored although later batches still owe cards: a rebuild with an equal key then leaves
        // the queue alone, and the remaining cards come out with the same look.
        construidas_ = std::move(key);
        construirTanda(true);
    }
    // Tests the filtered rows, so a search without a match leads here as well as a company without
    // workers.
    if (shown_.isEmpty()) {
        empty_->setPuedeCrear(permisos_.canCreateWorkers);
        stack_->setCurrentWidget(empty_);
    } else {
        stack_->setCurrentWidget(list_);
    }
}

void GestionTrabajadoresScreen::construirTanda(bool primera)
{
    QElapsedTimer reloj;
    reloj.start();
    const int vista = list_->viewport()->height();
    int hechas = 0;
    int cubierto = 0;
    while (!porConstruir_.isEmpty()) {
        // The first pass goes on until it has both the minimum number of cards and enough height.
        // With rows of 92, a viewport of 600 still gets 12 cards, and one of 1500 gets 17, as 16
        // cover only 1472. Later passes stop on time, but only after one card, so that even a slow
        // card cannot stall the queue.
        if (primera ? hechas >= kPrimerasTarjetas && cubierto >= vista : hechas > 0 && reloj.elapsed() >= kTandaMs)
            break;
        const QPersistentModelIndex fila = porConstruir_.takeFirst();
        // The index is invalid if its row has been removed, and a row may already have its card.
        // Such entries are dropped without counting as work done.
        QListWidgetItem* item = fila.isValid() ? list_->item(fila.row()) : nullptr;
        if (!item || list_->itemWidget(item))
            continue;
        // Looked up by id and not by row number, since a drag moves rows in the list but leaves
        // shown_ in its old order.
        const int i = filaPorId_.value(item->data(kIdRole).toString(), -1);
        if (i < 0 || i >= shown_.size())
            continue;
        QWidget* card = buildCard(shown_[i]);
        card->installEventFilter(this);
        list_->setItemWidget(item, card);
        filaDeTarjeta_.insert(card, item);
        // Called outright because a resize during setItemWidget() comes before the card is in
        // filaDeTarjeta_, so eventFilter() would not act on it.
        ajustarAltura(item, card);
        altoEstimado_ = item->sizeHint().height();
        cubierto += altoEstimado_ + 2 * list_->spacing();
        ++hechas;
    }
    if (!porConstruir_.isEmpty())
        tandaTimer_->start();
}

void GestionTrabajadoresScreen::ajustarAlturas()
{
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (QWidget* card = list_->itemWidget(item))
            ajustarAltura(item, card);
    }
}

void GestionTrabajadoresScreen::ajustarAltura(QListWidgetItem* item, QWidget* card)
{
    // The row as high as its card at the list's width, chips wrapped; at the
    // width the list gave the card once it has one.
    const int ancho = std::max(1, list_->viewport()->width() - 2 * list_->spacing());
    // A card's own width counts only while it is visible; before that it has not been laid out in
    // its row and the computed width stands in.
    const int w = card->width() > 0 && card->isVisible() ? card->width() : ancho;
    const int alto = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
    // A new size hint makes the list lay out its rows, which may resize the card and lead back
    // here through eventFilter(). Leaving an unchanged height alone ends that round. A card 76
    // high gives a row of 80.
    if (item->sizeHint().height() != alto + 4)
        item->setSizeHint(QSize(0, alto + 4));
}

bool GestionTrabajadoresScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A card that changes width changes only its own row's height.
    if (event->type() == QEvent::Resize) {
        // A resized viewport changes the width for all cards at once. A widget without an entry in
        // filaDeTarjeta_ yields null and is ignored, and the event is passed on in either case.
        if (watched == list_->viewport())
            ajustarAlturas();
        else if (QListWidgetItem* item = filaDeTarjeta_.value(watched); item && list_->itemWidget(item) == watched)
            ajustarAltura(item, static_cast<QWidget*>(watched));
    }
    return AppScreen::eventFilter(watched, event);
}

// Gathers the look and the callbacks for one card. A callback stays empty when its route does not
// exist or the right for it is missing. Each one keeps its own copy of the worker, which stays
// current because changed data alters the key and brings a new card.
QWidget* GestionTrabajadoresScreen::buildCard(const TrabajadorModel& t)
{
    TrabajadorCardLook look{.palette = palette(colorEmpresa_),
                            .lang = languageCode(),
                            .categoria = colorCategoria(t),
                            .empresa = colorEmpresa_,
                            .secundario = isDark() ? QColor(0x8E8E93) : QColor(0x6B7280),
                            .escritorio = responsiveInfoFor(this).isDesktopClass(),
                            .direction = layoutDirection(),
                            .devicePixelRatio = devicePixelRatioF()};
    TrabajadorCardActions actions;
    if (AppRoutes::has<ReporteMensualScreenArgs>())
        actions.reporte = [this, t] {
            const std::optional<WorkerId> trabajador = WorkerId::from(t.id);
            // An id that does not make a valid WorkerId opens no report, while the map below is
            // handed the empty value as it is.
            if (!trabajador)
                return;
            async::reportingFailures(AppRoutes::push(
                this,
                ReporteMensualScreenArgs{.empresaId = empresa_,
                                         .trabajadorId = *trabajador,
                                         .trabajadorUid = t.uid.isEmpty() ? std::nullopt : AccountUid::from(t.uid),
                                         .trabajadorNombre = t.nombre,
                                         .embedded = false,
                                         .objetivoMensual = 160}));
        };
    if (AppRoutes::has<MapaUbicacionesAdminScreenArgs>())
        actions.mapa = [this, t] {
            HapticService::lightImpact();
            async::reportingFailures(
                AppRoutes::push(this, MapaUbicacionesAdminScreenArgs{.empresaId = empresa_,
                                                                     .empresaNombre = empresaNombre_,
                                                                     .trabajadorId = WorkerId::from(t.id)}));
        };
    if (permisos_.canActivateWorkers)
        actions.toggle = [this, t] { async::reportingFailures(_toggleActivo(t)); };
    if (permisos_.canDeleteWorkers)
        actions.eliminar = [this, t] { async::reportingFailures(_eliminarDefinitivo(t)); };
    actions.arrastrable = list_->dragEnabled();
    actions.editable = permisos_.canEditWorkers;
    return buildTrabajadorCard(t, look, actions, this);
}

void GestionTrabajadoresScreen::onRowsMoved()
{
    // The rows no longer stand as they were built: an order that fails to
    // save is put back by building them again.
    construidas_.reset();
    // The key has been dropped before this test, so a move that is not saved is also replaced by
    // the stored order at the next rebuild.
    if (!permisos_.canReorderWorkers || guardandoOrden_)
        return;
    QStringList ids;
    // The new order exists only in the list's items at this point; shown_ and sorted_ still hold
    // the old one.
    for (int i = 0; i < list_->count(); ++i)
        ids.append(list_->item(i)->data(kIdRole).toString());
    HapticService::lightImpact();
    guardandoOrden_ = true;
    QPointer<GestionTrabajadoresScreen> self(this);
    auto save = [](QPointer<GestionTrabajadoresScreen> self, std::shared_ptr<TrabajadorAdminService> s,
                   QStringList ids) -> QCoro::Task<> {
        try {
            co_await s->_saveTrabajadorOrder(ids);
        } catch (const std::exception& e) {
            qCWarning(lcGestion) << "Error guardando orden de trabajadores" << e.what();
            if (self) {
                self->toast(AppTexts::error(self->languageCode()),
                            AppTexts::errorGuardarOrdenTrabajadores(self->languageCode()), true, false);
                // sorted_ was not touched by the drag, so building from it puts the rows back
                // where they were.
                self->rebuild();
            }
        }
        if (self)
            self->guardandoOrden_ = false;
    };
    async::reportingFailures(save(self, service_, ids));
}

// Goes on only if the editor returns true. The colours are loaded again before onCambiados_ is
// told, and the screen is checked a second time because it may close during that load.
QCoro::Task<> GestionTrabajadoresScreen::_crearTrabajador()
{
    if (!permisos_.canCreateWorkers)
        co_return;
    QPointer<GestionTrabajadoresScreen> self(this);
    HapticService::lightImpact();
    EditarTrabajadorScreenArgs args{.empresaId = empresa_, .esCreacion = true};
    const QVariant r = co_await AppRoutes::push(this, std::move(args));
    if (self && r.toBool()) {
        co_await _cargarColores();
        if (self && onCambiados_)
            onCambiados_();
    }
}

// The worker is taken by value: shown_ may be refilled while the editor is open, and a reference
// into it would then dangle.
QCoro::Task<> GestionTrabajadoresScreen::_editarTrabajador(TrabajadorModel t)
{
    if (!permisos_.canEditWorkers)
        co_return;
    QPointer<GestionTrabajadoresScreen> self(this);
    HapticService::lightImpact();
    EditarTrabajadorScreenArgs args{.empresaId = empresa_, .trabajador = t, .esCreacion = false};
    const QVariant r = co_await AppRoutes::push(this, std::move(args));
    if (self && r.toBool())
        co_await _cargarColores();
}

// Also called when the rights arrive, as it sets the add button's visibility. Card texts are not
// changed in place: the language is part of the key, so the rebuild replaces the cards.
void GestionTrabajadoresScreen::retranslate()
{
    const QString lang = languageCode();
    search_->setPlaceholderText(AppTexts::buscarTrabajador(lang));
    search_->setAccessibleName(AppTexts::buscarTrabajador(lang));
    empty_->retranslate(lang);
    if (add_) {
        add_->setText(QStringLiteral("＋  ") + AppTexts::anadirTrabajador(lang));
        add_->setVisible(permisos_.canCreateWorkers);
    }
    rebuild();
}

void GestionTrabajadoresScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    // Cards are built for a width class; a window that crosses into
    // another one gets them built again.
    const ResponsiveInfo info = responsiveInfoFor(this);
    // clase_ starts out empty, so the first resize always counts as a crossing and sets the field
    // height and the width cap. Resizes within a class only refit row heights through
    // eventFilter(). The key records just whether the class is a desktop one, so a crossing that
    // leaves this and the rest of the key equal keeps the cards.
    if (info.size != clase_) {
        clase_ = info.size;
        search_->setFixedHeight(info.isDesktopClass() ? 48 : 42);
        content_->setMaximumWidth(info.size == ResponsiveSize::desktopWide ? 1220
                                  : info.isDesktopClass()                  ? 1120
                                                                           : QWIDGETSIZE_MAX);
        rebuild();
    }
}

void GestionTrabajadoresScreen::changeEvent(QEvent* event)
{
    AppScreen::changeEvent(event);
    // The direction is part of the key, so this rebuild replaces the cards.
    if (event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

// Depends on colorEmpresa_, so it runs again once the colours are loaded, and not only when the
// theme changes.
void GestionTrabajadoresScreen::applyTheme()
{
    const AppSkinPalette p = palette(colorEmpresa_);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 14px; "
                                          "padding: 0 12px; color: %3; }")
                               .arg(p.surface.name(), p.border.name(), p.textPrimary.name()));
    const AppTheme::ReadableFill relleno = AppTheme::readableFill(colorEmpresa_);
    const QString filled = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; "
                                          "padding: 8px 16px; font-weight: 600; }")
                               .arg(relleno.fill.name(), relleno.text.name());
    if (add_)
        add_->setStyleSheet(filled);
    // Rows paint nothing of their own, selected or not, so what is seen of a row is its card.
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } QListWidget::item { background: "
                                        "transparent; border: none; } QListWidget::item:selected { background: "
                                        "transparent; }"));
    const QColor secundario = isDark() ? QColor(0x8E8E93) : QColor(0x6B7280);
    searchGlyph_->setIcon(AppIcons::icon(AppIcon::search, 18, secundario));
    empty_->applyTheme(p, colorEmpresa_, secundario, devicePixelRatioF());
    rebuild();
}

// Ties the argument type to a function that creates the screen. It is created without a parent, so
// its ownership passes to whoever calls that function.
KALVENTO_ROUTE(GestionTrabajadoresScreenArgs,
               [](const GestionTrabajadoresScreenArgs& args) { return new GestionTrabajadoresScreen(args); });
