#include "screens/company/gestion_categorias_screen.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/store/database.h"
#include "providers/appearance_scope.h"
#include "providers/skin_provider.h"
#include "screens/company/categoria_editor_sheet.h"
#include "services/company/categoria_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/progress_spinner.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"
#include "utils/name_text.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QLoggingCategory& categoriasLog()
{
    return logChannel("GestionCategorias");
}

constexpr QRgb kCategoriasRed = 0xFFEF4444;
constexpr QRgb kCategoriasGreen = 0xFF22C55E;
constexpr QRgb kCategoriasAmber = 0xFFF59E0B;

QColor primaryText(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(0xFF111827);
}
QColor secondaryText(bool dark)
{
    return dark ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
}

QColor tinted(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

// ---------------------------------------------------------------- card

CategoriaCard::CategoriaCard(const CategoriaEmpresa& cat, bool manage, QWidget* parent)
    : QWidget(parent),
      id_(cat.id),
      data_(cat.data),
      active_(CategoriaEmpresa::isActive(cat.data)),
      color_(QColor::fromRgba(CategoriaEmpresa::colorOf(cat.data)))
{
    setObjectName(QStringLiteral("categoria_") + id_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    tile_ = new QLabel;
    tile_->setTextFormat(Qt::PlainText);
    tile_->setFixedSize(48, 48);
    tile_->setAlignment(Qt::AlignCenter);
    const QString nombre = cat.nombre();
    tile_->setText(nombre.isEmpty() ? QStringLiteral("?") : NameText::firstCharacter(nombre).toUpper());
    row->addWidget(tile_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    name_ = new QLabel(nombre);
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    texts->addWidget(name_);
    pill_ = new StateChip;
    texts->addWidget(pill_, 0, Qt::AlignLeading);
    row->addLayout(texts, 1);

    if (manage) {
        auto make = [&](AppIcon icon) {
            auto* b = new AppIconButton(icon, QString(), this);
            b->setSizes(34, 15);
            row->addWidget(b);
            return b;
        };
        toggle_ = make(active_ ? AppIcon::power : AppIcon::checkCircle);
        edit_ = make(AppIcon::edit);
        delete_ = make(AppIcon::trash);
        handle_ = make(AppIcon::dragHandle);
        handle_->setCursor(Qt::OpenHandCursor);
        handle_->installEventFilter(this);
        connect(toggle_, &QAbstractButton::clicked, this, &CategoriaCard::toggleRequested);
        connect(edit_, &QAbstractButton::clicked, this, &CategoriaCard::editRequested);
        connect(delete_, &QAbstractButton::clicked, this, &CategoriaCard::deleteRequested);
    }
}

void CategoriaCard::restyle(const QString& lang, bool dark, const AppSkinPalette& palette)
{
    fill_ = palette.surface;
    border_ = palette.border;
    tile_->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:14px;font-size:20px;font-weight:800;")
                             .arg(color_.name()));
    name_->setStyleSheet(QStringLiteral("font-size:16px;font-weight:700;color:%1;")
                             .arg((active_ ? primaryText(dark) : secondaryText(dark)).name()));
    pill_->setText(active_ ? AppTexts::activa(lang) : AppTexts::inactiva(lang));
    if (active_)
        pill_->setColor(color_);
    else
        pill_->setTone(StateChip::Tone::neutral);
    if (toggle_) {
        const QColor toggleColor = active_ ? QColor(kCategoriasGreen) : QColor(kCategoriasRed);
        toggle_->setColor(toggleColor);
        toggle_->setBackground(tinted(toggleColor, 0.08));
        toggle_->setLabel(active_ ? AppTexts::desactivarCategoria(lang) : AppTexts::activarCategoria(lang));
        edit_->setColor(color_);
        edit_->setBackground(tinted(color_, 0.08));
        edit_->setLabel(AppTexts::editarCategoria(lang));
        delete_->setColor(QColor(kCategoriasRed));
        delete_->setBackground(tinted(QColor(kCategoriasRed), 0.08));
        delete_->setLabel(AppTexts::eliminarCategoria(lang));
        handle_->setColor(secondaryText(dark));
        handle_->setBackground(palette.surfaceMuted);
        handle_->setLabel(AppTexts::reordenarCategorias(lang));
    }
    update();
}

void CategoriaCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.fillPath(path, fill_);
    p.setPen(QPen(dragging_ ? color_ : border_, dragging_ ? 2 : 1));
    p.drawPath(path);
}

bool CategoriaCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == handle_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            dragging_ = true;
            handle_->setCursor(Qt::ClosedHandCursor);
            update();
            return true;
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                handle_->setCursor(Qt::OpenHandCursor);
                update();
                emit dropAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            }
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                emit moveBy(key == Qt::Key_Up ? -1 : 1);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- screen

