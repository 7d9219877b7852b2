/*
 * Builds the work-zone picker and keeps one centre and one radius in step across the map, the text
 * fields and the slider. Map gestures, typing, the slider, place search, preset cities and the
 * current position all change centro_ or radio_, redraw, and lead to _autoGuardar, which hands the
 * field texts to ZonaGuardado. escribiendoCampos_ is up while code writes into the controls, so
 * that their signals are not taken for the user's input. The coroutines hold a QPointer to the
 * screen and check it after a wait before they touch members again.
 */
#include "screens/maps/mapa_selector_screen.h"

#include "async/report_failures.h"
#include "async/wait_while.h"
#include "navigation/app_routes.h"
#include "screens/maps/mapa_selector/ciudades_predefinidas.h"
#include "screens/maps/mapa_selector/empresa_logo_badge.h"
#include "screens/maps/mapa_selector/selector_style.h"
#include "screens/maps/mapa_selector/ubicacion_actual.h"
#include "screens/maps/mapa_selector/zona_busqueda.h"
#include "screens/maps/mapa_selector/zona_cabecera.h"
#include "screens/maps/mapa_selector/zona_guardado.h"
#include "screens/maps/mapa_selector/zona_lugar.h"
#include "screens/maps/mapa_selector/zona_mapa.h"
#include "screens/maps/mapa_selector/zona_radio_controles.h"
#include "services/zona_trabajo_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/map/map_view.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"
#include "widgets/unsaved_changes.h"

#include "platform/map/map_settings.h"

#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using platform::GeoPoint;

namespace {

// The muted text colour: white at about 70 % opacity (178 of 255) on dark pages, a fixed grey on
// light ones.
QColor apagado(bool dark)
{
    return dark ? QColor(255, 255, 255, 178) : QColor(0x6b, 0x72, 0x80);
}

}  // namespace

