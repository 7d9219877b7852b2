#include "screens/records/gestion_registros_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/clock/clock.h"
#include "screens/maps/mapa_ubicacion_admin_screen_args.h"
#include "services/registro_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/worker_identity.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/month_calendar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include "platform/store/store_error.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

namespace {

constexpr int kPrimeraTanda = 12;
constexpr int kTanda = 40;
const QColor kPendiente(0xF5, 0x9E, 0x0B);
const QColor kAprobado(0x22, 0xC5, 0x5E);
const QColor kRechazado(0xEF, 0x44, 0x44);
const QColor kEditado(0x3B, 0x82, 0xF6);
const QStringList kEstados{QStringLiteral("todos"), QStringLiteral("pendiente"), QStringLiteral("aprobado"),
                           QStringLiteral("rechazado"), QStringLiteral("editado")};

QString estadoDe(const QVariantMap& data)
{
    const QString e = data.value(QStringLiteral("estado")).toString();
    return kEstados.mid(2).contains(e) ? e : QStringLiteral("pendiente");
}

QColor colorDe(const QString& estado)
{
    if (estado == QLatin1String("aprobado"))
        return kAprobado;
    if (estado == QLatin1String("rechazado"))
        return kRechazado;
    if (estado == QLatin1String("editado"))
        return kEditado;
    return kPendiente;
}

QString etiquetaDe(const QString& lang, const QString& estado)
{
    if (estado == QLatin1String("aprobado"))
        return AppTexts::aprobados(lang);
    if (estado == QLatin1String("rechazado"))
        return AppTexts::rechazados(lang);
    if (estado == QLatin1String("editado"))
        return AppTexts::editados(lang);
    if (estado == QLatin1String("todos"))
        return AppTexts::todos(lang);
    return AppTexts::pendientes(lang);
}

// In the language's own units, as the other screens write hours.
QString horasMin(double horas, const QString& lang)
{
    const int minutos = qRound(horas * 60);
    return AppTexts::horasYMinutos(lang, minutos / 60, minutos % 60);
}

QString corta(const QString& hora)
{
    return hora.size() >= 5 ? hora.left(5) : (hora.isEmpty() ? QStringLiteral("--:--") : hora);
}

QPushButton* filledButton(const QColor& color, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:12px;"
                                    "padding:8px 14px;font-weight:600}QPushButton:focus{outline:2px solid %2}")
                         .arg(color.name(), color.darker(140).name()));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// One record's card. It is built once and brought up to date in place when
// the record changes, so a live change touches one card, not the list.
class RegistroCard : public AppCard {
public:
    using AppCard::AppCard;
    RegistroReviewService::Fila fila;
    QString workerUid;  // as matched when built: another worker needs a new card
    bool vigente = false;  // shows the current language and theme
    QString nombre;
    double minimo = 0;
    StateChip* chip = nullptr;
    QLabel* name = nullptr;
    QLabel* times = nullptr;
    QLabel* notas = nullptr;
    QLabel* motivo = nullptr;
    QWidget* acciones = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* no = nullptr;
    StateChip* badge = nullptr;
    AppIconButton* more = nullptr;
    AppIconButton* map = nullptr;
};