GestionCategoriasScreen::GestionCategoriasScreen(const GestionCategoriasScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresaId_(args.empresaId ? std::optional(args.empresaId->value()) : std::nullopt),
      empresaNombre_(args.empresaNombre),
      embedded_(args.embedded),
      onCategoriasCambiadas_(args.onCategoriasCambiadas),
      service_(std::make_shared<CategoriaService>(empresaId_))
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    if (!embedded_) {
        bar_ = new AppBar(QString(), this);
        bar_->setBackVisible(true);
        page->addWidget(bar_);
        if (empresaId_ && empresaNombre_ && !empresaNombre_->isEmpty()) {
            subtitle_ = new QLabel(*empresaNombre_);
            subtitle_->setTextFormat(Qt::PlainText);
            subtitle_->setContentsMargins(20, 0, 20, 6);
            page->addWidget(subtitle_);
        }
    }

    stack_ = new QStackedWidget;
    page->addWidget(stack_, 1);

    loading_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new ProgressSpinner(loading_, palette().accentStrong, 32, 3), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);

    error_ = new EmptyState(AppIcon::warning, QString());
    error_->setAction(AppTexts::reintentar(languageCode()));
    connect(error_, &EmptyState::actionTriggered, this, [this] { listen(); });
    stack_->addWidget(error_);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("emptyBody"));
    // Centred in the page: the texts take its width (wrapping where a narrow
    // window needs it), the tile and the button their own.
    auto* emptyCol = new QVBoxLayout(empty_);
    emptyCol->setContentsMargins(24, 0, 24, 0);
    emptyCol->setSpacing(14);
    emptyCol->addStretch();
    auto* emptyTile = new QLabel;
    emptyTile->setObjectName(QStringLiteral("emptyTile"));
    emptyTile->setFixedSize(100, 100);
    emptyTile->setAlignment(Qt::AlignCenter);
    emptyTile->setPixmap(AppIcons::pixmap(AppIcon::tag, 44, Qt::white));
    emptyCol->addWidget(emptyTile, 0, Qt::AlignHCenter);
    emptyTitle_ = new QLabel;
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    emptyCol->addWidget(emptyTitle_);
    emptyHint_ = new QLabel;
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyCol->addWidget(emptyHint_);
    // The example categories wrap onto a second line where the language's
    // words do not fit one.
    auto* examples = new QWidget;
    auto* chips = new FlowLayout(examples, 8);
    chips->setCentred(true);
    for (const QRgb rgb : {0xFF3B82F6u, 0xFFEF4444u, 0xFF22C55Eu, 0xFF7C3AEDu}) {
        auto* chip = new StateChip;
        chip->setColor(QColor::fromRgba(rgb));
        chips->addWidget(chip);
        exampleChips_.append(chip);
    }
    emptyCol->addWidget(examples);
    emptyCreate_ = new QPushButton;
    emptyCreate_->setIcon(AppIcons::icon(AppIcon::add, 18, Qt::white));
    emptyCreate_->setVisible(false);
    connect(emptyCreate_, &QPushButton::clicked, this, [this] { abrirNuevaCategoria(); });
    emptyCol->addWidget(emptyCreate_, 0, Qt::AlignHCenter);
    emptyCol->addStretch();
    auto* emptyScroll = new QScrollArea;
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setWidget(empty_);
    stack_->addWidget(emptyScroll);

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setSpacing(10);
    listLayout_->addStretch();
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(new AppContentShell(list_, 1120));
    stack_->addWidget(scroll_);

    if (!embedded_) {
        fab_ = new FloatingActionButton(AppIcon::tag, this);
        fab_->setObjectName(QStringLiteral("fab"));
        fab_->setVisible(false);
        connect(fab_, &QPushButton::clicked, this, [this] {
            HapticService::lightImpact();
            abrirNuevaCategoria();
        });
    }

    retranslate();
    applyTheme();
    listen();
    async::reportingFailures(loadRights());
}

GestionCategoriasScreen::~GestionCategoriasScreen() = default;

KALVENTO_ROUTE(GestionCategoriasScreenArgs,
               [](const GestionCategoriasScreenArgs& args) { return new GestionCategoriasScreen(args); });