// The order matters: setModo, retranslate and applyTheme reach into the child widgets without null
// checks, so they run once all of those exist. The load starts last, because its result is written
// into the same fields.
MapaSelectorScreen::MapaSelectorScreen(const MapaSelectorScreenArgs& args, QWidget* parent)
    : AppScreen(parent), empresaId_(args.empresaId.value()), empresaNombre_(args.empresaNombre)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new AppBar;
    bar_->setBackVisible(true);
    // A zone not stored (auto-save off, a save refused) is not dropped
    // without a word.
    bar_->setBackHandler([this] { async::reportingFailures(_salir(false)); });
    autoBoton_ = bar_->addAction(AppIcon::sparkles, QString());
    // The state is flipped first, so the toast names the new state and not the one just left.
    connect(autoBoton_, &QAbstractButton::clicked, this, [this] {
        setAutoGuardado(!autoGuardado_);
        _snack(autoGuardado_ ? AppTexts::autoGuardadoActivado(languageCode())
                             : AppTexts::autoGuardadoDesactivado(languageCode()));
    });
    outer->addWidget(bar_);

    cargandoVista_ = new ProgressSpinner(nullptr, zonasel::kBrand, 36, 3);
    outer->addWidget(cargandoVista_, 0, Qt::AlignCenter);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cuerpo_ = new QWidget;
    auto* col = new QVBoxLayout(cuerpo_);
    col->setSpacing(12);

    cabecera_ = new ZonaCabecera(empresaId_, empresaNombre_);
    col->addWidget(cabecera_);

    modos_ = new ZonaModos;
    col->addWidget(modos_);
    connect(modos_, &ZonaModos::modoElegido, this, &MapaSelectorScreen::setModo);

    map_ = new MapView;
    map_->setFixedHeight(380);
    col->addWidget(map_);
    gestos_ = new ZonaMapaGestos(map_, this);
    connect(gestos_, &ZonaMapaGestos::centroTocado, this, [this](const GeoPoint& p) {
        HapticService::lightImpact();
        _setCentro(p);
        async::reportingFailures(_autoGuardar());
    });
    connect(gestos_, &ZonaMapaGestos::centroArrastrado, this, [this](const GeoPoint& c) {
        _setCentro(c);
        async::reportingFailures(_autoGuardar());
    });
    // A drag that leaves the radius as it was ends here, without a save or a vibration.
    connect(gestos_, &ZonaMapaGestos::radioArrastrado, this, [this](QPointF antes, QPointF ahora) {
        const double nuevo = zonasel::radioArrastrado(radio_, antes, ahora);
        if (nuevo == radio_)
            return;
        _setRadio(nuevo, true);
        async::reportingFailures(_autoGuardar());
        HapticService::lightImpact();
    });

    // Place search; absent when the deployment names no geocoding service.
    busquedaSeccion_ = new ZonaBusqueda;
    col->addWidget(busquedaSeccion_);
    busquedaSeccion_->setVisible(platform::MapSettings::current().hasGeocoding());
    connect(busquedaSeccion_, &ZonaBusqueda::buscar, this,
            [this](const QString& texto) { async::reportingFailures(_buscarCiudad(texto)); });

    lugar_ = new ZonaLugar;
    col->addWidget(lugar_);
    nombre_ = lugar_->nombre();
    latitud_ = lugar_->latitud();
    longitud_ = lugar_->longitud();
    connect(lugar_->ciudades(), &CiudadesPredefinidas::elegida, this, &MapaSelectorScreen::_usarCiudadPredefinida);
    connect(lugar_->ubicacion(), &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(_usarUbicacionActual()); });

    // Typed values are saved when the typing pauses or the field is left,
    // never keystroke by keystroke: "9" on the way to "95" is no zone.
    guardado_ = new ZonaGuardado(empresaId_, [this] { return languageCode(); }, kPausaEscrituraMs, this);
    guardado_->setGuardarAhora([this] { return _autoGuardar(); });
    pausa_ = guardado_->pausa();
    connect(pausa_, &QTimer::timeout, this, [this] { async::reportingFailures(_autoGuardar()); });
    connect(guardado_, &ZonaGuardado::sinGuardarCambiado, cabecera_, &ZonaCabecera::setSinGuardar);
    // Names set by code, from the load, a search or a preset city, come in with the flag up and do
    // not start the pause; those paths save by themselves or hold what is already stored.
    connect(nombre_, &AppTextField::textChanged, this, [this] {
        if (!escribiendoCampos_)
            pausa_->start();
    });
    for (AppTextField* f : {latitud_, longitud_})
        connect(f, &AppTextField::textChanged, this, [this] { _onCoordenadaEditada(); });

    radioControles_ = new ZonaRadioControles(languageCode());
    col->addWidget(radioControles_);
    slider_ = radioControles_->deslizador();
    radioCampo_ = radioControles_->campo();
    // The slider counts half kilometres, so position 15 is 7.5 km. _redibujar moves the slider
    // too: without the flag a typed 7.3, which has no position of its own, would come back as a
    // rounded radius and overwrite the field.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (escribiendoCampos_)
            return;
        _setRadio(v / 2.0, true);
        async::reportingFailures(_autoGuardar());
    });
    // A typed radius shows at once and is saved when the typing pauses.
    connect(radioControles_, &ZonaRadioControles::radioEscrito, this, [this](double radio) {
        if (escribiendoCampos_)
            return;
        // The field is not rewritten here, or a "9" would turn into "9.0" under the user's cursor
        // before the next digit.
        _setRadio(radio, false);
        pausa_->start();
    });
    connect(radioControles_, &ZonaRadioControles::radioConfirmado, this, &MapaSelectorScreen::_confirmarRadio);
    // editingFinished comes with Enter and with the loss of focus; a value still waiting for the
    // pause is then saved at once.
    for (AppTextField* f : {nombre_, latitud_, longitud_, radioCampo_})
        connect(f->lineEdit(), &QLineEdit::editingFinished, this, [this] { _guardarSiPendiente(); });

    cerrar_ = new QPushButton;
    cerrar_->setMinimumHeight(54);
    col->addWidget(cerrar_);
    connect(cerrar_, &QPushButton::clicked, this, [this] { async::reportingFailures(_salir(true)); });
    col->addStretch();

    scroll_->setWidget(new AppContentShell(cuerpo_, 900.0, QMargins(16, 8, 16, 24)));
    outer->addWidget(scroll_, 1);
    // The spinner stands in for the form until _cargarConfiguracion ends, so nobody edits fields
    // that the stored zone is about to fill.
    scroll_->hide();

    setModo(ModoMapa::ajustarRadio);
    retranslate();
    applyTheme();
    _redibujar();
    async::reportingFailures(_cargarConfiguracion());
}

// Waits on a shared flag and not on a member, so the condition can be evaluated without reaching
// into the screen. The flag is also set when the load fails: it says that loading is over, not
// that a zone was found.
QCoro::Task<> MapaSelectorScreen::cargado()
{
    auto done = cargaTerminada_;
    return async::waitWhile(this, [done] { return !*done; }, 5);
}

void MapaSelectorScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::configureWorkZone(lang));
    autoBoton_->setToolTip(AppTexts::autoGuardado(lang));
    autoBoton_->setAccessibleName(AppTexts::autoGuardado(lang));
    cabecera_->retranslate(lang);
    modos_->retranslate(lang, modo_);
    lugar_->retranslate(lang);
    radioControles_->retranslate(lang);
    cerrar_->setText(QStringLiteral("✅ ") + AppTexts::cerrar(lang));
    busquedaSeccion_->retranslate(lang);
    map_->setAccessibleName(AppTexts::mapa(lang));
    // The current mode is set again because its texts are passed by language; applyTheme does the
    // same for the dark or light look.
    setModo(modo_);
    _redibujar();
}

void MapaSelectorScreen::applyTheme()
{
    map_->setDark(isDark());
    autoBoton_->setColor(autoGuardado_ ? zonasel::kBrand : QColor(Qt::gray));
    const QColor texto = zonasel::pintarPagina(this, scroll_, cuerpo_, AppTheme::current().pageBackground, isDark());
    cabecera_->setColors(texto, apagado(isDark()));
    modos_->setColors(texto, apagado(isDark()));
    lugar_->setColors(texto, apagado(isDark()), zonasel::kBrand);
    busquedaSeccion_->setColors(texto, apagado(isDark()));
    radioControles_->setColors(texto, apagado(isDark()), zonasel::kBrand);
    setModo(modo_);
    cabecera_->logo()->mostrar(isDark());
}

void MapaSelectorScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    modos_->ajustarAlto(window()->width());
}

void MapaSelectorScreen::setModo(ModoMapa modo)
{
    modo_ = modo;
    modos_->mostrar(modo, languageCode(), isDark());
    gestos_->setModo(modo);
    _redibujar();
}

// Nothing is saved by the switch itself. _autoGuardar passes the flag along on each call, so the
// new state counts from the next save on.
void MapaSelectorScreen::setAutoGuardado(bool on)
{
    autoGuardado_ = on;
    autoBoton_->setColor(on ? zonasel::kBrand : QColor(Qt::gray));
}

// Draws the zone from centro_ and radio_ and brings the radius controls to the same value. The
// flag is a plain bool and not a counter: called while a caller still has it raised, this would
// lower it too early, so callers lower theirs first.
void MapaSelectorScreen::_redibujar()
{
    zonasel::dibujarZona(map_, centro_, radio_, modo_);
    escribiendoCampos_ = true;
    radioControles_->mostrar(radio_, languageCode());
    escribiendoCampos_ = false;
}

// Reads the stored zone, then the number of active workers, and opens the form whatever the
// outcome. A failure in the second step leaves the zone from the first in place; a failure in the
// first leaves the default centre and radius.
QCoro::Task<> MapaSelectorScreen::_cargarConfiguracion()
{
    QPointer<MapaSelectorScreen> self(this);
    auto done = cargaTerminada_;
    cargando_ = true;
    try {
        const auto c = co_await ZonaTrabajoService::cargar(empresaId_);
        if (!self)
            co_return;
        // For a company without a stored zone the fields keep what they hold and the map shows the
        // default centre with 7 km.
        if (c.existe) {
            escribiendoCampos_ = true;
            nombre_->setText(c.zonaTrabajo);
            latitud_->setText(zonasel::numeroCorto(c.latitud));
            longitud_->setText(zonasel::numeroCorto(c.longitud));
            radioCampo_->setText(zonasel::numeroCorto(c.radioKm));
            escribiendoCampos_ = false;
            // A stored centre that is no place keeps the default one on the map.
            if (GeoPoint{c.latitud, c.longitud}.isValid())
                centro_ = {c.latitud, c.longitud};
            radio_ = c.radioKm;
            cabecera_->logo()->setLogos(c.logoLightUrl, c.logoDarkUrl);
            cabecera_->logo()->mostrar(isDark());
        }
        trabajadores_ = co_await ZonaTrabajoService::contarTrabajadoresActivos(empresaId_);
        if (!self)
            co_return;
    } catch (const std::exception& e) {
        qInfo().noquote() << "❌ Error cargando configuración:" << e.what();
        // The exception may arrive after the screen has gone, so the pointer is checked here as
        // well.
        if (self)
            _mostrarError(AppTexts::error(languageCode()) + QStringLiteral(": ")
                          + AppTexts::cargandoConfiguracion(languageCode()));
    }
    *done = true;
    if (!self)
        co_return;
    // Lowered once more in case an exception left the block above while the flag was up; otherwise
    // typing would be ignored from then on.
    escribiendoCampos_ = false;
    cargando_ = false;
    cabecera_->setTrabajadores(trabajadores_);
    cargandoVista_->hide();
    scroll_->show();
    map_->move(centro_, zonasel::zoomParaRadio(map_, centro_, radio_));
    _redibujar();
}

