#include "screens/maps/mapa_selector_screen.h"

#include "async/report_failures.h"
#include "screens/maps/mapa_selector/ciudades_predefinidas.h"
#include "screens/maps/mapa_selector/empresa_logo_badge.h"
#include "screens/maps/mapa_selector/selector_style.h"
#include "screens/maps/mapa_selector/ubicacion_actual.h"
#include "screens/maps/mapa_selector/zona_busqueda.h"
#include "screens/maps/mapa_selector/zona_radio_controles.h"
#include "screens/maps/mapa_selector/zone_hint_band.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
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
#include "widgets/network_image.h"
#include "widgets/progress_spinner.h"
#include "widgets/segmented_control.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"
#include "widgets/unsaved_changes.h"

#include <QAction>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>

#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/map/geocoding_client.h"
#include "platform/map/map_settings.h"
#include "utils/store_failure_text.h"

using platform::GeoPoint;

namespace {

constexpr double kRadioMin = 0.5;
constexpr double kRadioMax = 20.0;

// The segments show the modes in this order.
const MapaSelectorScreen::ModoMapa kOrden[] = {MapaSelectorScreen::ModoMapa::ajustarRadio,
                                               MapaSelectorScreen::ModoMapa::moverMapa,
                                               MapaSelectorScreen::ModoMapa::moverRadio};

QColor colorDeModo(MapaSelectorScreen::ModoMapa m)
{
    switch (m) {
    case MapaSelectorScreen::ModoMapa::moverMapa:
        return zonasel::kAzul;
    case MapaSelectorScreen::ModoMapa::ajustarRadio:
        return zonasel::kVerde;
    case MapaSelectorScreen::ModoMapa::moverRadio:
        return zonasel::kAmbar;
    }
    return zonasel::kAzul;
}

}  // namespace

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
    connect(autoBoton_, &QAbstractButton::clicked, this, [this] {
        setAutoGuardado(!autoGuardado_);
        _snack(autoGuardado_ ? AppTexts::autoGuardadoActivado(languageCode())
                             : AppTexts::autoGuardadoDesactivado(languageCode()));
    });
    outer->addWidget(bar_);

    cargandoVista_ = new ProgressSpinner(nullptr, zonasel::kBrand, 36, 3);
    outer->addWidget(cargandoVista_, 0, Qt::AlignCenter);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cuerpo_ = new QWidget;
    auto* col = new QVBoxLayout(cuerpo_);
    col->setSpacing(12);

    // Company header.
    auto* header = new QHBoxLayout;
    logo_ = new EmpresaLogoBadge(empresaId_, empresaNombre_);
    header->addWidget(logo_);
    auto* names = new QVBoxLayout;
    empresaEtiqueta_ = zonasel::etiqueta(12, 500);
    empresaNombreLabel_ = zonasel::etiqueta(17, 700);
    empresaNombreLabel_->setText(empresaNombre_);
    names->addWidget(empresaEtiqueta_);
    names->addWidget(empresaNombreLabel_);
    header->addLayout(names, 1);
    estadoChip_ = new StateChip(QString(), StateChip::Tone::warning);
    estadoChip_->hide();
    header->addWidget(estadoChip_);
    trabajadoresChip_ = new StateChip(QStringLiteral("0"), StateChip::Tone::accent);
    header->addWidget(trabajadoresChip_);
    col->addLayout(header);

    modos_ = new SegmentedControl;
    col->addWidget(modos_);
    connect(modos_, &SegmentedControl::currentChanged, this, [this](int i) {
        if (i >= 0 && i < 3)
            setModo(kOrden[i]);
    });

    modos_->setIcons({AppIcon::cropFrame, AppIcon::arrowsCircle, AppIcon::moveArrows});

    hintBanda_ = new ZoneHintBand;
    col->addWidget(hintBanda_);

    tituloCentro_ = zonasel::etiqueta(17, 700);
    instruccion_ = zonasel::etiqueta(13, 400);
    col->addWidget(tituloCentro_);
    col->addWidget(instruccion_);

    map_ = new MapView;
    map_->setFixedHeight(380);
    col->addWidget(map_);
    connect(map_, &MapView::tapped, this, [this](const GeoPoint& p) { _onMapTap(p); });
    connect(map_, &MapView::cameraChanged, this, [this](const GeoPoint& c, double, bool byGesture) {
        if (modo_ != ModoMapa::moverRadio || !byGesture)
            return;
        _setCentro(c);
        async::reportingFailures(_autoGuardar());
    });
    connect(map_, &MapView::overlayDragged, this, [this](QPointF p) { _onRadioArrastrado(p); });
    connect(map_, &MapView::overlayReleased, this, [this] { ultimoArrastre_.reset(); });

    // Place search; absent when the deployment names no geocoding service.
    busquedaSeccion_ = new ZonaBusqueda;
    col->addWidget(busquedaSeccion_);
    busquedaSeccion_->setVisible(platform::MapSettings::current().hasGeocoding());
    connect(busquedaSeccion_, &ZonaBusqueda::buscar, this,
            [this](const QString& texto) { async::reportingFailures(_buscarCiudad(texto)); });

    tituloZona_ = zonasel::etiqueta(17, 700);
    subtituloZona_ = zonasel::etiqueta(13, 400);
    col->addWidget(tituloZona_);
    col->addWidget(subtituloZona_);

    ciudadesTitulo_ = zonasel::etiqueta(15, 700);
    col->addWidget(ciudadesTitulo_);
    ciudades_ = new CiudadesPredefinidas;
    col->addWidget(ciudades_);
    connect(ciudades_, &CiudadesPredefinidas::elegida, this, &MapaSelectorScreen::_usarCiudadPredefinida);

    ubicacionBoton_ = new BrandButton(BrandButton::Style::gradient);
    ubicacionBoton_->setGradient({zonasel::kVerde, zonasel::kVerde});
    ubicacionBoton_->setForeground(Qt::white);
    ubicacionBoton_->setIconGlyph(AppIcon::locationArrow);
    col->addWidget(ubicacionBoton_);
    connect(ubicacionBoton_, &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(_usarUbicacionActual()); });

    nombre_ = new AppTextField;
    iconoNombre_ = nombre_->lineEdit()->addAction(QIcon(), QLineEdit::LeadingPosition);
    col->addWidget(nombre_);
    // Typed values are saved when the typing pauses or the field is left,
    // never keystroke by keystroke: "9" on the way to "95" is no zone.
    pausa_ = new QTimer(this);
    pausa_->setSingleShot(true);
    pausa_->setInterval(kPausaEscrituraMs);
    connect(pausa_, &QTimer::timeout, this, [this] { async::reportingFailures(_autoGuardar()); });
    connect(nombre_, &AppTextField::textChanged, this, [this] {
        if (!escribiendoCampos_)
            pausa_->start();
    });

    auto* coords = new QHBoxLayout;
    latitud_ = new AppTextField;
    longitud_ = new AppTextField;
    coords->addWidget(latitud_);
    coords->addWidget(longitud_);
    col->addLayout(coords);
    for (AppTextField* f : {latitud_, longitud_}) {
        f->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(f, &AppTextField::textChanged, this, [this] { _onCoordenadaEditada(); });
    }

    connect(latitud_, &AppTextField::submitted, this, [this] { longitud_->lineEdit()->setFocus(); });
    connect(longitud_, &AppTextField::submitted, this, [this] { longitud_->lineEdit()->clearFocus(); });

    radioControles_ = new ZonaRadioControles(languageCode());
    col->addWidget(radioControles_);
    slider_ = radioControles_->deslizador();
    radioCampo_ = radioControles_->campo();
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (escribiendoCampos_)
            return;
        _setRadio(v / 2.0, true);
        async::reportingFailures(_autoGuardar());
    });
    connect(radioCampo_, &AppTextField::textChanged, this, [this](const QString& t) {
        if (!escribiendoCampos_)
            _actualizarRadio(t);
    });
    connect(radioCampo_, &AppTextField::submitted, this, [this] { _confirmarRadio(); });
    for (AppTextField* f : {nombre_, latitud_, longitud_, radioCampo_})
        connect(f->lineEdit(), &QLineEdit::editingFinished, this, [this] { _guardarSiPendiente(); });
    connect(radioControles_->confirmar(), &QAbstractButton::clicked, this, [this] { _confirmarRadio(); });

    cerrar_ = new QPushButton;
    cerrar_->setMinimumHeight(54);
    col->addWidget(cerrar_);
    connect(cerrar_, &QPushButton::clicked, this, [this] { async::reportingFailures(_salir(true)); });
    col->addStretch();

    scroll->setWidget(new AppContentShell(cuerpo_, 900.0, QMargins(16, 8, 16, 24)));
    outer->addWidget(scroll, 1);
    scroll->hide();
    connect(this, &QObject::destroyed, scroll, [] {});
    cuerpo_->setProperty("scroll", QVariant::fromValue<QObject*>(scroll));

    setModo(ModoMapa::ajustarRadio);
    retranslate();
    applyTheme();
    _redibujar();
    async::reportingFailures(_cargarConfiguracion());
}