QCoro::Task<> GestionCategoriasScreen::loadRights()
{
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    bool manage = false;
    try {
        manage = co_await service->puedeGestionar();
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "No se pudieron leer los permisos" << e.what();
    }
    if (!self)
        co_return;
    canManage_ = manage;
    rebuildCards();
    // Now that a manager may be looking, the delivered list can be repaired.
    if (canManage_)
        onDocs(delivered_);
}

void GestionCategoriasScreen::listen()
{
    listener_.reset();
    loaded_ = false;
    stack_->setCurrentWidget(loading_);
    QPointer<GestionCategoriasScreen> self(this);
    cloud::Query query;
    try {
        query = service_->query();
    } catch (const std::exception& e) {
        onError(userErrorText(e, languageCode()));
        return;
    }
    listener_ = std::make_unique<cloud::ListenerRegistration>(query.snapshots(
        [self](const cloud::QuerySnapshot& snap) {
            if (!self)
                return;
            QList<CategoriaEmpresa> docs;
            for (const cloud::DocumentSnapshot& doc : snap.docs())
                docs.append({doc.id(), doc.data()});
            self->loaded_ = true;
            self->onDocs(docs);
        },
        [self](const cloud::StoreError& e) {
            if (self)
                self->onError(userErrorText(e, self->languageCode()));
        }));
}

void GestionCategoriasScreen::onError(const QString& message)
{
    qCWarning(categoriasLog()).noquote() << "Error cargando categorias" << message;
    error_->setTitle(AppTexts::errorCargandoCategorias(languageCode(), message));
    stack_->setCurrentWidget(error_);
    if (fab_)
        fab_->setVisible(false);
}

void GestionCategoriasScreen::onDocs(const QList<CategoriaEmpresa>& delivered)
{
    delivered_ = delivered;
    shown_ = CategoriaEmpresa::sorted(delivered);
    rebuildCards();
    if (ensuring_ || delivered.isEmpty() || !canManage_)
        return;
    ensuring_ = true;
    async::reportingFailures([](QPointer<GestionCategoriasScreen> self, std::shared_ptr<CategoriaService> service,
                                QList<CategoriaEmpresa> docs) -> QCoro::Task<> {
        try {
            co_await service->ensureMetadata(docs);
        } catch (const std::exception& e) {
            qCWarning(categoriasLog()).noquote() << "Error normalizando metadata de categorias" << e.what();
        }
        if (self)
            self->ensuring_ = false;
    }(QPointer<GestionCategoriasScreen>(this), service_, delivered));
}

void GestionCategoriasScreen::rebuildCards()
{
    if (!loaded_)
        return;
    // Cards are rebuilt from what the store delivers; keyboard focus stays
    // on the same card's handle across a reorder.
    QString focusedId;
    for (CategoriaCard* card : cards())
        if (card->isAncestorOf(QApplication::focusWidget()))
            focusedId = card->id();
    for (CategoriaCard* card : cards()) {
        listLayout_->removeWidget(card);
        card->deleteLater();
    }
    const QString lang = languageCode();
    int i = 0;
    for (const CategoriaEmpresa& cat : shown_) {
        auto* card = new CategoriaCard(cat, canManage_, list_);
        card->restyle(lang, isDark(), palette(QColor::fromRgba(CategoriaEmpresa::colorOf(cat.data))));
        listLayout_->insertWidget(i++, card);
        const QString id = cat.id;
        const QString nombre = cat.nombre();
        connect(card, &CategoriaCard::toggleRequested, this, [this, id, nombre, cat] {
            async::reportingFailures(_toggleCategoriaActiva(id, nombre, !CategoriaEmpresa::isActive(cat.data)));
        });
        connect(card, &CategoriaCard::editRequested, this, [this, cat] {
            HapticService::lightImpact();
            QVariantMap data = cat.data;
            data.insert(QStringLiteral("id"), cat.id);
            async::reportingFailures(abrirDialog(data));
        });
        connect(card, &CategoriaCard::deleteRequested, this,
                [this, id, nombre] { async::reportingFailures(_eliminar(id, nombre)); });
        connect(card, &CategoriaCard::moveBy, this, [this, card](int delta) {
            const int from = cards().indexOf(card);
            async::reportingFailures(_moveCategory(from, std::clamp(from + delta, 0, int(shown_.size()) - 1)));
        });
        connect(card, &CategoriaCard::dropAt, this, [this, card](QPoint global) {
            const int from = cards().indexOf(card);
            int to = from;
            const QList<CategoriaCard*> all = cards();
            for (int k = 0; k < all.size(); ++k) {
                const QRect r(all[k]->mapToGlobal(QPoint(0, 0)), all[k]->size());
                if (global.y() >= r.top() && global.y() <= r.bottom())
                    to = k;
            }
            if (to != from)
                async::reportingFailures(_moveCategory(from, to));
        });
        if (id == focusedId)
            if (auto* handle = card->findChildren<AppIconButton*>().value(3))
                handle->setFocus(Qt::OtherFocusReason);
    }
    stack_->setCurrentWidget(shown_.isEmpty() ? static_cast<QWidget*>(empty_->parentWidget()->parentWidget())
                                              : static_cast<QWidget*>(scroll_));
    emptyCreate_->setVisible(canManage_);
    placeFab();
}

