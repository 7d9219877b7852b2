/*
 * Shows the categories of one company, or of none, as cards that follow the store live. listen()
 * subscribes, each snapshot goes through onDocs(), which sorts it into shown_, and rebuildCards()
 * then replaces the cards and picks the visible page; failures end in onError(). The management
 * rights load separately and may arrive before or after the first snapshot, so both paths lead to
 * rebuildCards(), which waits for loaded_. Signals of the cards start the coroutines that toggle,
 * edit, move or delete a category.
 */
#include "screens/company/gestion_categorias_screen.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "platform/store/database.h"
#include "providers/appearance_scope.h"
#include "providers/skin_provider.h"
#include "screens/company/gestion_categorias/categorias_empty_state.h"
#include "screens/company/gestion_categorias/categorias_look.h"
#include "services/company/categoria_service.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/progress_spinner.h"

#include <QApplication>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

const QLoggingCategory& categoriasLog()
{
    return logChannel("GestionCategorias");
}

// The service is built from empresaId_, which works because that member is declared first. It is
// held by shared_ptr so that a suspended coroutine can keep its own reference after the screen is
// gone.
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

    empty_ = new CategoriasEmptyState;
    connect(empty_->createButton(), &QPushButton::clicked, this, [this] { abrirNuevaCategoria(); });
    auto* emptyScroll = new QScrollArea;
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    // setWidget() reparents empty_ to the scroll area's viewport, so the stack page is its
    // grandparent; rebuildCards() relies on that nesting to find the page.
    emptyScroll->setWidget(empty_);
    stack_->addWidget(emptyScroll);

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setSpacing(10);
    // This stretch stays the last layout item and pushes the cards to the top; rebuildCards()
    // inserts in front of it.
    listLayout_->addStretch();
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(new AppContentShell(list_, 1120));
    stack_->addWidget(scroll_);

    if (!embedded_) {
        fab_ = new FloatingActionButton(AppIcon::tag, this);
        fab_->setObjectName(QStringLiteral("fab"));
        // Hidden until placeFab() finds a manager looking at a loaded list with cards.
        fab_->setVisible(false);
        connect(fab_, &QPushButton::clicked, this, [this] {
            HapticService::lightImpact();
            abrirNuevaCategoria();
        });
    }

    retranslate();
    applyTheme();
    // Comes after all pages exist, because a query that fails at once makes listen() call
    // onError() before it returns.
    listen();
    async::reportingFailures(loadRights());
}

// Defaulted here rather than in the header, where ListenerRegistration is only declared:
// destroying the unique_ptr needs the complete type.
GestionCategoriasScreen::~GestionCategoriasScreen() = default;

KALVENTO_ROUTE(GestionCategoriasScreenArgs,
               [](const GestionCategoriasScreenArgs& args) { return new GestionCategoriasScreen(args); });

// A failed read leaves `manage` false, so the screen then stays in its view-only form.
QCoro::Task<> GestionCategoriasScreen::loadRights()
{
    // Both locals live in the coroutine frame: the QPointer tells after the wait whether the
    // screen still exists, and the service copy lasts as long as the call needs it.
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    bool manage = false;
    try {
        manage = co_await service->puedeGestionar();
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "No se pudieron leer los permisos" << e.what();
    }
    // The screen may have been closed during the wait; no member may be touched before this check.
    if (!self)
        co_return;
    canManage_ = manage;
    rebuildCards();
    // Now that a manager may be looking, the delivered list can be repaired.
    if (canManage_)
        onDocs(delivered_);
}

