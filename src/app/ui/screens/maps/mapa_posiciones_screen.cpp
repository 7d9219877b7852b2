/*
 * Draws clock positions on a map from rows that a supplied loader reads. cargar() takes the
 * loader, sets texts and colours and starts _cargarUbicaciones(), which filters the rows into
 * visibles_. mostrar() then picks one of four stacked views from cargando_, error_ and visibles_,
 * and with positions to show it builds markers, lines and summary and calls camara(). A marker tap
 * comes back as a key that _mostrarInfoUbicacion() looks up in visibles_. Picking another day
 * changes fecha_ and loads again, and generacion_ decides which of several overlapping loads may
 * write the shared state.
 */
#include "screens/maps/mapa_posiciones_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/navigator.h"
#include "platform/async/timer_wait.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "utils/ubicacion_map_utils.h"
#include "utils/ubicacion_tipo.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"
#include "widgets/map/map_view.h"
#include "widgets/progress_spinner.h"
#include "widgets/sheet_panel.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using platform::GeoPoint;

namespace {
const QColor kPosicionesBrand(0x6D, 0x39, 0xD9);
// Green marks an entry and red an exit. The summary's rich text in mostrar() writes the same two
// colours as #22C55E and #EF4444, so a change here has to be made there too.
const QColor kVerde(0x22, 0xC5, 0x5E);
const QColor kRojo(0xEF, 0x44, 0x44);
// Camera target of last resort: camara() uses it when a worker's day holds neither an entry nor an
// exit.
const GeoPoint kCentroDefecto{36.1408, -5.3536};

// The coordinates as stored, while markers and lines use UbicacionMapUtils::visualPoint(). A
// missing value would read as 0, so call it on rows that passed hasValidCoordinates().
GeoPoint almacenado(const QVariantMap& p)
{
    return {p.value("latitud").toDouble(), p.value("longitud").toDouble()};
}

// The label has no parent yet; the layout it is added to gives it one. Plain text keeps stored
// values from being read as markup.
QLabel* texto(int px, int weight, const QColor& colour)
{
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}
}  // namespace

// The record id is trimmed, so an id of blanks counts as no record and filters nothing out. Texts,
// colours and the first load are left to cargar(); until then the spinner is the current view.
MapaPosicionesScreen::MapaPosicionesScreen(Tipo tipo, QString fecha, QString registroId, double lineOpacity,
                                           QWidget* parent)
    : AppScreen(parent),
      tipo_(tipo),
      fecha_(std::move(fecha)),
      registroId_(registroId.trimmed()),
      lineOpacity_(lineOpacity)
{
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    bar_ = new AppBar;
    bar_->setBackVisible(true);
    outer_->addWidget(bar_);
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    outer_->addWidget(body, 1);

    auto* loading = new QWidget;
    auto* ll = new QVBoxLayout(loading);
    ll->addWidget(new ProgressSpinner(nullptr, kPosicionesBrand, 36, 3), 0, Qt::AlignCenter);
    cargandoVista_ = loading;
    stack_->addWidget(loading);
    errorLabel_ = new QLabel;
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    stack_->addWidget(errorLabel_);
    vacio_ = new EmptyState(AppIcon::pinOff, QString());
    stack_->addWidget(vacio_);

    mapaVista_ = new QWidget;
    auto* grid = new QGridLayout(mapaVista_);
    grid->setContentsMargins(0, 0, 0, 0);
    map_ = new MapView;
    // The map and the overlay share cell 0,0 and so overlap. The map goes in first because a
    // widget parented later is stacked above its siblings, which keeps the card visible over it.
    grid->addWidget(map_, 0, 0);
    resumen_ = new AppCard;
    resumenTitulo_ = new QLabel;
    resumenTitulo_->setTextFormat(Qt::PlainText);
    QFont f = resumenTitulo_->font();
    f.setBold(true);
    resumenTitulo_->setFont(f);
    resumenHoras_ = new QLabel;
    // Rich text is needed for the coloured dots, so whatever mostrar() puts into this label must
    // be escaped first.
    resumenHoras_->setTextFormat(Qt::RichText);
    resumen_->contentLayout()->addWidget(resumenTitulo_);
    resumen_->contentLayout()->addWidget(resumenHoras_);
    auto* overlay = new QVBoxLayout;
    overlay->setContentsMargins(16, 16, 16, 16);
    overlay->addWidget(resumen_);
    overlay->addStretch();
    grid->addLayout(overlay, 0, 0);
    resumen_->setVisible(tipo_ != Tipo::empresa);
    stack_->addWidget(mapaVista_);
    stack_->setCurrentWidget(cargandoVista_);
    connect(map_, &MapView::markerTapped, this, [this](const QString& key) { _mostrarInfoUbicacion(key); });
}