GestionRegistrosScreen::GestionRegistrosScreen(const GestionRegistrosScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      dia_(args.fecha && args.fecha->isValid() ? *args.fecha : platform::Clock::current().nowLocal().date())
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(!args.embedded);
    // Inside the company hub, the hub's own bar heads the page.
    bar_->setVisible(!args.embedded);
    root->addWidget(bar_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    root->addWidget(scroll, 1);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    // The page colour shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    setAutoFillBackground(true);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom, body);
    columns_->setContentsMargins(16, 12, 16, 16);
    columns_->setSpacing(16);

    // The control panel.
    auto* panelCard = new AppCard(body);
    panel_ = panelCard;
    QVBoxLayout* p = panelCard->contentLayout();
    toggleCalendar_ = new QPushButton(panelCard);
    toggleCalendar_->setFlat(true);
    toggleCalendar_->setIcon(AppIcons::icon(AppIcon::calendar, 18, kEditado));
    p->addWidget(toggleCalendar_, 0, Qt::AlignLeading);
    calendar_ = new MonthCalendar(panelCard);
    calendar_->setMonth(dia_.year(), dia_.month());
    calendar_->setSelectedDate(dia_);
    p->addWidget(calendar_);
    legend_ = new QWidget(panelCard);
    auto* legendRow = new QHBoxLayout(legend_);
    legendRow->setContentsMargins(0, 0, 0, 0);
    for (const QString& e : kEstados.mid(1)) {
        auto* chip = new StateChip(QString(), StateChip::Tone::neutral, legend_);
        chip->setColor(colorDe(e));
        chip->setObjectName(e);
        legendRow->addWidget(chip);
    }
    legendRow->addStretch();
    p->addWidget(legend_);
    connect(toggleCalendar_, &QPushButton::clicked, this, [this] {
        calendar_->setVisible(!calendar_->isVisible());
        legend_->setVisible(calendar_->isVisible());
        const QString lang = languageCode();
        toggleCalendar_->setText(calendar_->isVisible() ? AppTexts::ocultarCalendario(lang)
                                                        : AppTexts::mostrarCalendario(lang));
    });
    connect(calendar_, &MonthCalendar::dateClicked, this, &GestionRegistrosScreen::selectDay);
    connect(calendar_, &MonthCalendar::monthChanged, this, [this](int y, int m) { selectDay(QDate(y, m, 1)); });

    // The state filter: five chips that wrap on a narrow panel.
    auto* chips = new QWidget(panelCard);
    auto* grid = new QGridLayout(chips);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    estados_ = new QButtonGroup(this);
    for (int i = 0; i < kEstados.size(); ++i) {
        auto* chip = new QPushButton(chips);
        chip->setCheckable(true);
        chip->setChecked(i == 0);
        chip->setObjectName(QStringLiteral("filtro_") + kEstados[i]);
        chip->setCursor(Qt::PointingHandCursor);
        // At least twice its corner radius high: a shorter chip (Arabic text
        // sets a lower line) loses its round ends in the style sheet.
        chip->setMinimumHeight(28);
        estados_->addButton(chip, i);
        grid->addWidget(chip, i / 3, i % 3);
    }
    p->addWidget(chips);
    connect(estados_, &QButtonGroup::idClicked, this, [this](int i) {
        filtroEstado_ = kEstados.value(i, kEstados.first());
        actualizarPanel();
        mostrarFilas();
    });
    trabajadores_ = new AppDropdown(QString(), panelCard);
    p->addWidget(trabajadores_);
    connect(trabajadores_, &AppDropdown::activated, this, [this](int) {
        filtroTrabajador_ = trabajadores_->currentValue().toString();
        actualizarPanel();
        mostrarFilas();
    });
    aprobarDia_ = filledButton(kAprobado, panelCard);
    aprobarDiaNota_ = new QLabel(panelCard);
    aprobarDiaNota_->setTextFormat(Qt::PlainText);
    aprobarMes_ = new QPushButton(panelCard);
    aprobarMes_->setFlat(true);
    aprobarMesNota_ = new QLabel(panelCard);
    aprobarMesNota_->setTextFormat(Qt::PlainText);
    for (QWidget* w : {static_cast<QWidget*>(aprobarDia_), static_cast<QWidget*>(aprobarDiaNota_),
                       static_cast<QWidget*>(aprobarMes_), static_cast<QWidget*>(aprobarMesNota_)})
        p->addWidget(w);
    connect(aprobarDia_, &QPushButton::clicked, this, [this] { async::reportingFailures(aprobarPendientes(false)); });
    connect(aprobarMes_, &QPushButton::clicked, this, [this] { async::reportingFailures(aprobarPendientes(true)); });
    columns_->addWidget(panelCard, 0, Qt::AlignTop);

    // The day's records.
    auto* listColumn = new QWidget(body);
    auto* lc = new QVBoxLayout(listColumn);
    lc->setContentsMargins(0, 0, 0, 0);
    dayTitle_ = new QLabel(listColumn);
    dayTitle_->setTextFormat(Qt::PlainText);
    lc->addWidget(dayTitle_);
    list_ = new QVBoxLayout();
    list_->setSpacing(10);
    lc->addLayout(list_);
    empty_ = new EmptyState(AppIcon::calendar, QString(), QString(), listColumn);
    lc->addWidget(empty_);
    lc->addStretch();
    columns_->addWidget(listColumn, 1);

    retranslate();
    applyTheme();
    actualizarPanel();
    // Loads once the screen sits in its navigator, where a failure's toast
    // shows.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(cargar()); });
}

GestionRegistrosScreen::~GestionRegistrosScreen()
{
    listener_.remove();
}

int GestionRegistrosScreen::cardCount() const
{
    int n = 0;
    for (const RegistroCard* card : cards_)
        n += card->isHidden() ? 0 : 1;
    return n;
}

void GestionRegistrosScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const bool wide = event->size().width() >= 900;
    columns_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    panel_->setMaximumWidth(wide ? 380 : QWIDGETSIZE_MAX);
}

void GestionRegistrosScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(empresaNombre_.isEmpty()
                       ? AppTexts::gestionRegistros(lang)
                       : AppTexts::gestionRegistros(lang) + QStringLiteral(" · ") + empresaNombre_);
    toggleCalendar_->setText(calendar_->isVisible() ? AppTexts::ocultarCalendario(lang)
                                                    : AppTexts::mostrarCalendario(lang));
    toggleCalendar_->setToolTip(AppTexts::tocaParaVerDiasConRegistros(lang));
    for (auto* chip : legend_->findChildren<StateChip*>())
        chip->setText(etiquetaDe(lang, chip->objectName()));
    for (int i = 0; i < kEstados.size(); ++i)
        estados_->button(i)->setText(etiquetaDe(lang, kEstados[i]));
    trabajadores_->setLabel(AppTexts::trabajador(lang));
    aprobarDia_->setText(AppTexts::aprobarTodosLosPendientes(lang));
    aprobarMes_->setText(AppTexts::aprobarPendientesDelMes(lang));
    aprobarDiaNota_->setText(AppTexts::soloAprobaraPendientesDelDia(lang, dia_.toString(QStringLiteral("dd/MM/yyyy"))));
    const QLocale locale(lang);
    aprobarMesNota_->setText(AppTexts::soloAprobaraPendientesDe(
        lang, locale.standaloneMonthName(dia_.month()) + QLatin1Char(' ') + QString::number(dia_.year())));
    dayTitle_->setText(locale.toString(dia_, QLocale::LongFormat));
    // The worker list keeps its choice.
    if (cargado_) {
        trabajadores_->clear();
        trabajadores_->addItem(AppTexts::todosLosTrabajadores(lang), QString());
        for (const TrabajadorModel& t : ctx_.trabajadores) {
            if (t.activo)
                trabajadores_->addItem(t.nombre, t.id);
        }
        trabajadores_->setCurrentValue(filtroTrabajador_);
    }
    mostrarFilas(true);
}

void GestionRegistrosScreen::applyTheme()
{
    const auto pal = palette();
    QPalette page = QWidget::palette();
    page.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(page);
    dayTitle_->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1").arg(pal.textPrimary.name()));
    const QString muted = QStringLiteral("font-size:12px;color:%1").arg(AppTheme::current().inputLabel.name());
    for (int i = 0; i < kEstados.size(); ++i) {
        const QColor c = i == 0 ? pal.accent : colorDe(kEstados[i]);
        estados_->button(i)->setStyleSheet(
            QStringLiteral("QPushButton{border:1px solid %1;border-radius:14px;padding:5px 8px;color:%2;"
                           "background:transparent;font-size:12px;font-weight:600}"
                           "QPushButton:checked{background:%1;color:white}")
                .arg(c.name(), c.name()));
    }
    aprobarDiaNota_->setStyleSheet(muted);
    aprobarMesNota_->setStyleSheet(muted);
    aprobarMes_->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:1px solid %2;border-radius:12px;"
                                              "padding:8px 14px;font-weight:600}")
                                   .arg(kAprobado.darker(115).name(), kAprobado.name()));
    mostrarFilas(true);
}

void GestionRegistrosScreen::actualizarPanel()
{
    const bool bulk = ctx_.permisos.canBulkApproveRecords && !filtroTrabajador_.isEmpty()
                      && (filtroEstado_ == QLatin1String("todos") || filtroEstado_ == QLatin1String("pendiente"));
    for (QWidget* w : {static_cast<QWidget*>(aprobarDia_), static_cast<QWidget*>(aprobarDiaNota_),
                       static_cast<QWidget*>(aprobarMes_), static_cast<QWidget*>(aprobarMesNota_)})
        w->setVisible(bulk);
    trabajadores_->setVisible(cargado_);
}

void GestionRegistrosScreen::fallo(const QString& titulo, const std::exception& e)
{
    QString texto;
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        texto = app->message();
    else if (const auto* store = dynamic_cast<const cloud::StoreError*>(&e))
        texto = AppTexts::error(languageCode()) + QStringLiteral(": ") + QString::fromUtf8(store->what());
    else
        texto = QString::fromUtf8(e.what());
    ToastService::show(this, titulo, texto, kRechazado, ToastService::defaultDuration, AppIcon::warning);
}

QCoro::Task<> GestionRegistrosScreen::cargar()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    try {
        RegistroReviewService::Contexto ctx = co_await review->cargarContexto(empresaId_);
        if (!self)
            co_return;
        ctx_ = std::move(ctx);
        cargado_ = true;
        if (!ctx_.colorHex.isEmpty() && QColor::isValidColorName(ctx_.colorHex))
            calendar_->setStyleSheet({});
        retranslate();
        actualizarPanel();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        cargado_ = true;
        errorLista_ = QString::fromUtf8(e.what());
        if (const auto* app = dynamic_cast<const AppException*>(&e))
            errorLista_ = app->message();
        mostrarFilas();
        fallo(AppTexts::gestionRegistros(languageCode()), e);
        co_return;
    }
    // The month's markers load after the day's first answer has painted.
    co_await escucharDia();
}