QCoro::Task<> MapaSelectorScreen::cargado()
{
    auto done = cargaTerminada_;
    QPointer<MapaSelectorScreen> self(this);
    while (self && !*done) {
        QTimer t;
        t.setSingleShot(true);
        t.start(5);
        co_await qCoro(t).waitForTimeout();
    }
}

void MapaSelectorScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::configureWorkZone(lang));
    autoBoton_->setToolTip(AppTexts::autoGuardado(lang));
    autoBoton_->setAccessibleName(AppTexts::autoGuardado(lang));
    empresaEtiqueta_->setText(AppTexts::empresa(lang));
    modos_->setSegments({AppTexts::ajustarRadio(lang), AppTexts::moverMapa(lang), AppTexts::moverRadio(lang)});
    for (int i = 0; i < 3; ++i)
        if (kOrden[i] == modo_)
            modos_->setCurrentIndex(i);
    tituloCentro_->setText(AppTexts::seleccionaCentroZona(lang));
    tituloZona_->setText(AppTexts::zonaTrabajoTitulo(lang));
    subtituloZona_->setText(AppTexts::configurarDondeFichar(lang));
    nombre_->setLabel(AppTexts::nombreZona(lang));
    nombre_->setPlaceholder(AppTexts::ejemploNombreZona(lang));
    latitud_->setLabel(AppTexts::latitud(lang));
    longitud_->setLabel(AppTexts::longitud(lang));
    radioControles_->retranslate(lang);
    cerrar_->setText(QStringLiteral("✅ ") + AppTexts::cerrar(lang));
    busquedaSeccion_->retranslate(lang);
    ciudadesTitulo_->setText(AppTexts::ciudadesPredefinidas(lang));
    ubicacionBoton_->setText(AppTexts::usarMiUbicacion(lang));
    estadoChip_->setText(AppTexts::cambiosSinGuardar(lang));
    map_->setAccessibleName(AppTexts::mapa(lang));
    setModo(modo_);
    _redibujar();
}

