#include "screens/maps/mapa_selector_screen.h"

#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "services/zona_trabajo_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/map/map_view.h"
#include "widgets/progress_spinner.h"
#include "widgets/segmented_control.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <QVBoxLayout>

#include <cmath>

using platform::GeoPoint;

namespace {

const QColor kBrand(0x6D, 0x39, 0xD9);
const QColor kAzul(0x21, 0x96, 0xF3);
const QColor kVerde(0x22, 0xC5, 0x5E);
const QColor kAmbar(0xF5, 0x9E, 0x0B);
const QColor kRojo(0xEF, 0x44, 0x44);
constexpr double kRadioMin = 0.5;
constexpr double kRadioMax = 20.0;

// The segments show the modes in this order.
const MapaSelectorScreen::ModoMapa kOrden[] = {MapaSelectorScreen::ModoMapa::ajustarRadio,
                                               MapaSelectorScreen::ModoMapa::moverMapa,
                                               MapaSelectorScreen::ModoMapa::moverRadio};

QColor colorDe(MapaSelectorScreen::ModoMapa m)
{
    switch (m) {
    case MapaSelectorScreen::ModoMapa::moverMapa: return kAzul;
    case MapaSelectorScreen::ModoMapa::ajustarRadio: return kVerde;
    case MapaSelectorScreen::ModoMapa::moverRadio: return kAmbar;
    }
    return kAzul;
}

// The shortest text that reads back as the same number, with ".0" on whole
// numbers, as the fields show a loaded zone.
QString numeroCorto(double v)
{
    QString t = QString::number(v, 'g', 17);
    for (int p = 1; p <= 17; ++p) {
        const QString c = QString::number(v, 'g', p);
        if (c.toDouble() == v) {
            t = c;
            break;
        }
    }
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
        t += QStringLiteral(".0");
    return t;
}

QLabel* etiqueta(int px, int weight, bool wrap = true)
{
    auto* l = new QLabel;
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
}

}  // namespace

MapaSelectorScreen::MapaSelectorScreen(QString empresaId, QString empresaNombre, QWidget* parent)
    : AppScreen(parent), empresaId_(std::move(empresaId)), empresaNombre_(std::move(empresaNombre))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new AppBar;
    bar_->setBackVisible(true);
    autoBoton_ = bar_->addAction(AppIcon::sparkles, QString());
    connect(autoBoton_, &QAbstractButton::clicked, this, [this] {
        setAutoGuardado(!autoGuardado_);
        _snack(autoGuardado_ ? AppTexts::autoGuardadoActivado(languageCode())
                             : AppTexts::autoGuardadoDesactivado(languageCode()));
    });
    outer->addWidget(bar_);

    cargandoVista_ = new ProgressSpinner(nullptr, kBrand, 36, 3);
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
    auto* badge = new AppIconView(AppIcon::building, 30, kBrand);
    badge->setFixedSize(52, 52);
    header->addWidget(badge);
    auto* names = new QVBoxLayout;
    empresaEtiqueta_ = etiqueta(12, 500);
    empresaNombreLabel_ = etiqueta(17, 700);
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

    auto* hint = new AppCard;
    hintCard_ = hint;
    hintTitulo_ = etiqueta(14, 700, false);
    hintTexto_ = etiqueta(13, 400);
    hint->contentLayout()->addWidget(hintTitulo_);
    hint->contentLayout()->addWidget(hintTexto_);
    col->addWidget(hint);

    tituloCentro_ = etiqueta(17, 700);
    instruccion_ = etiqueta(13, 400);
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
        _autoGuardar();
    });
    connect(map_, &MapView::overlayDragged, this, [this](QPointF p) { _onRadioArrastrado(p); });
    connect(map_, &MapView::overlayReleased, this, [this] { ultimoArrastre_.reset(); });

    tituloZona_ = etiqueta(17, 700);
    subtituloZona_ = etiqueta(13, 400);
    col->addWidget(tituloZona_);
    col->addWidget(subtituloZona_);

    nombre_ = new AppTextField;
    col->addWidget(nombre_);
    connect(nombre_, &AppTextField::textChanged, this, [this] {
        if (!escribiendoCampos_)
            _autoGuardar();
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

    radioLinea_ = etiqueta(15, 700);
    col->addWidget(radioLinea_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(1, 40);  // half kilometres
    slider_->setAccessibleName(QStringLiteral("radio"));
    col->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (escribiendoCampos_)
            return;
        _setRadio(v / 2.0, true);
        _autoGuardar();
    });

    auto* radioRow = new QHBoxLayout;
    radioCampo_ = new AppTextField;
    radioCampo_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    radioRow->addWidget(radioCampo_, 1);
    radioCheck_ = new AppIconButton(AppIcon::check, QString());
    radioCheck_->setColor(kBrand);
    radioRow->addWidget(radioCheck_, 0, Qt::AlignVCenter);
    col->addLayout(radioRow);
    radioAyuda_ = etiqueta(12, 400);
    col->addWidget(radioAyuda_);
    connect(radioCampo_, &AppTextField::textChanged, this, [this](const QString& t) {
        if (!escribiendoCampos_)
            _actualizarRadio(t);
    });
    connect(radioCampo_, &AppTextField::submitted, this, [this] { _confirmarRadio(); });
    connect(radioCheck_, &QAbstractButton::clicked, this, [this] { _confirmarRadio(); });

    cerrar_ = new QPushButton;
    cerrar_->setMinimumHeight(54);
    col->addWidget(cerrar_);
    connect(cerrar_, &QPushButton::clicked, this, [this] { _cerrar(); });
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
    _cargarConfiguracion();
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
    radioCampo_->setLabel(AppTexts::allowedRadiusKm(lang));
    radioAyuda_->setText(AppTexts::distanciaMaximaCentro(lang));
    radioCheck_->setToolTip(AppTexts::guardar(lang));
    radioCheck_->setAccessibleName(AppTexts::guardar(lang));
    cerrar_->setText(QStringLiteral("✅ ") + AppTexts::cerrar(lang));
    estadoChip_->setText(AppTexts::error(lang));
    map_->setAccessibleName(AppTexts::mapa(lang));
    setModo(modo_);
    _redibujar();
}