// Starts over from the spinner. It serves both the first load and the retry button of the error
// page.
void GestionCategoriasScreen::listen()
{
    // The old registration is released before a new one is made, so a retry never holds two.
    listener_.reset();
    loaded_ = false;
    stack_->setCurrentWidget(loading_);
    QPointer<GestionCategoriasScreen> self(this);
    cloud::Query query;
    // Building the query can throw; that ends on the same error page as a failing subscription,
    // with listener_ left empty.
    try {
        query = service_->query();
    } catch (const std::exception& e) {
        onError(userErrorText(e, languageCode()));
        return;
    }
    // The callbacks capture the QPointer instead of `this`, so one that arrives after the screen
    // is destroyed does nothing.
    listener_ = std::make_unique<cloud::ListenerRegistration>(query.snapshots(
        [self](const cloud::QuerySnapshot& snap) {
            if (!self)
                return;
            QList<CategoriaEmpresa> docs;
            for (const cloud::DocumentSnapshot& doc : snap.docs())
                docs.append({doc.id(), doc.data()});
            // Set before onDocs(), since rebuildCards() returns early while it is false. An empty
            // snapshot counts as loaded too and leads to the empty state.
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

// Runs for each snapshot and once more when loadRights() finds a manager, because a list delivered
// before the rights were known skipped the metadata step below.
void GestionCategoriasScreen::onDocs(const QList<CategoriaEmpresa>& delivered)
{
    // loadRights() passes delivered_ itself, so this can be a self-assignment, which QList
    // handles.
    delivered_ = delivered;
    shown_ = CategoriaEmpresa::sorted(delivered);
    rebuildCards();
    if (ensuring_ || delivered.isEmpty() || !canManage_)
        return;
    // If the metadata step changes documents, the listener can deliver them while it still runs;
    // the flag keeps that delivery from starting a second pass.
    ensuring_ = true;
    // The lambda takes its values as parameters, not captures: parameters are copied into the
    // coroutine frame, whereas captures would die with the temporary closure at the first
    // suspension.
    async::reportingFailures([](QPointer<GestionCategoriasScreen> self, std::shared_ptr<CategoriaService> service,
                                QList<CategoriaEmpresa> docs) -> QCoro::Task<> {
        try {
            co_await service->ensureMetadata(docs);
        } catch (const std::exception& e) {
            qCWarning(categoriasLog()).noquote() << "Error normalizando metadata de categorias" << e.what();
        }
        // Reached after a failure as well, since the exception is caught above, so a later
        // delivery can try again.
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
    // cards() returns a separate list, so the layout can change during the loop. removeWidget()
    // hides the old card from cards() at once, while deleteLater() keeps the object alive until
    // the event loop runs, in case one of its signals is still being handled.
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
        // The handlers hold copies, as shown_ is replaced by the next delivery. The toggle asks
        // for the opposite of the state this card was built with.
        connect(card, &CategoriaCard::toggleRequested, this, [this, id, nombre, cat] {
            async::reportingFailures(_toggleCategoriaActiva(id, nombre, !CategoriaEmpresa::isActive(cat.data)));
        });
        connect(card, &CategoriaCard::editRequested, this, [this, cat] {
            HapticService::lightImpact();
            QVariantMap data = cat.data;
            // The id is not taken from the stored fields; abrirDialog() expects it added under
            // "id" for an existing category.
            data.insert(QStringLiteral("id"), cat.id);
            async::reportingFailures(abrirDialog(data));
        });
        connect(card, &CategoriaCard::deleteRequested, this,
                [this, id, nombre] { async::reportingFailures(_eliminar(id, nombre)); });
        // The index is looked up when the signal arrives, and the target is clamped to the list:
        // with 5 cards, moving the one at 4 by +1 gives min(5, 4) = 4, so it stays last.
        connect(card, &CategoriaCard::moveBy, this, [this, card](int delta) {
            const int from = cards().indexOf(card);
            async::reportingFailures(_moveCategory(from, std::clamp(from + delta, 0, int(shown_.size()) - 1)));
        });
        // Only the height of the drop counts. With a card covering y 100 to 159 and the next
        // starting at 170, a drop at 165 falls in the gap, `to` stays equal to `from` and nothing
        // is saved.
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
        // value(3) picks the fourth icon button and gives null when the card has fewer, so the
        // focus is then simply not restored.
        if (id == focusedId)
            if (auto* handle = card->findChildren<AppIconButton*>().value(3))
                handle->setFocus(Qt::OtherFocusReason);
    }
    stack_->setCurrentWidget(shown_.isEmpty() ? static_cast<QWidget*>(empty_->parentWidget()->parentWidget())
                                              : static_cast<QWidget*>(scroll_));
    empty_->createButton()->setVisible(canManage_);
    // Must follow the page switch, because placeFab() reads the current page of the stack.
    placeFab();
}

// Reads the cards from the layout, skipping the stretch, whose widget() is null. They were
// inserted in the order of shown_, so an index here is also an index there.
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

// Null when embedded, where no button is created.
QWidget* GestionCategoriasScreen::floatingButton() const
{
    return fab_;
}

void GestionCategoriasScreen::placeFab()
{
    if (!fab_)
        return;
    // Without cards the button stays hidden, since the empty state brings its own create button.
    fab_->setVisible(canManage_ && loaded_ && !shown_.isEmpty() && stack_->currentWidget() == scroll_);
    fab_->place(16);
}

void GestionCategoriasScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    // A width of 699 gets side margins of 16 and a top margin of 8; from 700 on they are 24 and
    // 18.
    const bool narrow = width() < 700;
    listLayout_->setContentsMargins(narrow ? 16 : 24, narrow ? 8 : 18, narrow ? 16 : 24, 110);
    placeFab();
}

void GestionCategoriasScreen::retranslate()
{
    const QString lang = languageCode();
    if (bar_)
        bar_->setTitle(AppTexts::categorias(lang));
    empty_->retranslate(lang, empresaId_.has_value());
    if (fab_) {
        fab_->setLabel(AppTexts::nueva(lang));
        fab_->setAccessibleName(AppTexts::nuevaCategoria(lang));
    }
    // Restyles the cards in place instead of rebuilding them, which keeps their focus and order.
    // applyTheme() relies on this loop for the card colours too.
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
    // Qualified because plain palette() yields the skin's colours in this class, not the Qt
    // palette.
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);
    // The page colour under the cards, in every state of the body.
    for (QWidget* w : {static_cast<QWidget*>(stack_), scroll_->viewport(), scroll_->widget(), list_,
                       static_cast<QWidget*>(empty_), empty_->parentWidget()}) {
        QPalette wp = w->palette();
        wp.setColor(QPalette::Window, p.background);
        w->setPalette(wp);
        w->setAutoFillBackground(true);
    }
    scroll_->setFrameShape(QFrame::NoFrame);
    empty_->applyTheme(p, dark);
    if (subtitle_)
        subtitle_->setStyleSheet(QStringLiteral("font-size:11px;font-weight:600;color:%1;").arg(p.accent.name()));
    if (fab_) {
        const bool defaultSkin = appearance().skin().skin() == AppSkin::defaultSkin;
        fab_->setFill(defaultSkin ? QColor::fromRgba(0xFF6D39D9) : p.accentStrong);
    }
    // Not only for the texts: this passes the new skin and dark mode on to the cards.
    retranslate();
}