void MapaSelectorScreen::applyTheme()
{
    const AppThemeData t = AppTheme::current();
    map_->setDark(isDark());
    autoBoton_->setColor(autoGuardado_ ? zonasel::kBrand : QColor(Qt::gray));
    for (QLabel* l : {empresaEtiqueta_, instruccion_, subtituloZona_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, isDark() ? QColor(255, 255, 255, 178) : QColor(0x6b, 0x72, 0x80));
        l->setPalette(p);
    }
    // The map screens take fixed light or dark colours, not the skin's.
    QPalette page = QWidget::palette();
    page.setColor(QPalette::Window, t.pageBackground);
    page.setColor(QPalette::WindowText, isDark() ? QColor(Qt::white) : QColor(0x11, 0x18, 0x27));
    setPalette(page);
    setAutoFillBackground(true);
    if (auto* scroll = qobject_cast<QScrollArea*>(cuerpo_->property("scroll").value<QObject*>())) {
        for (QWidget* w : {static_cast<QWidget*>(scroll), scroll->viewport(), scroll->widget()}) {
            if (!w)
                continue;
            w->setPalette(page);
            w->setAutoFillBackground(true);
        }
    }
    cuerpo_->setPalette(page);
    for (QLabel* l : {empresaNombreLabel_, tituloCentro_, tituloZona_, ciudadesTitulo_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, page.color(QPalette::WindowText));
        l->setPalette(p);
    }
    hintBanda_->setTextColor(page.color(QPalette::WindowText));
    busquedaSeccion_->setColors(page.color(QPalette::WindowText),
                                isDark() ? QColor(255, 255, 255, 178) : QColor(0x6b, 0x72, 0x80));
    radioControles_->setColors(page.color(QPalette::WindowText),
                                isDark() ? QColor(255, 255, 255, 178) : QColor(0x6b, 0x72, 0x80), zonasel::kBrand);
    // The city before the zone's name.
    iconoNombre_->setIcon(AppIcons::icon(AppIcon::city, 18, zonasel::kBrand));
    setModo(modo_);
    logo_->mostrar(isDark());
}

void MapaSelectorScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    // The mode buttons a little larger where the hint slides under them.
    modos_->setFixedHeight(window() && window()->width() >= ZoneHintBand::kAnchoBanda ? 54 : 48);
}

void MapaSelectorScreen::setModo(ModoMapa modo)
{
    modo_ = modo;
    const QString lang = languageCode();
    QString titulo, texto, instr;
    switch (modo) {
    case ModoMapa::moverMapa:
        titulo = AppTexts::modoMover(lang), texto = AppTexts::hintMoverMapa(lang),
        instr = AppTexts::tocaMapaCentro(lang);
        break;
    case ModoMapa::ajustarRadio:
        titulo = AppTexts::modoAjustarRadio(lang), texto = AppTexts::hintAjustarRadio(lang),
        instr = AppTexts::arrastraParaRadio(lang);
        break;
    case ModoMapa::moverRadio:
        titulo = AppTexts::modoMoverRadio(lang), texto = AppTexts::hintMoverRadio(lang),
        instr = AppTexts::arrastraCirculo(lang);
        break;
    }
    for (int i = 0; i < 3; ++i)
        if (kOrden[i] == modo && modos_->currentIndex() != i)
            modos_->setCurrentIndex(i);
    instruccion_->setText(instr);
    modos_->setToolTip(texto);
    static const AppIcon iconos[3] = {AppIcon::cropFrame, AppIcon::arrowsCircle, AppIcon::moveArrows};
    for (int i = 0; i < 3; ++i)
        if (kOrden[i] == modo)
            hintBanda_->mostrar(i, iconos[i], titulo, texto, colorDeModo(modo), isDark());
    // In the radius mode the map takes no gesture: vertical drags size the zone.
    map_->setInputLocked(modo == ModoMapa::ajustarRadio);
    ultimoArrastre_.reset();
    _redibujar();
}

void MapaSelectorScreen::setAutoGuardado(bool on)
{
    autoGuardado_ = on;
    autoBoton_->setColor(on ? zonasel::kBrand : QColor(Qt::gray));
}

void MapaSelectorScreen::_redibujar()
{
    MapCircle circle;
    circle.center = centro_;
    circle.radiusMetres = radio_ * 1000;
    circle.fill = QColor(0x21, 0x96, 0xF3, 51);
    circle.border = colorDeModo(modo_);
    circle.borderWidth = modo_ == ModoMapa::moverRadio ? 3 : 2;
    map_->setCircles({circle});
    map_->setMarkers({{QStringLiteral("centro"), centro_, zonasel::kRojo, MapMarker::Glyph::Pin, 40}});
    escribiendoCampos_ = true;
    radioControles_->mostrar(radio_, languageCode());
    escribiendoCampos_ = false;
}

