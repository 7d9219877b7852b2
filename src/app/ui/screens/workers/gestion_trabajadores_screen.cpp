#include "screens/workers/gestion_trabajadores_screen.h"

#include "screens/maps/mapa_ubicaciones_admin_screen_args.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"

#include "async/report_failures.h"
#include "services/firestore_sync_service.h"
#include "services/permission_service.h"
#include "services/workers/trabajador_admin_service.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "responsive/responsive_builder.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/card_drag_list.h"
#include "widgets/eliding_label.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/toast_service.h"

#include "platform/store/listener_registration.h"
#include "platform/store/snapshots.h"
#include "utils/store_failure_text.h"
#include "utils/name_text.h"

#include <QAction>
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
#include <QUrl>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcGestion, "GestionTrabajadores")
constexpr auto kIdRole = Qt::UserRole + 1;

// A worker's name on one line as it fits the width it is given: whole, else
// the first word and the second's initial, and an ellipsis for what still
// does not fit. Laid out again at every width.
class NombreTrabajadorLabel : public QLabel {
public:
    explicit NombreTrabajadorLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setNombre(const QString& nombre)
    {
        nombre_ = nombre;
        setToolTip(nombre.simplified());
        setAccessibleName(nombre.simplified());
        relayout();
    }
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().averageCharWidth() * 3, fontMetrics().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            relayout();
    }

private:
    void relayout()
    {
        const int ancho = contentsRect().width();
        const QFontMetrics m(font());
        const QString corto = GestionTrabajadoresScreen::nombreParaAncho(nombre_, m, ancho);
        QLabel::setText(ancho > 0 ? m.elidedText(corto, Qt::ElideRight, ancho) : corto);
    }
    QString nombre_;
};
}  // namespace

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
    list_->viewport()->installEventFilter(this);
    empty_ = new QWidget(this);
    auto* ev = new QVBoxLayout(empty_);
    ev->addStretch(1);
    auto* icon = new QLabel(empty_);
    icon->setObjectName(QStringLiteral("emptyIcon"));
    icon->setFixedSize(80, 80);
    icon->setAlignment(Qt::AlignCenter);
    ev->addWidget(icon, 0, Qt::AlignHCenter);
    emptyTitle_ = new QLabel(empty_);
    QFont et = emptyTitle_->font();
    et.setPixelSize(20);
    et.setWeight(QFont::ExtraBold);
    emptyTitle_->setFont(et);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    ev->addWidget(emptyTitle_);
    emptyText_ = new QLabel(empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    ev->addWidget(emptyText_);
    emptyAdd_ = new QPushButton(empty_);
    emptyAdd_->setObjectName(QStringLiteral("emptyAddButton"));
    emptyAdd_->setMinimumHeight(44);
    emptyAdd_->setCursor(Qt::PointingHandCursor);
    ev->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    emptyHint_ = new QLabel(empty_);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    ev->addWidget(emptyHint_);
    ev->addStretch(1);
    stack_->addWidget(empty_);

    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    if (add_)
        connect(add_, &QPushButton::clicked, this, [this] { async::reportingFailures(_crearTrabajador()); });
    connect(emptyAdd_, &QPushButton::clicked, this, [this] { async::reportingFailures(_crearTrabajador()); });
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

    async::reportingFailures(_escucharTrabajadores());
    retranslate();
    applyTheme();
    async::reportingFailures(_cargarPermisos());
    async::reportingFailures(_cargarColores());
}

GestionTrabajadoresScreen::~GestionTrabajadoresScreen() = default;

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
        self->error_ = userErrorText(error, self->languageCode());
        self->rebuild();
    };
    try {
        auto listener = co_await service->escucharTrabajadores(onDocs, onError);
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
        retranslate();
        rebuild();
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error cargando permisos" << e.what();
    }
}