QCoro::Task<> GestionRegistrosScreen::escucharDia()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    listener_.remove();
    listaRecibida_ = false;
    const QString fecha = dia_.toString(Qt::ISODate);
    try {
        // Named before the await: temporaries with captures inside a co_await
        // expression are not safe with this compiler.
        RegistroReviewService::FilasListener onFilas = [self, fecha](const QList<RegistroReviewService::Fila>& filas) {
            if (!self || self->dia_.toString(Qt::ISODate) != fecha)
                return;
            self->filas_ = filas;
            self->errorLista_.reset();
            self->listaRecibida_ = true;
            self->mostrarFilas();
            // The selected day's markers follow its live list; the other
            // days of the month are counted once it has painted.
            self->marcadoresDelDia();
            const QDate mes(self->dia_.year(), self->dia_.month(), 1);
            if (self->mesMarcado_ != mes) {
                self->mesMarcado_ = mes;
                QTimer::singleShot(0, self.data(), [self] {
                    if (self)
                        async::reportingFailures(self->cargarMarcadores());
                });
            }
        };
        RegistroReviewService::ErrorListener onError = [self](const cloud::StoreError& e) {
            if (!self)
                return;
            self->errorLista_ =
                AppTexts::error(self->languageCode()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
            self->mostrarFilas();
            self->fallo(AppTexts::gestionRegistros(self->languageCode()), e);
        };
        cloud::ListenerRegistration reg = co_await review->escucharDia(empresaId_, fecha, onFilas, onError);
        if (!self) {
            reg.remove();
            co_return;
        }
        if (dia_.toString(Qt::ISODate) == fecha)
            listener_ = std::move(reg);
        else
            reg.remove();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        errorLista_ = QString::fromUtf8(e.what());
        mostrarFilas();
        fallo(AppTexts::gestionRegistros(languageCode()), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::cargarMarcadores()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    const int y = dia_.year();
    const int m = dia_.month();
    mesMarcado_ = QDate(y, m, 1);
    const int generation = ++generacionMarcas_;
    try {
        RegistroReviewService::DiaListener onDia = [self, generation](const QString& fecha,
                                                                      const QHash<QString, int>& estados) {
            if (!self || generation != self->generacionMarcas_)
                return false;
            // The selected day is kept by its live list.
            if (fecha != self->dia_.toString(Qt::ISODate)) {
                if (estados.isEmpty())
                    self->estadosMes_.remove(fecha);
                else
                    self->estadosMes_.insert(fecha, estados);
                self->pintarMarcadores();
            }
            return true;
        };
        co_await review->estadosPorDia(empresaId_, y, m, onDia);
    } catch (const std::exception& e) {
        if (self && generation == generacionMarcas_)
            fallo(AppTexts::gestionRegistros(languageCode()), e);
    }
}

void GestionRegistrosScreen::marcadoresDelDia()
{
    QHash<QString, int> estados;
    for (const auto& f : filas_)
        ++estados[estadoDe(f.data)];
    const QString fecha = dia_.toString(Qt::ISODate);
    if (estados.isEmpty())
        estadosMes_.remove(fecha);
    else
        estadosMes_.insert(fecha, estados);
    pintarMarcadores();
}

void GestionRegistrosScreen::pintarMarcadores()
{
    QHash<QDate, QList<QColor>> markers;
    for (auto it = estadosMes_.cbegin(); it != estadosMes_.cend(); ++it) {
        QList<QColor> dots;
        for (const QString& e : kEstados.mid(1))
            if (it.value().value(e) > 0)
                dots << colorDe(e);
        markers.insert(QDate::fromString(it.key(), Qt::ISODate), dots.mid(0, 3));
    }
    calendar_->setMarkers(markers);
}

void GestionRegistrosScreen::selectDay(const QDate& day)
{
    if (!day.isValid() || day == dia_)
        return;
    const bool otroMes = day.year() != dia_.year() || day.month() != dia_.month();
    dia_ = day;
    calendar_->setMonth(day.year(), day.month());
    calendar_->setSelectedDate(day);
    filas_.clear();
    if (otroMes) {
        // The old month's counts stop; the new month's load after its day.
        ++generacionMarcas_;
        mesMarcado_ = QDate();
        estadosMes_.clear();
        pintarMarcadores();
    }
    retranslate();
    if (!cargado_ || errorLista_)
        return;
    async::reportingFailures(escucharDia());
}

void GestionRegistrosScreen::selectWorker(const QString& workerId)
{
    filtroTrabajador_ = workerId;
    trabajadores_->setCurrentValue(workerId);
    actualizarPanel();
    mostrarFilas();
}

QString GestionRegistrosScreen::nombreDe(const QVariantMap& data, const TrabajadorModel** worker) const
{
    const TrabajadorModel* t =
        RegistroReviewService::trabajadorDe(data.value(QStringLiteral("workerUid")).toString(), ctx_.trabajadores);
    if (worker)
        *worker = t;
    if (t)
        return t->nombre;
    const QString nombre = data.value(QStringLiteral("workerName")).toString();
    return nombre.isEmpty() ? AppTexts::administrador(languageCode()) : nombre;
}

void GestionRegistrosScreen::quitarCards()
{
    for (RegistroCard* card : std::as_const(cards_)) {
        list_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
}

void GestionRegistrosScreen::colocarCards(const QStringList& ids)
{
    // Moves only the cards out of place; hidden cards drift to the end.
    int pos = 0;
    for (const QString& id : ids) {
        RegistroCard* card = cards_.value(id);
        if (!card)
            continue;
        const QLayoutItem* at = list_->itemAt(pos);
        if (!at || at->widget() != card) {
            list_->removeWidget(card);
            list_->insertWidget(pos, card);
        }
        card->show();
        ++pos;
    }
}

void GestionRegistrosScreen::mostrarFilas(bool todas)
{
    const QString lang = languageCode();
    const int generation = ++generacion_;
    if (errorLista_) {
        quitarCards();
        empty_->setTitle(AppTexts::error(lang));
        empty_->setMessage(*errorLista_);
        empty_->show();
        return;
    }
    if (todas)
        for (RegistroCard* card : std::as_const(cards_))
            card->vigente = false;
    QHash<QString, int> filaDe;
    for (int i = 0; i < filas_.size(); ++i)
        filaDe.insert(filas_[i].id, i);
    QStringList keys;
    if (!filtroTrabajador_.isEmpty()) {
        for (const TrabajadorModel& t : ctx_.trabajadores)
            if (t.id == filtroTrabajador_)
                keys = buildWorkerLookupKeys(t.id, t.uid);
    }
    QStringList visibles;
    for (const RegistroReviewService::Fila& f : std::as_const(filas_)) {
        if (filtroEstado_ != QLatin1String("todos") && estadoDe(f.data) != filtroEstado_)
            continue;
        if (!filtroTrabajador_.isEmpty()
            && !workerIdentifierMatches(f.data.value(QStringLiteral("workerUid")).toString(), keys))
            continue;
        visibles << f.id;
    }
    const QSet<QString> visibleSet(visibles.cbegin(), visibles.cend());
    // Cards of records gone, or now of another worker, go; filtered-out ones hide.
    for (auto it = cards_.begin(); it != cards_.end();) {
        RegistroCard* card = it.value();
        const int i = filaDe.value(it.key(), -1);
        if (i < 0 || filas_[i].data.value(QStringLiteral("workerUid")).toString() != card->workerUid) {
            list_->removeWidget(card);
            card->hide();
            card->deleteLater();
            it = cards_.erase(it);
            continue;
        }
        if (!visibleSet.contains(it.key()))
            card->hide();
        ++it;
    }
    // Changed cards update in place; a screenful of new ones is built now.
    QStringList faltan;
    int nuevas = 0;
    for (const QString& id : std::as_const(visibles)) {
        const RegistroReviewService::Fila& fila = filas_[filaDe.value(id)];
        if (RegistroCard* card = cards_.value(id)) {
            if (!card->vigente || card->fila.data != fila.data)
                actualizarCard(card, fila);
        } else if (nuevas < kPrimeraTanda) {
            cards_.insert(id, crearCard(fila));
            ++nuevas;
        } else {
            faltan << id;
        }
    }
    colocarCards(visibles);
    // The rest on the next turns of the event loop, so a busy day paints at
    // once. A newer pass cancels the rest of an older one.
    for (int desde = 0; desde < faltan.size(); desde += kTanda) {
        const QStringList tanda = faltan.mid(desde, kTanda);
        QTimer::singleShot(0, this, [this, tanda, visibles, generation] {
            if (generation != generacion_)
                return;
            for (const QString& id : tanda) {
                for (const RegistroReviewService::Fila& f : std::as_const(filas_))
                    if (f.id == id && !cards_.contains(id))
                        cards_.insert(id, crearCard(f));
            }
            colocarCards(visibles);
        });
    }
    empty_->setTitle(AppTexts::sinRegistros(lang));
    empty_->setMessage(QString());
    empty_->setVisible(visibles.isEmpty() && (listaRecibida_ || !filas_.isEmpty()));
}

RegistroCard* GestionRegistrosScreen::crearCard(const RegistroReviewService::Fila& fila)
{
    const QString lang = languageCode();
    const TrabajadorModel* worker = nullptr;
    const QString nombre = nombreDe(fila.data, &worker);

    auto* card = new RegistroCard();
    card->setObjectName(QStringLiteral("registro_") + fila.id);
    card->workerUid = fila.data.value(QStringLiteral("workerUid")).toString();
    QVBoxLayout* c = card->contentLayout();
    auto* head = new QHBoxLayout();
    auto* avatar = new AppAvatar(40, card);
    avatar->setName(nombre);
    if (worker && worker->tieneFoto())
        avatar->setImageUrl(QUrl(*worker->fotoUrl));
    head->addWidget(avatar);
    card->name = new QLabel(card);
    card->name->setTextFormat(Qt::PlainText);
    head->addWidget(card->name, 1);
    if (!worker)
        card->badge = new StateChip(QString(), StateChip::Tone::accent, card);
    else if (!worker->activo)
        card->badge = new StateChip(QString(), StateChip::Tone::neutral, card);
    if (card->badge)
        head->addWidget(card->badge);
    card->chip = new StateChip(QString(), StateChip::Tone::neutral, card);
    head->addWidget(card->chip);

    // Actions the rights allow: a menu, and the map when that screen exists.
    // Each reads the card's record as it is when clicked.
    const bool approve = ctx_.permisos.canApproveRecords;
    const bool edit = ctx_.permisos.canEditRecords;
    if (approve || edit) {
        card->more = new AppIconButton(AppIcon::moreVertical, AppTexts::masAcciones(lang), card);
        head->addWidget(card->more);
        connect(card->more, &AppIconButton::clicked, this, [this, card, approve, edit] {
            // Parented to the screen: a live change may remove this card
            // while the menu is open.
            QMenu menu(this);
            const QString lang = languageCode();
            const QVariantMap d = card->fila.data;
            const QString id = card->fila.id;
            const QString nombre = card->nombre;
            const double minimo = card->minimo;
            QAction* a =
                approve && estadoDe(d) != QLatin1String("aprobado") ? menu.addAction(AppTexts::aprobar(lang)) : nullptr;
            QAction* r = approve && estadoDe(d) != QLatin1String("rechazado") ? menu.addAction(AppTexts::rechazar(lang))
                                                                              : nullptr;
            QAction* e = edit ? menu.addAction(AppTexts::editar(lang)) : nullptr;
            QAction* chosen = menu.exec(card->more->mapToGlobal(QPoint(0, card->more->height())));
            if (!chosen)
                return;
            if (chosen == a)
                async::reportingFailures(aprobarRegistro(id, nombre, minimo));
            else if (chosen == r)
                async::reportingFailures(abrirDialogoMotivo(id, nombre));
            else if (chosen == e)
                async::reportingFailures(abrirDialogoHoras(id, d, nombre, minimo));
        });
    }
    if (worker && AppRoutes::has<MapaUbicacionAdminScreenArgs>()) {
        card->map = new AppIconButton(AppIcon::pin, AppTexts::verMapa(lang), card);
        card->map->setObjectName(QStringLiteral("verMapa"));
        head->addWidget(card->map);
        connect(card->map, &AppIconButton::clicked, this, [this, card, wid = worker->id] {
            // The record's own key: a worker with an account clocks under it.
            async::reportingFailures(
                AppRoutes::push(this, MapaUbicacionAdminScreenArgs{.empresaId = empresa_,
                                                                   .empresaNombre = empresaNombre_,
                                                                   .trabajadorId = WorkerDocId(wid),
                                                                   .workerUid = WorkerKey(card->workerUid),
                                                                   .workerName = card->nombre,
                                                                   .fecha = dia_}));
        });
    }
    c->addLayout(head);

    card->times = new QLabel(card);
    card->times->setTextFormat(Qt::PlainText);
    c->addWidget(card->times);
    card->notas = new QLabel(card);
    card->notas->setTextFormat(Qt::PlainText);
    card->motivo = new QLabel(card);
    card->motivo->setTextFormat(Qt::PlainText);
    for (QLabel* l : {card->notas, card->motivo}) {
        l->setWordWrap(true);
        c->addWidget(l);
    }
    actualizarCard(card, fila);
    return card;
}

void GestionRegistrosScreen::actualizarCard(RegistroCard* card, const RegistroReviewService::Fila& fila)
{
    const QString lang = languageCode();
    const auto pal = palette();
    const QVariantMap& d = fila.data;
    card->fila = fila;
    card->vigente = true;
    const TrabajadorModel* worker = nullptr;
    card->nombre = nombreDe(d, &worker);
    card->minimo = worker ? worker->minimoHoras : 0;
    const QString estado = estadoDe(d);

    card->setBorder(colorDe(estado).lighter(150));
    card->name->setText(card->nombre);
    card->name->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;color:%1").arg(pal.textPrimary.name()));
    if (card->badge)
        card->badge->setText(worker ? AppTexts::trabajadorInactivo(lang) : AppTexts::administrador(lang));
    card->chip->setText(etiquetaDe(lang, estado));
    card->chip->setColor(colorDe(estado));
    if (card->more)
        card->more->setLabel(AppTexts::masAcciones(lang));
    if (card->map)
        card->map->setLabel(AppTexts::verMapa(lang));

    QString linea = AppTexts::entrada(lang) + QStringLiteral(" ")
                    + corta(d.value(QStringLiteral("horaEntrada")).toString()) + QStringLiteral("  ·  ")
                    + AppTexts::salida2(lang) + QStringLiteral(" ")
                    + corta(d.value(QStringLiteral("horaSalida")).toString());
    if (d.contains(QStringLiteral("horasTrabajadas")))
        linea += QStringLiteral("  ·  ") + horasMin(d.value(QStringLiteral("horasTrabajadas")).toDouble(), lang);
    if (d.value(QStringLiteral("fueraDeZona")).toBool())
        linea += QStringLiteral("  ·  ") + AppTexts::fueraDeZona(lang);
    // Why the zone rule left it to a person, and a kiosk's position as such.
    if (d.value(QStringLiteral("sinUbicacion")).toBool())
        linea += QStringLiteral("  ·  ") + AppTexts::sinUbicacion(lang);
    if (d.value(QStringLiteral("entradaFuenteUbicacion")).toString() == QLatin1String("fija")
        || d.value(QStringLiteral("salidaFuenteUbicacion")).toString() == QLatin1String("fija"))
        linea += QStringLiteral("  ·  ") + AppTexts::posicionFijaDispositivo(lang);
    card->times->setText(linea);
    card->times->setStyleSheet(QStringLiteral("color:%1").arg(pal.textPrimary.name()));
    const QString muted = QStringLiteral("font-size:12px;color:%1").arg(AppTheme::current().inputLabel.name());
    const QString notas = d.value(QStringLiteral("notas")).toString();
    card->notas->setText(notas);
    card->notas->setStyleSheet(muted);
    card->notas->setVisible(!notas.isEmpty());
    const QString motivo = d.value(QStringLiteral("motivoCambioEstado")).toString();
    const bool conMotivo = estado == QLatin1String("rechazado") && !motivo.isEmpty();
    card->motivo->setText(conMotivo ? AppTexts::motivoRechazo(lang) + QStringLiteral(": ") + motivo : QString());
    card->motivo->setStyleSheet(muted);
    card->motivo->setVisible(conMotivo);
    // Approve and reject buttons exist only on a pending record.
    const bool acciones = estado == QLatin1String("pendiente") && ctx_.permisos.canApproveRecords;
    if (acciones && !card->acciones) {
        card->acciones = new QWidget(card);
        auto* row = new QHBoxLayout(card->acciones);
        row->setContentsMargins(0, 0, 0, 0);
        card->ok = filledButton(kAprobado, card->acciones);
        card->ok->setObjectName(QStringLiteral("aprobar"));
        card->no = filledButton(kRechazado, card->acciones);
        row->addWidget(card->ok, 1);
        row->addWidget(card->no, 1);
        connect(card->ok, &QPushButton::clicked, this,
                [this, card] { async::reportingFailures(aprobarRegistro(card->fila.id, card->nombre, card->minimo)); });
        connect(card->no, &QPushButton::clicked, this,
                [this, card] { async::reportingFailures(abrirDialogoMotivo(card->fila.id, card->nombre)); });
        card->contentLayout()->addWidget(card->acciones);
    } else if (!acciones && card->acciones) {
        // Out of the card at once; deleted later, as its own click may be
        // what changed the record.
        card->contentLayout()->removeWidget(card->acciones);
        card->acciones->hide();
        card->acciones->setParent(nullptr);
        card->acciones->deleteLater();
        card->acciones = nullptr;
        card->ok = card->no = nullptr;
    }
    if (card->acciones) {
        card->ok->setText(AppTexts::aprobar(lang));
        card->no->setText(AppTexts::rechazar(lang));
    }
}

QCoro::Task<> GestionRegistrosScreen::aprobarRegistro(QString id, QString nombre, double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        const QString motivo = AppTexts::aprobarRegistro(lang);
        co_await service.aprobarRegistro(empresaId_, id, motivo, minimoHoras);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroAprobado(lang),
                           nombre + QStringLiteral(" • ") + dia_.toString(QStringLiteral("dd/MM/yyyy")), kAprobado);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::aprobarRegistro(lang), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::rechazarRegistro(QString id, QString nombre, QString motivo)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        co_await service.rechazarRegistro(empresaId_, id, motivo);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroRechazado(lang),
                           nombre + QStringLiteral(" • ") + AppTexts::horasCanceladas(lang), kPendiente);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::rechazar(lang), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::corregirHoras(QString id, QString nombre, QString entrada, QString salida,
                                                    QString notas, double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        const QString invalida = AppTexts::revisaHoraEntradaSalida(lang);
        const RegistroService::Horas horas =
            co_await service.corregirHoras(empresaId_, id, entrada, salida, notas, minimoHoras, invalida);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroEditado(lang),
                           nombre + QStringLiteral(" • ") + horasMin(horas.horasTrabajadas, lang), kEditado);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::editarRegistro(lang), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::aprobarPendientes(bool todoElMes)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    const QString titulo =
        todoElMes ? AppTexts::aprobarPendientesDelMes(lang) : AppTexts::aprobarTodosLosPendientes(lang);
    const TrabajadorModel* worker = nullptr;
    for (const TrabajadorModel& t : ctx_.trabajadores)
        if (t.id == filtroTrabajador_)
            worker = &t;
    if (!worker)
        co_return;
    const QStringList keys = buildWorkerLookupKeys(worker->id, worker->uid);
    const QString nombre = worker->nombre.isEmpty() ? worker->id : worker->nombre;
    const QDate desde = todoElMes ? QDate(dia_.year(), dia_.month(), 1) : dia_;
    const QDate hasta = todoElMes ? desde.addDays(desde.daysInMonth() - 1) : dia_;
    // How many are pending, from the month counts already loaded or the list.
    int pendientes = 0;
    for (QDate d = desde; d <= hasta; d = d.addDays(1)) {
        if (d == dia_) {
            for (const auto& f : filas_)
                if (estadoDe(f.data) == QLatin1String("pendiente")
                    && workerIdentifierMatches(f.data.value(QStringLiteral("workerUid")).toString(), keys))
                    ++pendientes;
        } else if (estadosMes_.value(d.toString(Qt::ISODate)).value(QStringLiteral("pendiente")) > 0) {
            ++pendientes;  // at least one; the exact count comes back from the approval
        }
    }
    if (pendientes == 0) {
        ToastService::show(this, titulo, AppTexts::sinPendientesAprobarSeleccionActual(lang), kPendiente,
                           ToastService::defaultDuration, AppIcon::info);
        co_return;
    }
    const QLocale locale(lang);
    const QString mensaje =
        todoElMes ? AppTexts::confirmarAprobacionPendientesMes(lang, pendientes, nombre,
                                                               locale.standaloneMonthName(dia_.month())
                                                                   + QLatin1Char(' ') + QString::number(dia_.year()))
                  : AppTexts::confirmarAprobacionMasiva(lang, pendientes, nombre);
    ConfirmDialog::Options pregunta;
    pregunta.title = titulo;
    pregunta.message = mensaje;
    pregunta.confirmText = titulo;
    pregunta.cancelText = AppTexts::cancelar(lang);
    const bool ok = co_await ConfirmDialog::ask(this, pregunta);
    if (!self || !ok)
        co_return;
    try {
        RegistroService service;
        const QString fin = hasta.toString(Qt::ISODate);
        const QString inicio = desde.toString(Qt::ISODate);
        const int aprobados = co_await service.aprobarPendientesPorTrabajador(empresaId_, fin, inicio, keys);
        if (!self)
            co_return;
        ToastService::show(this, titulo, AppTexts::registrosAprobadosEnBloque(lang, aprobados), kAprobado);
        // The selected day follows its live list; other days of the month
        // are counted again.
        if (todoElMes)
            co_await cargarMarcadores();
    } catch (const std::exception& e) {
        if (self)
            fallo(titulo, e);
    }
}

QCoro::Task<> GestionRegistrosScreen::abrirDialogoMotivo(QString id, QString nombre)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    auto* dialog = new AppDialog(AppTexts::motivoRechazo(lang), nombre,
                                 {{AppTexts::cancelar(lang), QVariant(), QColor()},
                                  {AppTexts::rechazar(lang), QStringLiteral("ok"), kRechazado}});
    auto* field = new AppTextField(AppTexts::motivoRechazo(lang), dialog);
    field->setPlaceholder(AppTexts::escribeMotivo(lang));
    dialog->setBody(field);
    auto motivo = std::make_shared<QString>();
    connect(field, &AppTextField::textChanged, dialog, [motivo](const QString& t) { *motivo = t; });
    DialogOptions options;
    options.maxWidth = 460;
    const QVariant result = co_await nav->showDialog(dialog, options);
    if (!self || result.toString() != QLatin1String("ok"))
        co_return;
    const QString texto = motivo->trimmed();
    co_await rechazarRegistro(id, nombre, texto);
}