QList<CategoriaCard*> GestionCategoriasScreen::cards() const
{
    QList<CategoriaCard*> out;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (auto* card = qobject_cast<CategoriaCard*>(listLayout_->itemAt(i)->widget()))
            out.append(card);
    return out;
}

QStringList GestionCategoriasScreen::shownIds() const
{
    QStringList out;
    for (const CategoriaEmpresa& c : shown_)
        out.append(c.id);
    return out;
}

QWidget* GestionCategoriasScreen::floatingButton() const
{
    return fab_;
}

void GestionCategoriasScreen::placeFab()
{
    if (!fab_)
        return;
    fab_->setVisible(canManage_ && loaded_ && !shown_.isEmpty() && stack_->currentWidget() == scroll_);
    fab_->place(16);
}

void GestionCategoriasScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const bool narrow = width() < 700;
    listLayout_->setContentsMargins(narrow ? 16 : 24, narrow ? 8 : 18, narrow ? 16 : 24, 110);
    placeFab();
}

void GestionCategoriasScreen::retranslate()
{
    const QString lang = languageCode();
    if (bar_)
        bar_->setTitle(AppTexts::categorias(lang));
    emptyTitle_->setText(AppTexts::sinCategorias(lang));
    emptyHint_->setText(empresaId_ ? AppTexts::categoriasExplicacion(lang) : AppTexts::creaCategoriasGlobales(lang));
    const QStringList examples = AppTexts::ejemplosCategorias(lang);
    for (qsizetype i = 0; i < exampleChips_.size(); ++i)
        exampleChips_[i]->setText(examples.value(i));
    emptyCreate_->setText(AppTexts::crearPrimeraCategoria(lang));
    if (fab_) {
        fab_->setLabel(AppTexts::nueva(lang));
        fab_->setAccessibleName(AppTexts::nuevaCategoria(lang));
    }
    for (CategoriaCard* card : cards()) {
        const auto it =
            std::find_if(shown_.begin(), shown_.end(), [&](const CategoriaEmpresa& c) { return c.id == card->id(); });
        if (it != shown_.end())
            card->restyle(lang, isDark(), palette(QColor::fromRgba(CategoriaEmpresa::colorOf(it->data))));
    }
    placeFab();
}

void GestionCategoriasScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const bool dark = isDark();
    setAutoFillBackground(true);
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);
    // The page colour under the cards, in every state of the body.
    for (QWidget* w : {static_cast<QWidget*>(stack_), scroll_->viewport(), scroll_->widget(), list_, empty_,
                       empty_->parentWidget()}) {
        QPalette wp = w->palette();
        wp.setColor(QPalette::Window, p.background);
        w->setPalette(wp);
        w->setAutoFillBackground(true);
    }
    scroll_->setFrameShape(QFrame::NoFrame);
    empty_->setAttribute(Qt::WA_StyledBackground);
    empty_->setStyleSheet(QStringLiteral("QWidget#emptyBody{background:%1;}").arg(p.background.name()));
    if (subtitle_)
        subtitle_->setStyleSheet(QStringLiteral("font-size:11px;font-weight:600;color:%1;").arg(p.accent.name()));
    findChild<QLabel*>(QStringLiteral("emptyTile"))
        ->setStyleSheet(QStringLiteral("border-radius:28px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                       "stop:0 %1,stop:1 %2);")
                            .arg(p.gradientStart.name(), p.gradientEnd.name()));
    emptyTitle_->setStyleSheet(
        QStringLiteral("font-size:24px;font-weight:800;color:%1;").arg(primaryText(dark).name()));
    emptyHint_->setStyleSheet(QStringLiteral("font-size:14px;color:%1;").arg(secondaryText(dark).name()));
    // Readable on the strong accent of every skin (a light one in the dark
    // monochrome skin takes dark text).
    const AppTheme::ReadableFill create = AppTheme::readableFill(p.accentStrong);
    emptyCreate_->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:16px;"
                                               "padding:12px 20px;font-weight:700;}")
                                    .arg(AppTheme::css(create.text), AppTheme::css(create.fill)));
    emptyCreate_->setIcon(AppIcons::icon(AppIcon::add, 18, create.text));
    if (fab_) {
        const bool defaultSkin = appearance().skin().skin() == AppSkin::defaultSkin;
        fab_->setFill(defaultSkin ? QColor::fromRgba(0xFF6D39D9) : p.accentStrong);
    }
    retranslate();
}