QCoro::Task<> MapaSelectorScreen::_cargarConfiguracion()
{
    QPointer<MapaSelectorScreen> self(this);
    auto done = cargaTerminada_;
    cargando_ = true;
    try {
        const auto c = co_await ZonaTrabajoService::cargar(empresaId_);
        if (!self)
            co_return;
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
            logo_->setLogos(c.logoLightUrl, c.logoDarkUrl);
            logo_->mostrar(isDark());
        }
        trabajadores_ = co_await ZonaTrabajoService::contarTrabajadoresActivos(empresaId_);
        if (!self)
            co_return;
    } catch (const std::exception& e) {
        qInfo().noquote() << "❌ Error cargando configuración:" << e.what();
        if (self)
            _mostrarError(AppTexts::error(languageCode()) + QStringLiteral(": ")
                          + AppTexts::cargandoConfiguracion(languageCode()));
    }
    *done = true;
    if (!self)
        co_return;
    escribiendoCampos_ = false;
    cargando_ = false;
    trabajadoresChip_->setText(QString::number(trabajadores_));
    cargandoVista_->hide();
    if (auto* scroll = qobject_cast<QWidget*>(cuerpo_->property("scroll").value<QObject*>()))
        scroll->show();
    map_->move(centro_, _zoomParaRadio());
    _redibujar();
}

void MapaSelectorScreen::_setCentro(const GeoPoint& point)
{
    centro_ = point;
    escribiendoCampos_ = true;
    latitud_->setText(QString::number(point.latitud, 'f', 6));
    longitud_->setText(QString::number(point.longitud, 'f', 6));
    escribiendoCampos_ = false;
    _redibujar();
}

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

void MapaSelectorScreen::_onMapTap(const GeoPoint& point)
{
    if (modo_ == ModoMapa::ajustarRadio)
        return;
    HapticService::lightImpact();
    _setCentro(point);
    async::reportingFailures(_autoGuardar());
}

void MapaSelectorScreen::_onRadioArrastrado(QPointF position)
{
    if (modo_ != ModoMapa::ajustarRadio)
        return;
    if (ultimoArrastre_) {
        const double nuevo = std::clamp(radio_ - (position.y() - ultimoArrastre_->y()) / 200.0, kRadioMin, kRadioMax);
        if (nuevo != radio_) {
            _setRadio(nuevo, true);
            async::reportingFailures(_autoGuardar());
            HapticService::lightImpact();
        }
    }
    ultimoArrastre_ = position;
}

void MapaSelectorScreen::_actualizarRadio(const QString& text)
{
    const auto v = ZonaTrabajoService::parseNumero(text);
    if (!v || *v <= 0)
        return;
    _setRadio(*v, false);
    pausa_->start();
}

void MapaSelectorScreen::_confirmarRadio()
{
    const auto v = ZonaTrabajoService::parseNumero(radioCampo_->text());
    if (!v || *v <= 0) {
        _mostrarError(AppTexts::radioMayorCero(languageCode()));
        return;
    }
    _setRadio(*v, true);
    pausa_->stop();
    async::reportingFailures(_autoGuardar());
    radioCampo_->lineEdit()->clearFocus();
}

void MapaSelectorScreen::_onCoordenadaEditada()
{
    if (escribiendoCampos_)
        return;
    const auto lat = ZonaTrabajoService::parseNumero(latitud_->text());
    const auto lon = ZonaTrabajoService::parseNumero(longitud_->text());
    if (lat && lon && GeoPoint{*lat, *lon}.isValid()) {
        centro_ = {*lat, *lon};
        map_->move(centro_, _zoomParaRadio());
        _redibujar();
    }
    pausa_->start();
}

void MapaSelectorScreen::_guardarSiPendiente()
{
    if (!pausa_->isActive())
        return;
    pausa_->stop();
    async::reportingFailures(_autoGuardar());
}