QCoro::Task<> GestionTrabajadoresScreen::_cargarColores()
{
    QPointer<GestionTrabajadoresScreen> self(this);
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
        colorPorId_.clear();
        colorPorNombre_.clear();
        for (const auto& c : cats) {
            colorPorId_.insert(c.id, WelcomeScreen::hexToColor(c.colorHex.toUpper()));
            if (!c.nombre.isEmpty())
                colorPorNombre_.insert(c.nombre, WelcomeScreen::hexToColor(c.colorHex.toUpper()));
        }
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error cargando colores de categorias" << e.what();
    }
    if (self)
        applyTheme();
}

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
    if (!normalizando_) {
        normalizando_ = true;
        QPointer<GestionTrabajadoresScreen> self(this);
        auto repair = [](QPointer<GestionTrabajadoresScreen> self, std::shared_ptr<TrabajadorAdminService> s,
                         QList<cloud::DocumentSnapshot> docs) -> QCoro::Task<> {
            try {
                co_await s->_ensureTrabajadorSortOrder(docs);
            } catch (const std::exception& e) {
                qCWarning(lcGestion) << "Error normalizando orden de trabajadores" << e.what();
            }
            if (self)
                self->normalizando_ = false;
        };
        async::reportingFailures(repair(self, service_, docs));
    }
    rebuild();
}

void GestionTrabajadoresScreen::rebuild()
{
    if (!error_.isEmpty()) {
        status_->setText(AppTexts::errorConDetalle(languageCode(), error_));
        stack_->setCurrentWidget(status_);
        return;
    }
    if (!cargado_) {
        status_->setText(QStringLiteral("…"));
        stack_->setCurrentWidget(status_);
        return;
    }
    const QString q = search_->text().toLower();
    shown_.clear();
    for (const auto& d : sorted_) {
        const TrabajadorModel t = TrabajadorAdminService::filaDeLista(empresaId_, d);
        if (q.isEmpty() || t.nombre.toLower().contains(q) || t.categoria.toLower().contains(q))
            shown_.append(t);
    }
    const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
    list_->clear();
    const bool arrastrable = q.isEmpty() && permisos_.canReorderWorkers;
    list_->setDragDropMode(arrastrable ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    list_->setDragEnabled(arrastrable);
    for (const TrabajadorModel& t : shown_) {
        auto* item = new QListWidgetItem(list_);
        item->setData(kIdRole, t.id);
        QWidget* card = buildCard(t);
        card->installEventFilter(this);
        list_->setItemWidget(item, card);
    }
    ajustarAlturas();
    list_->verticalScrollBar()->setValue(scroll);
    if (shown_.isEmpty()) {
        emptyAdd_->setVisible(permisos_.canCreateWorkers);
        emptyHint_->setVisible(!permisos_.canCreateWorkers);
        stack_->setCurrentWidget(empty_);
    } else {
        stack_->setCurrentWidget(list_);
    }
}

void GestionTrabajadoresScreen::ajustarAlturas()
{
    // Each row as high as its card at the list's width, chips wrapped.
    const int ancho = std::max(1, list_->viewport()->width() - 2 * list_->spacing());
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        QWidget* card = list_->itemWidget(item);
        if (!card)
            continue;
        // At the width the list gave the card once it has one.
        const int w = card->width() > 0 && card->isVisible() ? card->width() : ancho;
        const int alto = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
        if (item->sizeHint().height() != alto + 4)
            item->setSizeHint(QSize(0, alto + 4));
    }
}

bool GestionTrabajadoresScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize
        && (watched == list_->viewport() || watched->objectName() == QLatin1String("workerCard")))
        ajustarAlturas();
    return AppScreen::eventFilter(watched, event);
}