void GestionCategoriasScreen::abrirNuevaCategoria()
{
    async::reportingFailures(abrirDialog());
}

QCoro::Task<> GestionCategoriasScreen::abrirDialog(std::optional<QVariantMap> cat)
{
    Navigator* nav = navigator();
    if (!nav || !canManage_)
        co_return;
    QPointer<GestionCategoriasScreen> self(this);
    auto* sheet =
        new CategoriaEditorSheet(service_, cat, empresaNombre_, languageCode(), isDark(), onCategoriasCambiadas_);
    BottomSheetOptions options;
    // Escape or a tap beside the sheet asks first when something was typed.
    options.mayDismiss = [guard = QPointer<CategoriaEditorSheet>(sheet)]() -> QCoro::Task<bool> {
        if (!guard)
            co_return true;
        co_return co_await guard->mayClose();
    };
    co_await nav->showBottomSheet(sheet, std::move(options));
}

QCoro::Task<> GestionCategoriasScreen::_moveCategory(int from, int to)
{
    if (savingOrder_ || from < 0 || from >= shown_.size() || to < 0 || to >= shown_.size() || from == to)
        co_return;
    HapticService::lightImpact();
    QStringList order = shownIds();
    order.move(from, to);
    savingOrder_ = true;
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    try {
        co_await service->saveOrder(order);
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "Error guardando orden de categorias" << e.what();
        if (self)
            ToastService::show(self, AppTexts::error(self->languageCode()),
                               AppTexts::errorGuardarOrdenCategorias(self->languageCode()), QColor(kCategoriasRed),
                               ToastService::defaultDuration, AppIcon::warning);
    }
    if (self)
        self->savingOrder_ = false;
}

QCoro::Task<> GestionCategoriasScreen::_toggleCategoriaActiva(QString id, QString nombre, bool activa)
{
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    const QString lang = languageCode();
    try {
        co_await service->setActiva(id, activa);
        HapticService::mediumImpact();
        if (self) {
            ToastService::show(self, activa ? AppTexts::categoriaActivada(lang) : AppTexts::categoriaDesactivada(lang),
                               nombre, activa ? QColor(kCategoriasGreen) : QColor(kCategoriasAmber));
            if (self->onCategoriasCambiadas_)
                self->onCategoriasCambiadas_();
        }
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "Error cambiando estado de categoria" << e.what();
        if (self)
            ToastService::show(self, AppTexts::error(lang),
                               activa ? AppTexts::errorActivarCategoria(lang)
                                      : AppTexts::errorDesactivarCategoria(lang),
                               QColor(kCategoriasRed), ToastService::defaultDuration, AppIcon::warning);
    }
}

QCoro::Task<> GestionCategoriasScreen::_eliminar(QString id, QString nombre)
{
    HapticService::heavyImpact();
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    const QString lang = languageCode();
    ConfirmDialog::Options ask;
    ask.title = AppTexts::eliminarCategoria(lang);
    ask.message = AppTexts::eliminarBoton(lang) + QStringLiteral(" \"") + nombre + QStringLiteral("\"?");
    ask.confirmText = AppTexts::eliminarBoton(lang);
    ask.cancelText = AppTexts::cancelar(lang);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed)
        co_return;
    try {
        co_await service->eliminar(id);
        HapticService::mediumImpact();
        if (self) {
            ToastService::show(self, AppTexts::categoriaEliminada(lang), nombre, QColor(kCategoriasAmber));
            if (self->onCategoriasCambiadas_)
                self->onCategoriasCambiadas_();
        }
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "Error eliminando categoria" << e.what();
        if (!self)
            co_return;
        HapticService::heavyImpact();
        ToastService::show(self, AppTexts::error(lang), AppTexts::errorEliminarCategoria(lang), QColor(kCategoriasRed),
                           ToastService::defaultDuration, AppIcon::warning);
    }
}