// Takes a centre picked on the map, so the map itself is not moved, unlike in _centrarEn. Without
// the flag the first setText would run _onCoordenadaEditada with the new latitude and the old
// longitude, and centro_ would become that mixed point. Six decimals are written, so 36.1408 reads
// 36.140800.
void MapaSelectorScreen::_setCentro(const GeoPoint& point)
{
    centro_ = point;
    escribiendoCampos_ = true;
    latitud_->setText(QString::number(point.latitud, 'f', 6));
    longitud_->setText(QString::number(point.longitud, 'f', 6));
    escribiendoCampos_ = false;
    _redibujar();
}

// A save reads the text of the radius field and not radio_, so a radius that does not come from
// typing has to be written there, with one decimal. Only live typing passes false for
// `escribirCampo`.
void MapaSelectorScreen::_setRadio(double radio, bool escribirCampo)
{
    radio_ = radio;
    if (escribirCampo) {
        escribiendoCampos_ = true;
        radioCampo_->setText(QString::number(radio, 'f', 1));
        escribiendoCampos_ = false;
    }
    _redibujar();
}

void MapaSelectorScreen::_confirmarRadio(std::optional<double> radio)
{
    if (!radio) {
        _mostrarError(AppTexts::radioMayorCero(languageCode()));
        return;
    }
    _setRadio(*radio, true);
    // The pause is stopped before the focus is cleared: leaving the field can fire
    // editingFinished, and _guardarSiPendiente would then save the same radius a second time.
    pausa_->stop();
    async::reportingFailures(_autoGuardar());
    radioCampo_->lineEdit()->clearFocus();
}

// The centre and the map follow only while both texts form a valid point; otherwise the last good
// centre stays drawn. The pause starts either way, so the save gets the text as typed and decides
// on it.
void MapaSelectorScreen::_onCoordenadaEditada()
{
    if (escribiendoCampos_)
        return;
    const auto lat = ZonaTrabajoService::parseNumero(latitud_->text());
    const auto lon = ZonaTrabajoService::parseNumero(longitud_->text());
    if (lat && lon && GeoPoint{*lat, *lon}.isValid()) {
        centro_ = {*lat, *lon};
        map_->move(centro_, zonasel::zoomParaRadio(map_, centro_, radio_));
        _redibujar();
    }
    pausa_->start();
}

// An active pause timer is the mark of a typed value not yet handed to a save; without one,
// leaving a field does nothing.
void MapaSelectorScreen::_guardarSiPendiente()
{
    if (!pausa_->isActive())
        return;
    pausa_->stop();
    async::reportingFailures(_autoGuardar());
}

// Sends the texts of the four fields, not centro_ and radio_, so every caller has to bring the
// fields up to date first. The answer is a message to show, empty when there is nothing to report.
QCoro::Task<> MapaSelectorScreen::_autoGuardar()
{
    QPointer<MapaSelectorScreen> self(this);
    const QString fallo = co_await guardado_->guardar(autoGuardado_, nombre_->text(), latitud_->text(),
                                                      longitud_->text(), radioCampo_->text());
    if (self && !fallo.isEmpty())
        _mostrarError(fallo);
}

bool MapaSelectorScreen::sinGuardar() const
{
    return guardado_->sinGuardar();
}

int MapaSelectorScreen::guardadosEnCurso() const
{
    // A running pause counts as one more: one save under way plus a value still being typed gives
    // 2.
    return guardado_->enCurso() + (pausa_->isActive() ? 1 : 0);
}

bool MapaSelectorScreen::hasUnsavedChanges() const
{
    return guardado_->sinGuardar();
}

QCoro::Task<> MapaSelectorScreen::_salir(bool porCerrar)
{
    // A second press while the first is still saving or asking is dropped, so the question is not
    // put twice.
    if (saliendo_)
        co_return;
    QPointer<MapaSelectorScreen> self(this);
    saliendo_ = true;
    // What was typed last is saved (or refused) before asking.
    co_await guardado_->asentar();
    if (!self)
        co_return;
    if (guardado_->sinGuardar()) {
        const bool leave = co_await UnsavedChanges::mayLeave(this);
        if (!self)
            co_return;
        if (!leave) {
            // Staying on the screen has to free the guard, or neither the arrow nor the close
            // button would work again.
            saliendo_ = false;
            co_return;
        }
    }
    saliendo_ = false;
    // The close button answers the caller with a result through _cerrar; the back arrow closes
    // without one.
    if (porCerrar)
        co_await _cerrar();
    else
        closeScreen();
}