QWidget* GestionTrabajadoresScreen::buildCard(const TrabajadorModel& t)
{
    const AppSkinPalette p = palette(colorEmpresa_);
    const QString lang = languageCode();
    const QColor cat = colorCategoria(t);
    const bool escritorio = responsiveInfoFor(this).isDesktopClass();
    const QColor secundario = isDark() ? QColor(0x8E8E93) : QColor(0x6B7280);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("workerCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#workerCard { background: %1; border: 1px solid %2; border-radius: 18px; }"
                       " QLabel { background: transparent; border: none; }")
            .arg(p.surface.name(), p.border.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);

    // The photo, else the initials on the category's gradient; the state
    // dot at the avatar's lower corner on the side the line ends.
    const int lado = escritorio ? 52 : 48;
    auto* marco = new QWidget(card);
    marco->setFixedSize(lado, lado);
    auto* avatar = new AppAvatar(lado, marco);
    avatar->setObjectName(QStringLiteral("workerAvatar"));
    avatar->setName(t.nombre);
    avatar->setInitials(iniciales(t.nombre));
    avatar->setGradient({cat, QColor(cat.red(), cat.green(), cat.blue(), 153)});
    if (t.tieneFoto())
        avatar->setImageUrl(QUrl(t.fotoUrl->trimmed()));
    auto* punto = new QLabel(marco);
    punto->setObjectName(QStringLiteral("estadoPunto"));
    punto->setFixedSize(14, 14);
    punto->setStyleSheet(QStringLiteral("background: %1; border: 2px solid %2; border-radius: 7px;")
                             .arg(t.activo ? QStringLiteral("#22C55E") : QStringLiteral("#EF4444"), p.surface.name()));
    punto->move(layoutDirection() == Qt::RightToLeft ? 0 : lado - 14, lado - 14);
    row->addWidget(marco, 0, Qt::AlignTop);

    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* name = new NombreTrabajadorLabel(card);
    name->setObjectName(QStringLiteral("workerName"));
    QFont nf = name->font();
    nf.setPixelSize(escritorio ? 16 : 15);
    nf.setWeight(QFont::Bold);
    nf.setStrikeOut(!t.activo);
    name->setFont(nf);
    name->setNombre(t.nombre);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(t.activo ? p.textPrimary.name() : secundario.name()));
    col->addWidget(name);
    // Chips wrap onto further lines rather than being cut.
    auto* chipsBox = new QWidget(card);
    chipsBox->setObjectName(QStringLiteral("workerChips"));
    auto* chips = new FlowLayout(chipsBox, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    if (!t.categoria.isEmpty()) {
        // Up to two lines, then cut: a long category wraps in a narrow card.
        auto* chip = new ElidingLabel(2, chipsBox);
        chip->setFitHeight(true);
        chip->setObjectName(QStringLiteral("categoriaChip"));
        // As wide as its text, up to the line: the flow layout gives a
        // widget that ignores its width none at all.
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chip->setFullText(t.categoria);
        QFont f = chip->font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        chip->setFont(f);
        chip->setContentsMargins(8, 2, 8, 2);
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                                .arg(AppTheme::readableText(cat, p.surface).name(),
                                     QColor(cat.red(), cat.green(), cat.blue(), 26).name(QColor::HexArgb)));
        chips->addWidget(chip);
    }
    if (!t.activo) {
        auto* chip = new QLabel(AppTexts::desactivado(lang).toUpper(), chipsBox);
        chip->setObjectName(QStringLiteral("desactivadoChip"));
        chip->setTextFormat(Qt::PlainText);
        QFont f = chip->font();
        f.setPixelSize(9);
        f.setWeight(QFont::Bold);
        chip->setFont(f);
        chip->setContentsMargins(8, 2, 8, 2);
        chip->setStyleSheet(QStringLiteral("color: %1; background: rgba(239,68,68,26); border-radius: 8px;")
                                .arg(AppTheme::readableText(QColor(0xEF4444), p.surface).name()));
        chips->addWidget(chip);
    }
    chipsBox->setVisible(chips->count() > 0);
    col->addWidget(chipsBox);
    col->addStretch(1);
    row->addLayout(col, 1);
    // The buttons; on desktop widths they stand in a panel of their own.
    QWidget* panel = card;
    QHBoxLayout* botones = row;
    if (escritorio) {
        auto* grupo = new QFrame(card);
        grupo->setObjectName(QStringLiteral("workerButtons"));
        grupo->setStyleSheet(QStringLiteral("QFrame#workerButtons { background: %1; border-radius: 14px; }")
                                 .arg(p.surfaceMuted.name(QColor::HexArgb)));
        botones = new QHBoxLayout(grupo);
        botones->setContentsMargins(6, 6, 6, 6);
        botones->setSpacing(6);
        row->addWidget(grupo, 0, Qt::AlignVCenter);
        panel = grupo;
    } else {
        row->setSpacing(6);
    }
    // The kit's glyphs: emoji drew small and in other colours, and the power
    // sign has no glyph in common fonts.
    auto button = [&](AppIcon glyph, const QColor& color, const QString& tip, const char* name) {
        auto* b = new QPushButton(panel);
        b->setIcon(AppIcons::icon(glyph, 18, color));
        b->setIconSize(QSize(18, 18));
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setFixedSize(escritorio ? QSize(40, 40) : QSize(35, 30));
        b->setCursor(Qt::PointingHandCursor);
        const QString borde = escritorio ? QColor(color.red(), color.green(), color.blue(), 36).name(QColor::HexArgb)
                                         : QStringLiteral("transparent");
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                           "border-radius: 10px; padding: 0; }")
                .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 20).name(QColor::HexArgb), borde));
        botones->addWidget(b);
        return b;
    };
    if (AppRoutes::has<ReporteMensualScreenArgs>()) {
        auto* b = button(AppIcon::reportChart, colorEmpresa_, AppTexts::reporteMensual(lang), "reportButton");
        connect(b, &QPushButton::clicked, this, [this, t] {
            const std::optional<WorkerId> trabajador = WorkerId::from(t.id);
            if (!trabajador)
                return;
            async::reportingFailures(AppRoutes::push(
                this, ReporteMensualScreenArgs{.empresaId = empresa_,
                                               .trabajadorId = *trabajador,
                                               .trabajadorUid = t.uid.isEmpty() ? std::nullopt : AccountUid::from(t.uid),
                                               .trabajadorNombre = t.nombre,
                                               .embedded = false,
                                               .objetivoMensual = 160}));
        });
    }
    if (AppRoutes::has<MapaUbicacionesAdminScreenArgs>()) {
        auto* b = button(AppIcon::pin, QColor(0x3B82F6), AppTexts::mapa(lang), "mapButton");
        connect(b, &QPushButton::clicked, this, [this, t] {
            HapticService::lightImpact();
            async::reportingFailures(AppRoutes::push(
                this, MapaUbicacionesAdminScreenArgs{
                          .empresaId = empresa_, .empresaNombre = empresaNombre_, .trabajadorId = WorkerId::from(t.id)}));
        });
    }
    if (permisos_.canActivateWorkers) {
        auto* b =
            button(AppIcon::power, t.activo ? QColor(0xF59E0B) : QColor(0x22C55E),
                   t.activo ? AppTexts::desactivarTrabajador(lang) : AppTexts::activarTrabajador(lang), "toggleButton");
        connect(b, &QPushButton::clicked, this, [this, t] { async::reportingFailures(_toggleActivo(t)); });
    }
    if (permisos_.canDeleteWorkers) {
        auto* b = button(AppIcon::trash, QColor(0xEF4444), AppTexts::eliminarDefinitivo(lang), "deleteButton");
        connect(b, &QPushButton::clicked, this, [this, t] { async::reportingFailures(_eliminarDefinitivo(t)); });
    }
    if (list_->dragEnabled()) {
        auto* handle = new QLabel(panel);
        handle->setObjectName(QStringLiteral("dragHandle"));
        handle->setPixmap(AppIcons::pixmap(AppIcon::dragHandle, 20, secundario, devicePixelRatioF()));
        handle->setToolTip(AppTexts::reordenarTrabajadores(lang));
        handle->setAccessibleName(AppTexts::reordenarTrabajadores(lang));
        handle->setCursor(Qt::OpenHandCursor);
        handle->setStyleSheet(QStringLiteral("padding: 0 4px;"));
        botones->addWidget(handle);
    }
    card->setCursor(permisos_.canEditWorkers ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return card;
}