void MapaSelectorScreen::applyTheme()
{
    const AppThemeData t = AppTheme::current();
    map_->setDark(isDark());
    autoBoton_->setColor(autoGuardado_ ? kBrand : QColor(Qt::gray));
    for (QLabel* l : {empresaEtiqueta_, instruccion_, subtituloZona_, radioAyuda_}) {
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
    for (QLabel* l : {empresaNombreLabel_, tituloCentro_, tituloZona_, radioLinea_, hintTitulo_, hintTexto_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, page.color(QPalette::WindowText));
        l->setPalette(p);
    }
    setModo(modo_);
}

void MapaSelectorScreen::setModo(ModoMapa modo)
{
    modo_ = modo;
    const QString lang = languageCode();
    QString titulo, texto, instr;
    switch (modo) {
    case ModoMapa::moverMapa:
        titulo = AppTexts::modoMover(lang), texto = AppTexts::hintMoverMapa(lang), instr = AppTexts::tocaMapaCentro(lang);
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
    hintTitulo_->setText(titulo);
    hintTexto_->setText(texto);
    instruccion_->setText(instr);
    if (auto* card = qobject_cast<AppCard*>(hintCard_)) {
        QColor fill = colorDe(modo);
        fill.setAlphaF(isDark() ? 0.22 : 0.12);
        card->setFill(fill);
    }
    // In the radius mode the map takes no gesture: vertical drags size the zone.
    map_->setInputLocked(modo == ModoMapa::ajustarRadio);
    ultimoArrastre_.reset();
    _redibujar();
}

void MapaSelectorScreen::setAutoGuardado(bool on)
{
    autoGuardado_ = on;
    autoBoton_->setColor(on ? kBrand : QColor(Qt::gray));
}

void MapaSelectorScreen::_redibujar()
{
    MapCircle circle;
    circle.center = centro_;
    circle.radiusMetres = radio_ * 1000;
    circle.fill = QColor(0x21, 0x96, 0xF3, 51);
    circle.border = colorDe(modo_);
    circle.borderWidth = modo_ == ModoMapa::moverRadio ? 3 : 2;
    map_->setCircles({circle});
    map_->setMarkers({{QStringLiteral("centro"), centro_, kRojo, MapMarker::Glyph::Pin, 40}});
    radioLinea_->setText(AppTexts::radioPermitido(languageCode()) + QLatin1Char(' ') + QString::number(radio_, 'f', 1)
                         + QStringLiteral(" km"));
    escribiendoCampos_ = true;
    slider_->setValue(std::clamp(int(std::lround(radio_ * 2)), 1, 40));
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
            latitud_->setText(numeroCorto(c.latitud));
            longitud_->setText(numeroCorto(c.longitud));
            radioCampo_->setText(numeroCorto(c.radioKm));
            escribiendoCampos_ = false;
            // A stored centre that is no place keeps the default one on the map.
            if (GeoPoint{c.latitud, c.longitud}.isValid())
                centro_ = {c.latitud, c.longitud};
            radio_ = c.radioKm;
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
    map_->move(centro_, 13);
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
    _autoGuardar();
}

void MapaSelectorScreen::_onRadioArrastrado(QPointF position)
{
    if (modo_ != ModoMapa::ajustarRadio)
        return;
    if (ultimoArrastre_) {
        const double nuevo = std::clamp(radio_ - (position.y() - ultimoArrastre_->y()) / 200.0, kRadioMin, kRadioMax);
        if (nuevo != radio_) {
            _setRadio(nuevo, true);
            _autoGuardar();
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
    _autoGuardar();
}

void MapaSelectorScreen::_confirmarRadio()
{
    const auto v = ZonaTrabajoService::parseNumero(radioCampo_->text());
    if (!v || *v <= 0) {
        _mostrarError(AppTexts::radioMayorCero(languageCode()));
        return;
    }
    _setRadio(*v, true);
    _autoGuardar();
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
        map_->move(centro_, 13);
        _redibujar();
    }
    _autoGuardar();
}

QCoro::Task<> MapaSelectorScreen::_autoGuardar()
{
    if (!autoGuardado_)
        co_return;
    const auto lat = ZonaTrabajoService::parseNumero(latitud_->text());
    const auto lon = ZonaTrabajoService::parseNumero(longitud_->text());
    const auto radio = ZonaTrabajoService::parseNumero(radioCampo_->text());
    qInfo().noquote() << "🔍 AUTO GUARDAR - lat:" << latitud_->text() << ", lon:" << longitud_->text()
                      << ", radio:" << radioCampo_->text();
    if (!lat || !lon || !radio) {
        qInfo().noquote() << "❌ AUTO GUARDAR - valores nulos";
        co_return;
    }
    // Out-of-range values are refused here, where the typing happens, and
    // again by the service; the change stays marked unsaved.
    if (const QString why = ZonaTrabajoService::validar(*lat, *lon, *radio); !why.isEmpty()) {
        qInfo().noquote() << "❌ AUTO GUARDAR - valores no válidos:" << why;
        sinGuardar_ = true;
        estadoChip_->show();
        co_return;
    }
    QPointer<MapaSelectorScreen> self(this);
    const quint64 id = ++ultimoGuardado_;
    ++enCurso_;
    QString fallo;
    try {
        co_await ZonaTrabajoService::guardar(empresaId_, nombre_->text(), *lat, *lon, *radio);
        qInfo().noquote() << "✅ AUTO GUARDAR - éxito";
    } catch (const AppException& e) {
        fallo = e.message();
    } catch (const std::exception& e) {
        fallo = QString::fromUtf8(e.what());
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

QCoro::Task<> MapaSelectorScreen::_cerrar()
{
    QPointer<MapaSelectorScreen> self(this);
    // A save still on its way decides what closing reports.
    while (self && enCurso_ > 0) {
        QTimer t;
        t.setSingleShot(true);
        t.start(10);
        co_await qCoro(t).waitForTimeout();
    }
    if (self)
        closeScreen(!sinGuardar_);
}

void MapaSelectorScreen::_snack(const QString& text)
{
    ToastService::show(this, text, QString(), kVerde, std::chrono::milliseconds(2000));
}

void MapaSelectorScreen::_mostrarError(const QString& text)
{
    ToastService::show(this, text, QString(), kRojo, ToastService::defaultDuration, AppIcon::shieldExclamation);
}

KALVENTO_ROUTE(Routes::mapaSelector, [](const QVariantMap& args) {
    return new MapaSelectorScreen(args.value("empresaId").toString(), args.value("empresaNombre").toString());
});