QCoro::Task<> GestionRegistrosScreen::abrirDialogoHoras(QString id, QVariantMap data, QString nombre,
                                                        double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    auto* dialog = new AppDialog(AppTexts::editarRegistro(lang), nombre,
                                 {{AppTexts::cancelar(lang), QVariant(), QColor()},
                                  {AppTexts::guardarCambios(lang), QStringLiteral("ok"), kEditado}});
    auto* body = new QWidget(dialog);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    auto valores = std::make_shared<QStringList>(QStringList{data.value(QStringLiteral("horaEntrada")).toString(),
                                                             data.value(QStringLiteral("horaSalida")).toString(),
                                                             data.value(QStringLiteral("notas")).toString()});
    const QStringList labels{AppTexts::entrada(lang), AppTexts::salida2(lang), AppTexts::notasJustificacion(lang)};
    for (int i = 0; i < 3; ++i) {
        auto* f = new AppTextField(labels[i], body);
        f->setText(valores->at(i));
        if (i < 2)
            f->setPlaceholder(QStringLiteral("HH:mm"));
        connect(f, &AppTextField::textChanged, body, [valores, i](const QString& t) { (*valores)[i] = t; });
        v->addWidget(f);
    }
    dialog->setBody(body);
    DialogOptions options;
    options.maxWidth = 460;
    const QVariant result = co_await nav->showDialog(dialog, options);
    if (!self || result.toString() != QLatin1String("ok"))
        co_return;
    const QString entrada = valores->at(0).trimmed();
    const QString salida = valores->at(1).trimmed();
    const QString notas = valores->at(2).trimmed();
    co_await corregirHoras(id, nombre, entrada, salida, notas, minimoHoras);
}

KALVENTO_ROUTE(GestionRegistrosScreenArgs,
               [](const GestionRegistrosScreenArgs& args) { return new GestionRegistrosScreen(args); });