// Optional part, called at most once by a screen whose day can change. It creates calendario_,
// cambiar_, fechaTexto_ and fechaCard_ together; without it they stay null, which mostrar() and
// retranslate() test for.
void MapaPosicionesScreen::conSelectorDeDia()
{
    calendario_ = bar_->addAction(AppIcon::calendar, QString());
    calendario_->setColor(kPosicionesBrand);
    connect(calendario_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_seleccionarFecha()); });
    auto* card = new AppCard;
    auto* row = new QHBoxLayout;
    row->addWidget(new AppIconView(AppIcon::calendar, 20, kPosicionesBrand));
    fechaTexto_ = new QLabel;
    fechaTexto_->setTextFormat(Qt::PlainText);
    fechaTexto_->setWordWrap(true);
    row->addWidget(fechaTexto_, 1);
    cambiar_ = new QPushButton;
    cambiar_->setFlat(true);
    cambiar_->setCursor(Qt::PointingHandCursor);
    // The colours are kPosicionesBrand written out: 0x6D, 0x39, 0xD9 is 109, 57, 217. Alpha 26 of
    // 255 makes the background about a tenth opaque.
    cambiar_->setStyleSheet(QStringLiteral("QPushButton{color:#6D39D9;background:rgba(109,57,217,26);border:none;"
                                           "border-radius:12px;padding:5px 12px;font-weight:600}"));
    row->addWidget(cambiar_);
    card->contentLayout()->addLayout(row);
    connect(cambiar_, &QPushButton::clicked, this, [this] { async::reportingFailures(_seleccionarFecha()); });
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(16, 4, 16, 8);
    hl->addWidget(card);
    fechaCard_ = holder;
    // Index 1 is the place right under the bar. setBarraFiltros() uses the same index, so
    // whichever is inserted last ends up on top.
    outer_->insertWidget(1, holder);
}

void MapaPosicionesScreen::setBarraFiltros(QWidget* barra)
{
    outer_->insertWidget(1, barra);
}

// The loader must be stored before recargar(), which calls it. On the first call cargando_ is
// still true from its initialiser, so the mostrar() inside retranslate() shows the spinner and not
// an empty state.
void MapaPosicionesScreen::cargar(Loader loader)
{
    loader_ = std::move(loader);
    retranslate();
    applyTheme();
    recargar();
}

void MapaPosicionesScreen::recargar()
{
    async::reportingFailures(_cargarUbicaciones());
}

// Polls cargando_ every 5 ms through a one-shot timer. The screen may be destroyed during a wait,
// so the guarded pointer is tested before the member is read, and a destroyed screen ends the wait
// as well.
QCoro::Task<> MapaPosicionesScreen::cargado()
{
    QPointer<MapaPosicionesScreen> self(this);
    while (self && cargando_) {
        QTimer t;
        t.setSingleShot(true);
        t.start(5);
        co_await async::TimerTimeout(t);
    }
}

// Only the code "failed-precondition" is reworded; with any other code the message passes through
// untouched. It uses no screen state, so it can be called without a screen.
QString MapaPosicionesScreen::textoDeError(Tipo tipo, const QString& code, const QString& message, const QString& lang)
{
    // The store's own words for a missing index mean nothing to the person
    // looking at the map.
    if (code != QLatin1String("failed-precondition"))
        return message;
    switch (tipo) {
    case Tipo::trabajador:
        return AppTexts::noSePudieronCargarLasUbicacionesAhoraMismo(lang);
    case Tipo::trabajadorDia:
        return AppTexts::error(lang) + QStringLiteral(": ")
               + AppTexts::noSePudieronCargarLasUbicacionesAhoraMismo(lang);
    case Tipo::empresa:
        break;
    }
    return AppTexts::ubicacionesNoSePudieronCargarConFiltrosActuales(lang);
}