void GestionTrabajadoresScreen::onRowsMoved()
{
    if (!permisos_.canReorderWorkers || guardandoOrden_)
        return;
    QStringList ids;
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
                self->rebuild();
            }
        }
        if (self)
            self->guardandoOrden_ = false;
    };
    async::reportingFailures(save(self, service_, ids));
}

void GestionTrabajadoresScreen::toast(const QString& title, const QString& message, bool isError, bool isNegative)
{
    ToastService::show(this, title, message, isError || isNegative ? QColor(0xEF4444) : QColor(0x22C55E),
                       std::chrono::milliseconds(2000),
                       isError ? AppIcon::warning : (isNegative ? AppIcon::close : AppIcon::check));
}

QCoro::Task<> GestionTrabajadoresScreen::_toggleActivo(TrabajadorModel t)
{
    if (!permisos_.canActivateWorkers)
        co_return;
    QPointer<GestionTrabajadoresScreen> self(this);
    HapticService::lightImpact();
    const bool nuevo = !t.activo;
    const QString lang = languageCode();
    const QString titulo = nuevo ? AppTexts::activarTrabajador(lang) : AppTexts::desactivarTrabajador(lang);
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {titulo, true, nuevo ? QColor(0x22C55E) : QColor(0xEF4444)}};
    const QString texto =
        nuevo ? AppTexts::activarATrabajador(lang, t.nombre) : AppTexts::desactivarATrabajador(lang, t.nombre);
    const auto service = service_;
    const QVariant ok = co_await AppDialog::show(this, titulo, texto, acciones);
    if (!self || !ok.toBool())
        co_return;
    try {
        co_await service->setActivo(t.id, nuevo);
        HapticService::mediumImpact();
        if (self)
            toast(nuevo ? AppTexts::trabajadorActivado(lang) : AppTexts::trabajadorDesactivado(lang), t.nombre, false,
                  !nuevo);
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error al cambiar estado del trabajador" << e.what();
        HapticService::heavyImpact();
        if (self)
            toast(AppTexts::error(lang),
                  nuevo ? AppTexts::errorActivarTrabajador(lang) : AppTexts::errorDesactivarTrabajador(lang), true,
                  false);
    }
}