double MapaSelectorScreen::_zoomParaRadio() const
{
    // The circle's radius takes about a third of the map's shorter side:
    // a 0.3 km zone is not hidden under the pin, a 20 km one still fits.
    constexpr double kMetrosPorPixelZoom0 = 156543.03392;  // 256-pixel tiles at the equator
    const QSize lado = map_->size().isValid() && map_->width() > 50 ? map_->size() : map_->sizeHint();
    const double pixeles = 0.3 * std::min(lado.width(), lado.height());
    const double metros = std::max(radio_, 0.05) * 1000.0;
    const double coseno = std::max(0.05, std::cos(centro_.latitud * std::numbers::pi / 180.0));
    const double zoom = std::log2(kMetrosPorPixelZoom0 * coseno * pixeles / metros);
    return std::clamp(std::floor(zoom), 3.0, 17.0);
}

QCoro::Task<> MapaSelectorScreen::_autoGuardar()
{
    if (!autoGuardado_) {
        // Nothing is written: the change on screen is not the stored zone.
        _marcarSinGuardar();
        co_return;
    }
    const auto lat = ZonaTrabajoService::parseNumero(latitud_->text());
    const auto lon = ZonaTrabajoService::parseNumero(longitud_->text());
    const auto radio = ZonaTrabajoService::parseNumero(radioCampo_->text());
    qInfo().noquote() << "🔍 AUTO GUARDAR - lat:" << latitud_->text() << ", lon:" << longitud_->text()
                      << ", radio:" << radioCampo_->text();
    if (!lat || !lon || !radio) {
        qInfo().noquote() << "❌ AUTO GUARDAR - valores nulos";
        _marcarSinGuardar();
        co_return;
    }
    // Out-of-range values are refused here, where the typing happens, and
    // again by the service; the change stays marked unsaved.
    if (const UserText why = ZonaTrabajoService::validar(*lat, *lon, *radio)) {
        qInfo().noquote() << "❌ AUTO GUARDAR - valores no válidos:" << why(QStringLiteral("es"));
        _marcarSinGuardar();
        co_return;
    }
    QPointer<MapaSelectorScreen> self(this);
    const quint64 id = ++ultimoGuardado_;
    ++enCurso_;
    QString fallo;
    try {
        co_await ZonaTrabajoService::guardar(empresaId_, nombre_->text(), *lat, *lon, *radio);
        qInfo().noquote() << "✅ AUTO GUARDAR - éxito";
    } catch (const std::exception& e) {
        fallo = userErrorText(e, languageCode());
    }
    if (!self)
        co_return;
    --enCurso_;
    if (!fallo.isEmpty())
        qInfo().noquote() << "❌ AUTO GUARDAR - error:" << fallo;
    // Saves may finish out of order; the latest one issued says whether the
    // zone on screen is the stored one.
    if (id != ultimoGuardado_)
        co_return;
    sinGuardar_ = !fallo.isEmpty();
    estadoChip_->setVisible(sinGuardar_);
    if (sinGuardar_)
        _mostrarError(fallo);
}

void MapaSelectorScreen::_marcarSinGuardar()
{
    // A save of an earlier value still on its way must not report this
    // one as stored when it lands.
    ++ultimoGuardado_;
    sinGuardar_ = true;
    estadoChip_->show();
}

bool MapaSelectorScreen::hasUnsavedChanges() const
{
    return sinGuardar_;
}

QCoro::Task<> MapaSelectorScreen::_salir(bool porCerrar)
{
    if (saliendo_)
        co_return;
    QPointer<MapaSelectorScreen> self(this);
    saliendo_ = true;
    // What was typed last is saved (or refused) before asking.
    co_await _asentarGuardados();
    if (!self)
        co_return;
    if (sinGuardar_) {
        const bool leave = co_await UnsavedChanges::mayLeave(this);
        if (!self)
            co_return;
        if (!leave) {
            saliendo_ = false;
            co_return;
        }
    }
    saliendo_ = false;
    if (porCerrar)
        co_await _cerrar();
    else
        closeScreen();
}