QCoro::Task<> MapaPosicionesScreen::_cargarUbicaciones()
{
    QPointer<MapaPosicionesScreen> self(this);
    // Each load keeps its own number. If load 1 is waiting when load 2 starts, generacion_ becomes
    // 2, and load 1 finds 1 != 2 on its return and leaves without touching the state.
    const quint64 mia = ++generacion_;
    cargando_ = true;
    error_.clear();
    // Shows the spinner before the loader is awaited; error_ is already cleared, so an earlier
    // failure does not come back with it.
    mostrar();
    QList<QVariantMap> loaded;
    QString error;
    try {
        loaded = co_await loader_();
    } catch (const AppException& e) {
        error = textoDeError(tipo_, e.code(), e.text(languageCode()), languageCode());
    } catch (const std::exception& e) {
        error = userErrorText(e, languageCode());
    }
    // Only the newest load speaks; an earlier one that ends late changes nothing.
    if (!self || mia != generacion_)
        co_return;
    if (!error.isEmpty())
        qInfo().noquote() << "Error cargando ubicaciones:" << error;
    cargando_ = false;
    error_ = error;
    // A failed load leaves the last good rows in cargadas_, but mostrar() checks error_ before
    // visibles_, so the error is what appears.
    if (error.isEmpty())
        cargadas_ = loaded;
    // Rebuilt from scratch on each finished load. With a record id set, only rows whose registroId
    // matches it exactly stay; without one, each row with valid coordinates does.
    visibles_.clear();
    for (const QVariantMap& p : cargadas_) {
        if (!UbicacionMapUtils::hasValidCoordinates(p))
            continue;
        if (!registroId_.isEmpty() && p.value("registroId").toString() != registroId_)
            continue;
        visibles_.append(p);
    }
    mostrar();
    // Runs after a failed or empty load too, so an override cannot count on visibles_ holding
    // anything. A superseded load never gets here.
    alMostrar();
}

// Needs a non-empty visibles_, since media() divides by its size; mostrar() returns before this
// call when the list is empty.
void MapaPosicionesScreen::camara()
{
    // Plain average of the stored coordinates: latitudes 36.0 and 36.2 centre the map on 36.1.
    const auto media = [this] {
        double la = 0, lo = 0;
        for (const QVariantMap& p : visibles_)
            la += p.value("latitud").toDouble(), lo += p.value("longitud").toDouble();
        return GeoPoint{la / visibles_.size(), lo / visibles_.size()};
    };
    if (tipo_ != Tipo::trabajador) {
        // A single point gets the closer zoom 15; several get 13, which takes in a wider area
        // around their mean.
        map_->move(media(), visibles_.size() == 1 ? 15 : 13);
        return;
    }
    // A record's points: their mean; a day: its last entry, else its last exit.
    if (!registroId_.isEmpty()) {
        map_->move(media(), visibles_.size() == 1 ? 16 : 15);
        return;
    }
    // Both pointers aim into visibles_ and are overwritten on each match, so the last one in list
    // order wins. With entry, exit, entry the camera goes to the second entry; an exit counts only
    // when there is no entry at all.
    const QVariantMap* inicio = nullptr;
    const QVariantMap* fin = nullptr;
    for (const QVariantMap& p : visibles_) {
        if (UbicacionTipo::isInicio(p.value("tipo").toString()))
            inicio = &p;
        else if (UbicacionTipo::isFin(p.value("tipo").toString()))
            fin = &p;
    }
    if (const QVariantMap* c = inicio ? inicio : fin)
        map_->move(almacenado(*c), 15);
    else
        map_->move(kCentroDefecto, 13);
}