QCoro::Task<> MapaSelectorScreen::_cerrar()
{
    QPointer<MapaSelectorScreen> self(this);
    // What was typed last, and a save still on its way, decide what closing
    // reports.
    co_await guardado_->asentar();
    // True when the zone on screen is stored, false when the user chose to leave with changes that
    // are not.
    if (self)
        closeScreen(!guardado_->sinGuardar());
}

void MapaSelectorScreen::_snack(const QString& text)
{
    ToastService::show(this, text, QString(), zonasel::kVerde, std::chrono::milliseconds(2000));
}

void MapaSelectorScreen::_mostrarError(const QString& text)
{
    ToastService::show(this, text, QString(), zonasel::kRojo, ToastService::defaultDuration, AppIcon::shieldExclamation);
}

NetworkImage* MapaSelectorScreen::logo() const
{
    return cabecera_->logo();
}

QString MapaSelectorScreen::logoMostrado() const
{
    return cabecera_->logo()->mostrado();
}

BrandButton* MapaSelectorScreen::botonUbicacion() const
{
    return lugar_->ubicacion();
}

bool MapaSelectorScreen::buscando() const
{
    return busquedaSeccion_->buscando();
}

AppTextField* MapaSelectorScreen::campoBusqueda() const
{
    return busquedaSeccion_->campo();
}

QList<QPushButton*> MapaSelectorScreen::ciudades() const
{
    return lugar_->ciudades()->botones();
}

// For centres that come from outside the map: the map moves there too, at a zoom worked out from
// the current radius. The caller supplies the texts because the sources write coordinates
// differently, with six decimals or in the short form of the presets.
void MapaSelectorScreen::_centrarEn(const GeoPoint& point, const QString& latTexto, const QString& lonTexto)
{
    centro_ = point;
    escribiendoCampos_ = true;
    latitud_->setText(latTexto);
    longitud_->setText(lonTexto);
    escribiendoCampos_ = false;
    map_->move(centro_, zonasel::zoomParaRadio(map_, centro_, radio_));
    _redibujar();
}

// The text is taken by value because the coroutine goes on after its caller has returned, when a
// reference could dangle.
QCoro::Task<> MapaSelectorScreen::_buscarCiudad(QString text)
{
    QPointer<MapaSelectorScreen> self(this);
    const std::function<QString()> idioma = [this] { return languageCode(); };
    const auto lugar = co_await busquedaSeccion_->buscarLugar(text, idioma);
    // Without a place the name, the centre and the fields stay as they were.
    if (!self || !lugar)
        co_return;
    escribiendoCampos_ = true;
    nombre_->setText(lugar->nombre);
    busquedaSeccion_->campo()->setText(QString());
    escribiendoCampos_ = false;
    _centrarEn(lugar->punto, QString::number(lugar->punto.latitud, 'f', 6),
               QString::number(lugar->punto.longitud, 'f', 6));
    // The save is awaited before the toast, so a refusal is reported first; the toast itself
    // speaks of the place found, not of the save.
    co_await _autoGuardar();
    HapticService::mediumImpact();
    if (!self)
        co_return;
    _snack(QStringLiteral("✅ ") + AppTexts::ciudadEncontrada(languageCode()) + QStringLiteral(": ") + lugar->nombre);
    busquedaSeccion_->setBuscando(false);
}

// Name and coordinates are all written before the one save at the end, so the stored zone never
// pairs the new name with the old centre.
void MapaSelectorScreen::_usarCiudadPredefinida(const QString& label, double latitud, double longitud)
{
    HapticService::selectionClick();
    escribiendoCampos_ = true;
    nombre_->setText(label);
    escribiendoCampos_ = false;
    _centrarEn({latitud, longitud}, zonasel::numeroMinimo(latitud), zonasel::numeroMinimo(longitud));
    async::reportingFailures(_autoGuardar());
}

QCoro::Task<> MapaSelectorScreen::_usarUbicacionActual()
{
    QPointer<MapaSelectorScreen> self(this);
    const std::optional<GeoPoint> posicion = co_await ubicacionActualParaZona(this);
    // Without a position nothing changes. With one, only the centre moves: the zone's name and
    // radius are kept.
    if (!self || !posicion)
        co_return;
    _centrarEn(*posicion, QString::number(posicion->latitud, 'f', 6), QString::number(posicion->longitud, 'f', 6));
    co_await _autoGuardar();
    HapticService::mediumImpact();
    if (self)
        _snack(QStringLiteral("📍 ") + AppTexts::ubicacionConfigurada(languageCode()));
}

KALVENTO_ROUTE(MapaSelectorScreenArgs, [](const MapaSelectorScreenArgs& args) { return new MapaSelectorScreen(args); });