QCoro::Task<> MapaSelectorScreen::_asentarGuardados()
{
    QPointer<MapaSelectorScreen> self(this);
    if (pausa_->isActive()) {
        pausa_->stop();
        co_await _autoGuardar();
    }
    while (self && enCurso_ > 0) {
        QTimer t;
        t.setSingleShot(true);
        t.start(10);
        co_await qCoro(t).waitForTimeout();
    }
}

QCoro::Task<> MapaSelectorScreen::_cerrar()
{
    QPointer<MapaSelectorScreen> self(this);
    // What was typed last, and a save still on its way, decide what closing
    // reports.
    co_await _asentarGuardados();
    if (self)
        closeScreen(!sinGuardar_);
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
    return logo_;
}

QString MapaSelectorScreen::logoMostrado() const
{
    return logo_->mostrado();
}

AppTextField* MapaSelectorScreen::campoBusqueda() const
{
    return busquedaSeccion_->campo();
}

QList<QPushButton*> MapaSelectorScreen::ciudades() const
{
    return ciudades_->botones();
}

void MapaSelectorScreen::_centrarEn(const GeoPoint& point, const QString& latTexto, const QString& lonTexto)
{
    centro_ = point;
    escribiendoCampos_ = true;
    latitud_->setText(latTexto);
    longitud_->setText(lonTexto);
    escribiendoCampos_ = false;
    map_->move(centro_, _zoomParaRadio());
    _redibujar();
}

QCoro::Task<> MapaSelectorScreen::_buscarCiudad(QString text)
{
    const QString lang = languageCode();
    const QString buscado = text.trimmed();
    if (buscado.isEmpty()) {
        _mostrarError(AppTexts::ciudadVacia(lang));
        co_return;
    }
    QPointer<MapaSelectorScreen> self(this);
    buscando_ = true;
    busquedaSeccion_->setBuscando(true);
    HapticService::lightImpact();
    try {
        const platform::GeocodingAnswer answer = co_await platform::GeocodingClient::search(buscado);
        if (!self)
            co_return;
        if (answer.status != 200) {
            HapticService::heavyImpact();
            _mostrarError(AppTexts::errorBuscarCiudad(languageCode()));
        } else if (answer.places.isEmpty()) {
            HapticService::heavyImpact();
            _mostrarError(QStringLiteral("❌ ") + AppTexts::ciudadNoEncontrada(languageCode()) + QStringLiteral(" \"")
                          + text + QLatin1Char('"'));
        } else {
            const platform::GeocodedPlace& place = answer.places.first();
            const QString nombre = place.displayName ? place.displayName->section(QLatin1Char(','), 0, 0) : text;
            escribiendoCampos_ = true;
            nombre_->setText(nombre);
            busquedaSeccion_->campo()->setText(QString());
            escribiendoCampos_ = false;
            _centrarEn({place.latitude, place.longitude}, QString::number(place.latitude, 'f', 6),
                       QString::number(place.longitude, 'f', 6));
            co_await _autoGuardar();
            HapticService::mediumImpact();
            if (self)
                _snack(QStringLiteral("✅ ") + AppTexts::ciudadEncontrada(languageCode()) + QStringLiteral(": ")
                       + nombre);
        }
    } catch (const std::exception& e) {
        qInfo().noquote() << "Error buscando ciudad:" << e.what();
        if (self) {
            HapticService::heavyImpact();
            _mostrarError(AppTexts::errorConexion(languageCode()));
        }
    }
    if (!self)
        co_return;
    buscando_ = false;
    busquedaSeccion_->setBuscando(false);
}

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
    if (!self || !posicion)
        co_return;
    _centrarEn(*posicion, QString::number(posicion->latitud, 'f', 6), QString::number(posicion->longitud, 'f', 6));
    co_await _autoGuardar();
    HapticService::mediumImpact();
    if (self)
        _snack(QStringLiteral("📍 ") + AppTexts::ubicacionConfigurada(languageCode()));
}

KALVENTO_ROUTE(MapaSelectorScreenArgs, [](const MapaSelectorScreenArgs& args) { return new MapaSelectorScreen(args); });