// Can be called at any time and redraws everything from the current state. The order of the tests
// matters: loading hides an old error, and an error hides rows left from an earlier load.
void MapaPosicionesScreen::mostrar()
{
    const QString lang = languageCode();
    if (fechaTexto_) {
        const QDate dia = QDate::fromString(fecha_, Qt::ISODate);
        // A day that is not a valid ISO date is shown as the text it came in.
        fechaTexto_->setText(dia.isValid()
                                 ? AppearanceScope::localeFor(lang).toString(dia, QStringLiteral("dddd d MMMM yyyy"))
                                 : fecha_);
    }
    if (cargando_)
        return stack_->setCurrentWidget(cargandoVista_);
    if (!error_.isEmpty()) {
        errorLabel_->setText(AppTexts::error(lang) + QStringLiteral(": ") + error_);
        return stack_->setCurrentWidget(errorLabel_);
    }
    if (visibles_.isEmpty()) {
        const bool registro = !registroId_.isEmpty();
        // The company map names no day or record when empty and clears the message; the other two
        // kinds tell a record without coordinates from a day without positions.
        if (tipo_ == Tipo::empresa) {
            vacio_->setTitle(AppTexts::noHayUbicaciones(lang));
            vacio_->setMessage(QString());
        } else {
            vacio_->setTitle(registro ? AppTexts::registroSinUbicacion(lang) : AppTexts::noHayUbicacionesFecha(lang));
            vacio_->setMessage(registro ? AppTexts::registroSinCoordenadasDetalle(lang)
                                        : AppTexts::seleccionaOtraFechaUbicaciones(lang));
        }
        return stack_->setCurrentWidget(vacio_);
    }

    QList<MapMarker> markers;
    for (const QVariantMap& p : visibles_) {
        const auto [lat, lon] = UbicacionMapUtils::visualPoint(p);
        const bool inicio = UbicacionTipo::isInicio(p.value("tipo").toString());
        // The key is "ubicacion-" plus the row's id. _mostrarInfoUbicacion() builds the same
        // string to find the row, so the two must change together.
        markers.append({QStringLiteral("ubicacion-") + p.value("id").toString(),
                        {lat, lon},
                        inicio ? kVerde : kRojo,
                        inicio ? MapMarker::Glyph::Play : MapMarker::Glyph::Stop,
                        40});
    }
    QColor line = kPosicionesBrand;
    line.setAlphaF(lineOpacity_);
    QColor border(Qt::white);
    border.setAlphaF(0.85);
    QList<MapPolyline> lines;
    for (const UbicacionMapPair& pair : UbicacionMapUtils::buildPairs(visibles_)) {
        // Line ends use the same visualPoint() as the markers, so a line meets its markers even
        // where the drawn point differs from the stored one.
        const auto [la, lo] = UbicacionMapUtils::visualPoint(*pair.entrada);
        const auto [lb, lob] = UbicacionMapUtils::visualPoint(*pair.salida);
        lines.append({{{la, lo}, {lb, lob}}, line, 4, border, 2});
    }
    map_->setPolylines(lines);
    map_->setMarkers(markers);
    // retranslate() reaches this as well, so a change of language also puts the camera back at its
    // starting point.
    camara();

    const int n = int(visibles_.size());
    QString horas;
    // The day map shows the dots as a plain legend; the other kinds add the last entry and exit
    // times to them.
    if (tipo_ == Tipo::trabajadorDia) {
        resumenTitulo_->setText(AppTexts::ubicacionesEncontradas(lang, n));
        horas = QStringLiteral("<span style='color:#22C55E'>●</span> ") + AppTexts::entrada(lang).toHtmlEscaped()
                + QStringLiteral("&nbsp;&nbsp;&nbsp;<span style='color:#EF4444'>●</span> ")
                + AppTexts::salida2(lang).toHtmlEscaped();
    } else {
        resumenTitulo_->setText(QString::number(n) + QLatin1Char(' ')
                                + AppTexts::ubicacionesRegistradasContadas(lang, n));
        QString ultimaEntrada, ultimaSalida;
        // The flags are kept apart from the texts because a row may have an empty time; its dot
        // then still appears, with "--:--" beside it.
        bool hayEntrada = false, haySalida = false;
        for (const QVariantMap& p : visibles_) {
            if (UbicacionTipo::isInicio(p.value("tipo").toString()))
                hayEntrada = true, ultimaEntrada = p.value("hora").toString();
            else if (UbicacionTipo::isFin(p.value("tipo").toString()))
                haySalida = true, ultimaSalida = p.value("hora").toString();
        }
        // Our markup; the stored times put into it are escaped.
        if (hayEntrada)
            horas += QStringLiteral("<span style='color:#22C55E'>●</span> ") + AppTexts::entrada(lang).toHtmlEscaped()
                     + QStringLiteral(": ") + _formatHora(ultimaEntrada).toHtmlEscaped()
                     + QStringLiteral("&nbsp;&nbsp;&nbsp;");
        if (haySalida)
            horas += QStringLiteral("<span style='color:#EF4444'>●</span> ") + AppTexts::salida2(lang).toHtmlEscaped()
                     + QStringLiteral(": ") + _formatHora(ultimaSalida).toHtmlEscaped();
    }
    resumenHoras_->setText(horas);
    resumenHoras_->setVisible(!horas.isEmpty());
    stack_->setCurrentWidget(mapaVista_);
}