QCoro::Task<> GestionTrabajadoresScreen::_eliminarDefinitivo(TrabajadorModel t)
{
    if (!permisos_.canDeleteWorkers)
        co_return;
    QPointer<GestionTrabajadoresScreen> self(this);
    HapticService::heavyImpact();
    const QString lang = languageCode();
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {AppTexts::eliminarBoton(lang), true, QColor(0xEF4444)}};
    const QString titulo = QString::fromUtf8("⚠️ ") + AppTexts::eliminarDefinitivamente(lang);
    const auto service = service_;
    const QVariant ok =
        co_await AppDialog::show(this, titulo, AppTexts::eliminarTrabajadorPermanentemente(lang, t.nombre), acciones);
    if (!self || !ok.toBool())
        co_return;
    try {
        co_await service->eliminarDefinitivo(t.id, t.uid);
        HapticService::mediumImpact();
        if (!self)
            co_return;
        toast(AppTexts::trabajadorEliminadoPermanentemente(lang), t.nombre, false, true);
        if (onCambiados_)
            onCambiados_();
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error eliminando trabajador" << e.what();
        HapticService::heavyImpact();
        if (self)
            toast(AppTexts::error(lang), AppTexts::errorEliminarTrabajador(lang), true, false);
    }
}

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

void GestionTrabajadoresScreen::retranslate()
{
    const QString lang = languageCode();
    search_->setPlaceholderText(AppTexts::buscarTrabajador(lang));
    search_->setAccessibleName(AppTexts::buscarTrabajador(lang));
    emptyTitle_->setText(AppTexts::sinTrabajadores(lang));
    emptyText_->setText(AppTexts::anadirPrimeroTrabajador(lang));
    emptyAdd_->setText(AppTexts::anadirTrabajador(lang));
    emptyHint_->setText(AppTexts::supervisorPuedeEditarSinEliminar(lang));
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
    if (event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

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
    emptyAdd_->setStyleSheet(filled);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } QListWidget::item { background: "
                                        "transparent; border: none; } QListWidget::item:selected { background: "
                                        "transparent; }"));
    auto* emptyIcon = findChild<QLabel*>(QStringLiteral("emptyIcon"));
    emptyIcon->setPixmap(AppIcons::pixmap(AppIcon::people, 40, Qt::white, devicePixelRatioF()));
    emptyIcon->setStyleSheet(
        QStringLiteral("border-radius: 20px; background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 %1, stop:1 %2);")
            .arg(colorEmpresa_.name(),
                 QColor(colorEmpresa_.red(), colorEmpresa_.green(), colorEmpresa_.blue(), 153).name(QColor::HexArgb)));
    const QColor secundario = isDark() ? QColor(0x8E8E93) : QColor(0x6B7280);
    searchGlyph_->setIcon(AppIcons::icon(AppIcon::search, 18, secundario));
    emptyAdd_->setIcon(AppIcons::icon(AppIcon::add, 18, relleno.text));
    emptyTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textPrimary.name()));
    emptyText_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
    emptyHint_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
    rebuild();
}

KALVENTO_ROUTE(GestionTrabajadoresScreenArgs,
               [](const GestionTrabajadoresScreenArgs& args) { return new GestionTrabajadoresScreen(args); });