// Looks the key up in visibles_, so a marker tapped while its row is no longer there opens
// nothing. Without a Navigator above this widget it also returns null, before the sheet is built.
QWidget* MapaPosicionesScreen::_mostrarInfoUbicacion(const QString& key)
{
    const QVariantMap* found = nullptr;
    for (const QVariantMap& p : visibles_)
        if (QStringLiteral("ubicacion-") + p.value("id").toString() == key)
            found = &p;
    Navigator* nav = Navigator::of(this);
    if (!found || !nav)
        return nullptr;
    // A copy, since found points into visibles_, which the next finished load clears.
    const QVariantMap p = *found;
    const QString lang = languageCode();
    const bool dark = isDark();
    const bool inicio = UbicacionTipo::isInicio(p.value("tipo").toString());
    const QColor colour = inicio ? kVerde : kRojo;
    const QColor textColour = dark ? QColor(Qt::white) : QColor(0x11, 0x18, 0x27);
    const QColor secondary = dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    const QColor handle = dark ? QColor(255, 255, 255, 61) : QColor(0xD1, 0xD5, 0xDB);
    auto* panel = new SheetPanel(dark ? QColor(0x1A, 0x14, 0x28) : QColor(Qt::white), 24, true, handle);
    panel->setObjectName(QStringLiteral("hojaUbicacion"));
    QVBoxLayout* col = panel->contentLayout();
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(14);

    auto* head = new QHBoxLayout;
    auto* badge = new QWidget;
    badge->setFixedSize(48, 48);
    QColor tint = colour;
    tint.setAlphaF(0.1);
    // The colour is written with its alpha channel; plain name() would drop the 0.1 and paint the
    // badge solid.
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:24px").arg(tint.name(QColor::HexArgb)));
    auto* bl = new QVBoxLayout(badge);
    bl->setContentsMargins(12, 12, 12, 12);
    if (inicio) {
        bl->addWidget(new AppIconView(AppIcon::play, 24, colour));
    } else {
        auto* stop = new QWidget;
        stop->setFixedSize(14, 14);
        stop->setStyleSheet(QStringLiteral("background:%1;border-radius:2px").arg(colour.name()));
        bl->addWidget(stop, 0, Qt::AlignCenter);
    }
    head->addWidget(badge);
    auto* names = new QVBoxLayout;
    auto* title = texto(17, 700, textColour);
    title->setText(inicio ? AppTexts::entradaRegistrada(lang) : AppTexts::salidaRegistrada(lang));
    auto* when = texto(13, 400, secondary);
    const QString fecha = p.value("fecha").toString();
    // Only the worker's own map reorders the date; the other kinds show it as stored.
    when->setText((tipo_ == Tipo::trabajador ? _formatFecha(fecha) : fecha) + QStringLiteral(" - ")
                  + p.value("hora").toString());
    names->addWidget(title);
    names->addWidget(when);
    head->addLayout(names, 1);
    col->addLayout(head);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1").arg(handle.name(QColor::HexArgb)));
    col->addWidget(divider);
    // The worker's map takes the labels from the catalogue; the
    // administrators' maps show them the same in every language.
    const QString latLabel = QStringLiteral("📍 ") + AppTexts::latitud(lang);
    const QString lonLabel = QStringLiteral("📍 ") + AppTexts::longitud(lang);
    for (const auto& [label, value] :
         {std::pair{latLabel, p.value("latitud").toDouble()}, std::pair{lonLabel, p.value("longitud").toDouble()}}) {
        auto* row = new QHBoxLayout;
        auto* l = texto(13, 400, secondary);
        l->setText(label);
        l->setFixedWidth(80);
        auto* v = texto(13, 400, textColour);
        // Fixed at six decimals, so 36.1408 is shown as 36.140800.
        v->setText(QString::number(value, 'f', 6));
        v->setObjectName(QStringLiteral("valor"));
        row->addWidget(l);
        row->addWidget(v, 1);
        col->addLayout(row);
    }
    auto* close = new QPushButton(AppTexts::cerrar(lang));
    close->setObjectName(QStringLiteral("cerrarHoja"));
    close->setMinimumHeight(48);
    close->setStyleSheet(QStringLiteral("QPushButton{background:#6D39D9;color:white;border:none;border-radius:12px;"
                                        "font-weight:600}"));
    col->addWidget(close);
    // The navigator is looked up from the panel at the time of the click, and with the panel as
    // context the connection ends when the panel does.
    connect(close, &QPushButton::clicked, panel, [panel] {
        if (Navigator* n = Navigator::of(panel))
            n->close(panel);
    });
    BottomSheetOptions options;
    options.barrierColor = QColor(0, 0, 0, 90);
    async::reportingFailures(nav->showBottomSheet(panel, options));
    return panel;
}

// Offers the days from primerDia() to today. The current day is clamped into that range before it
// becomes the preselected one, and an unreadable fecha_ starts at today.
QCoro::Task<> MapaPosicionesScreen::_seleccionarFecha()
{
    QPointer<MapaPosicionesScreen> self(this);
    const QDate hoy = QDate::currentDate();
    QDate dia = QDate::fromString(fecha_, Qt::ISODate);
    if (!dia.isValid())
        dia = hoy;
    const auto elegido =
        co_await AppDatePicker::pickDate(this, AppDatePicker::clampInto(dia, primerDia(), hoy), primerDia(), hoy);
    // The screen may be gone by the time the picker answers, and without a chosen day nothing
    // changes and nothing is reloaded.
    if (!self || !elegido)
        co_return;
    // Written back as yyyy-MM-dd, the form that mostrar(), _formatFecha() and the next call here
    // read.
    fecha_ = elegido->toString(Qt::ISODate);
    retranslate();
    recargar();
}

void MapaPosicionesScreen::retranslate()
{
    const QString lang = languageCode();
    // Only the worker's title is set here, because it contains the day; the other kinds keep
    // whatever title their bar was given.
    if (tipo_ == Tipo::trabajador)
        bar_->setTitle(QStringLiteral("📍 ") + AppTexts::mapa(lang) + QStringLiteral(" - ") + _formatFecha(fecha_));
    // One test covers both controls, as conSelectorDeDia() creates cambiar_ along with
    // calendario_.
    if (calendario_) {
        calendario_->setToolTip(AppTexts::cambiar(lang));
        calendario_->setAccessibleName(AppTexts::cambiar(lang));
        cambiar_->setText(AppTexts::cambiar(lang));
    }
    map_->setAccessibleName(AppTexts::mapa(lang));
    mostrar();
}

void MapaPosicionesScreen::applyTheme()
{
    QPalette p = QWidget::palette();
    // Fixed light or dark colours, not the skin's.
    p.setColor(QPalette::Window, isDark() ? QColor(0x0F, 0x0A, 0x1E) : QColor(0xF4, 0xF0, 0xFE));
    p.setColor(QPalette::WindowText, isDark() ? QColor(Qt::white) : QColor(0x11, 0x18, 0x27));
    setPalette(p);
    // Without this a child widget would not paint the Window colour set above.
    setAutoFillBackground(true);
    map_->setDark(isDark());
}

// Splits on dashes and needs three whole numbers. "2024-3-7" becomes "07/03/2024", while "2024-03"
// or "2024-xx-07" comes back as it was.
QString MapaPosicionesScreen::_formatFecha(const QString& fecha)
{
    const QStringList parts = fecha.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return fecha;
    bool a = false, b = false, c = false;
    const int y = parts[0].toInt(&a);
    const int m = parts[1].toInt(&b);
    const int d = parts[2].toInt(&c);
    if (!a || !b || !c)
        return fecha;
    return QStringLiteral("%1/%2/%3").arg(d, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(y);
}

// Cuts by length without parsing: "08:15:30" gives "08:15", and a shorter text such as "8:15" is
// kept whole.
QString MapaPosicionesScreen::_formatHora(const QString& hora)
{
    if (hora.isEmpty())
        return QStringLiteral("--:--");
    return hora.size() < 5 ? hora : hora.left(5);
}
