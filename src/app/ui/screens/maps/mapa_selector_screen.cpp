#include "screens/maps/mapa_selector_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "services/location_service.h"
#include "services/zona_trabajo_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/map/map_view.h"
#include "widgets/network_image.h"
#include "widgets/progress_spinner.h"
#include "widgets/segmented_control.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"
#include "widgets/eliding_label.h"
#include "widgets/unsaved_changes.h"

#include <QAction>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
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

const QColor kBrand(0x6D, 0x39, 0xD9);
const QColor kAzul(0x21, 0x96, 0xF3);
const QColor kSelectorVerde(0x22, 0xC5, 0x5E);
const QColor kAmbar(0xF5, 0x9E, 0x0B);
const QColor kSelectorRojo(0xEF, 0x44, 0x44);
constexpr double kRadioMin = 0.5;
constexpr double kRadioMax = 20.0;

struct Ciudad {
    const char* label;
    double latitud;
    double longitud;
};
const Ciudad kCiudades[] = {
    {"Gibraltar", 36.1408, -5.3536}, {"Madrid", 40.4168, -3.7038},   {"Barcelona", 41.3851, 2.1734},
    {"Alicante", 38.3452, -0.481},   {"Valencia", 39.4699, -0.3763}, {"Sevilla", 37.3891, -5.9845},
    {"Londres", 51.5074, -0.1278},   {"París", 48.8566, 2.3522},
};

// The segments show the modes in this order.
const MapaSelectorScreen::ModoMapa kOrden[] = {MapaSelectorScreen::ModoMapa::ajustarRadio,
                                               MapaSelectorScreen::ModoMapa::moverMapa,
                                               MapaSelectorScreen::ModoMapa::moverRadio};

QColor colorDeModo(MapaSelectorScreen::ModoMapa m)
{
    switch (m) {
    case MapaSelectorScreen::ModoMapa::moverMapa:
        return kAzul;
    case MapaSelectorScreen::ModoMapa::ajustarRadio:
        return kSelectorVerde;
    case MapaSelectorScreen::ModoMapa::moverRadio:
        return kAmbar;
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

QString numeroMinimo(double v)
{
    for (int p = 1; p <= 17; ++p) {
        const QString c = QString::number(v, 'g', p);
        if (c.toDouble() == v)
            return c;
    }
    return QString::number(v, 'g', 17);
}

// The band under the mode buttons that holds the hint card. From 1000 px
// of window width it is 98 high and the card, a third of it (220 to 420
// wide), slides under the chosen mode; on narrower windows the card takes
// the band's whole width and the band its height.
class ZoneHintBand : public QWidget {
public:
    static constexpr int kAnchoBanda = 1000;
    static constexpr int kAltoBanda = 98;

    ZoneHintBand(QWidget* card, QWidget* parent = nullptr) : QWidget(parent), card_(card)
    {
        setObjectName(QStringLiteral("hintBand"));
        card_->setParent(this);
        slide_ = new QPropertyAnimation(card_, "pos", this);
        slide_->setDuration(260);
        slide_->setEasingCurve(QEasingCurve::OutCubic);
    }
    // The chosen mode's place in reading order: 0, 1 or 2.
    void setSlot(int slot)
    {
        if (slot == slot_)
            return;
        slot_ = slot;
        place(true);
    }
    bool wide() const
    {
        return window() && window()->width() >= kAnchoBanda;
    }
    void place(bool animate)
    {
        const int w = width();
        if (!wide()) {
            slide_->stop();
            const int h = card_->hasHeightForWidth() ? card_->heightForWidth(w) : card_->sizeHint().height();
            card_->setGeometry(0, 0, w, h);
            if (height() != h)
                setFixedHeight(h);
            return;
        }
        if (height() != kAltoBanda)
            setFixedHeight(kAltoBanda);
        const int cardWidth = std::clamp((w - 24) / 3, 220, 420);
        // Under the chosen mode, as the buttons stand in this direction.
        const int visual = layoutDirection() == Qt::RightToLeft ? 2 - slot_ : slot_;
        const int x = visual == 0 ? 0 : (visual == 1 ? (w - cardWidth) / 2 : w - cardWidth);
        card_->resize(cardWidth, kAltoBanda);
        const QPoint target(std::max(0, x), 0);
        slide_->stop();
        if (animate && isVisible() && card_->pos() != target) {
            slide_->setStartValue(card_->pos());
            slide_->setEndValue(target);
            slide_->start();
        } else {
            card_->move(target);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place(false);
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange)
            place(false);
    }

private:
    QWidget* card_;
    QPropertyAnimation* slide_;
    int slot_ = 0;
};

QLabel* etiqueta(int px, int weight, bool wrap = true)
{
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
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
    logo_ = new NetworkImage;
    logo_->setFixedSize(52, 52);
    logo_->setFitInside(true);
    // Without a logo, or when none loads: the building icon.
    logo_->setFallback([](QPainter& p, const QRectF& area) {
        AppIcons::paint(p, AppIcon::building, area.adjusted(11, 11, -11, -11), kBrand);
    });
    connect(logo_, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
        if (state != NetworkImage::State::Failed)
            return;
        qDebug().noquote() << "Logo de empresa no cargado:" << logoMostrado_ << "alternativo:" << logoFallback_;
        // Not from inside the failed load's own answer: the image drops that
        // request when its address changes.
        const QString failed = logoMostrado_, fallback = logoFallback_;
        QTimer::singleShot(0, this, [this, failed, fallback] {
            if (logoMostrado_ != failed)
                return;
            if (!fallback.isEmpty() && fallback != failed)
                _buildEmpresaLogoImage(fallback, QString());
            else
                _buildEmpresaLogoImage(QString(), QString());
        });
    });
    header->addWidget(logo_);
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

    modos_->setIcons({AppIcon::cropFrame, AppIcon::arrowsCircle, AppIcon::moveArrows});

    // The hint card: the mode's glyph and title on one line, its hint below.
    auto* hint = new AppCard;
    hint->setObjectName(QStringLiteral("hintCard"));
    hintCard_ = hint;
    auto* hintHead = new QHBoxLayout;
    hintHead->setSpacing(8);
    hintIcono_ = new AppIconView(AppIcon::cropFrame, 18, kSelectorVerde);
    hintIcono_->setFixedSize(18, 18);
    hintHead->addWidget(hintIcono_, 0, Qt::AlignVCenter);
    auto* titulo = new ElidingLabel(1);
    QFont tf = titulo->font();
    tf.setPixelSize(14);
    tf.setWeight(QFont::Bold);
    titulo->setFont(tf);
    hintTitulo_ = titulo;
    hintHead->addWidget(hintTitulo_, 1);
    hintTexto_ = etiqueta(13, 400);
    hint->contentLayout()->setSpacing(6);
    hint->contentLayout()->addLayout(hintHead);
    hint->contentLayout()->addWidget(hintTexto_);
    hintBanda_ = new ZoneHintBand(hint);
    col->addWidget(hintBanda_);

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
        async::reportingFailures(_autoGuardar());
    });
    connect(map_, &MapView::overlayDragged, this, [this](QPointF p) { _onRadioArrastrado(p); });
    connect(map_, &MapView::overlayReleased, this, [this] { ultimoArrastre_.reset(); });

    // Place search; absent when the deployment names no geocoding service.
    busquedaSeccion_ = new QWidget;
    auto* bs = new QVBoxLayout(busquedaSeccion_);
    bs->setContentsMargins(0, 0, 0, 0);
    busquedaTitulo_ = etiqueta(17, 700);
    bs->addWidget(busquedaTitulo_);
    auto* searchRow = new QHBoxLayout;
    busqueda_ = new AppTextField;
    searchRow->addWidget(busqueda_, 1);
    buscarBoton_ = new AppIconButton(AppIcon::search, QString());
    buscarBoton_->setColor(kBrand);
    searchRow->addWidget(buscarBoton_, 0, Qt::AlignVCenter);
    buscarSpinner_ = new ProgressSpinner(nullptr, kBrand, 22, 2);
    buscarSpinner_->hide();
    searchRow->addWidget(buscarSpinner_, 0, Qt::AlignVCenter);
    bs->addLayout(searchRow);
    busquedaAyuda_ = etiqueta(12, 400);
    QFont italic = busquedaAyuda_->font();
    italic.setItalic(true);
    busquedaAyuda_->setFont(italic);
    bs->addWidget(busquedaAyuda_);
    col->addWidget(busquedaSeccion_);
    busquedaSeccion_->setVisible(platform::MapSettings::current().hasGeocoding());
    connect(buscarBoton_, &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(_buscarCiudad(busqueda_->text())); });
    connect(busqueda_, &AppTextField::submitted, this,
            [this] { async::reportingFailures(_buscarCiudad(busqueda_->text())); });

    tituloZona_ = etiqueta(17, 700);
    subtituloZona_ = etiqueta(13, 400);
    col->addWidget(tituloZona_);
    col->addWidget(subtituloZona_);

    ciudadesTitulo_ = etiqueta(15, 700);
    col->addWidget(ciudadesTitulo_);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 8);
    for (const Ciudad& c : kCiudades) {
        auto* chip = new QPushButton(QString::fromUtf8(c.label));
        chip->setIcon(AppIcons::icon(AppIcon::pin, 16, kAzul));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            QStringLiteral("QPushButton{color:#1976D2;background:#E3F2FD;border:none;border-radius:14px;"
                           "padding:6px 12px;font-weight:600}"
                           "QPushButton:hover{background:#BBDEFB}"
                           "QPushButton:focus{outline:none;border:2px solid #1976D2}"));
        flow->addWidget(chip);
        ciudades_.append(chip);
        const QString label = QString::fromUtf8(c.label);
        const double lat = c.latitud, lon = c.longitud;
        connect(chip, &QPushButton::clicked, this,
                [this, label, lat, lon] { _usarCiudadPredefinida(label, lat, lon); });
    }
    col->addWidget(chips);

    ubicacionBoton_ = new BrandButton(BrandButton::Style::gradient);
    ubicacionBoton_->setGradient({kSelectorVerde, kSelectorVerde});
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

    radioLinea_ = etiqueta(15, 700);
    col->addWidget(radioLinea_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(1, 40);  // half kilometres
    slider_->setAccessibleName(AppTexts::radio(languageCode()));
    col->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (escribiendoCampos_)
            return;
        _setRadio(v / 2.0, true);
        async::reportingFailures(_autoGuardar());
    });

    auto* radioRow = new QHBoxLayout;
    radioCampo_ = new AppTextField;
    iconoRadio_ = radioCampo_->lineEdit()->addAction(QIcon(), QLineEdit::LeadingPosition);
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
    for (AppTextField* f : {nombre_, latitud_, longitud_, radioCampo_})
        connect(f->lineEdit(), &QLineEdit::editingFinished, this, [this] { _guardarSiPendiente(); });
    connect(radioCheck_, &QAbstractButton::clicked, this, [this] { _confirmarRadio(); });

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
    radioCampo_->setLabel(AppTexts::allowedRadiusKm(lang));
    radioAyuda_->setText(AppTexts::distanciaMaximaCentro(lang));
    radioCheck_->setToolTip(AppTexts::guardar(lang));
    radioCheck_->setAccessibleName(AppTexts::guardar(lang));
    cerrar_->setText(QStringLiteral("✅ ") + AppTexts::cerrar(lang));
    busquedaTitulo_->setText(AppTexts::buscarCualquierCiudad(lang));
    busqueda_->setLabel(AppTexts::escribeNombreCiudad(lang));
    busqueda_->setPlaceholder(AppTexts::ejemploCiudad(lang));
    buscarBoton_->setToolTip(AppTexts::buscar(lang));
    buscarBoton_->setAccessibleName(AppTexts::buscar(lang));
    busquedaAyuda_->setText(AppTexts::ayudaBusqueda(lang));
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
    autoBoton_->setColor(autoGuardado_ ? kBrand : QColor(Qt::gray));
    for (QLabel* l : {empresaEtiqueta_, instruccion_, subtituloZona_, radioAyuda_, busquedaAyuda_}) {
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
    for (QLabel* l : {empresaNombreLabel_, tituloCentro_, tituloZona_, radioLinea_, hintTitulo_, hintTexto_,
                      busquedaTitulo_, ciudadesTitulo_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, page.color(QPalette::WindowText));
        l->setPalette(p);
    }
    // The city before the zone's name, the radar before its radius.
    iconoNombre_->setIcon(AppIcons::icon(AppIcon::city, 18, kBrand));
    iconoRadio_->setIcon(AppIcons::icon(AppIcon::radar, 18, kBrand));
    setModo(modo_);
    _buildEmpresaLogoBadge();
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
    static_cast<ElidingLabel*>(hintTitulo_)->setFullText(titulo);
    hintTexto_->setText(texto);
    instruccion_->setText(instr);
    modos_->setToolTip(texto);
    if (auto* card = qobject_cast<AppCard*>(hintCard_)) {
        QColor fill = colorDeModo(modo);
        fill.setAlphaF(isDark() ? 0.22 : 0.12);
        card->setFill(fill);
    }
    static const AppIcon iconos[3] = {AppIcon::cropFrame, AppIcon::arrowsCircle, AppIcon::moveArrows};
    for (int i = 0; i < 3; ++i)
        if (kOrden[i] == modo) {
            hintIcono_->setIcon(iconos[i]);
            static_cast<ZoneHintBand*>(hintBanda_)->setSlot(i);
        }
    hintIcono_->setColor(AppTheme::readableText(colorDeModo(modo), AppTheme::current().pageBackground));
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
    circle.border = colorDeModo(modo_);
    circle.borderWidth = modo_ == ModoMapa::moverRadio ? 3 : 2;
    map_->setCircles({circle});
    map_->setMarkers({{QStringLiteral("centro"), centro_, kSelectorRojo, MapMarker::Glyph::Pin, 40}});
    radioLinea_->setText(AppTexts::radioPermitido(languageCode()) + QLatin1Char(' ') + QString::number(radio_, 'f', 1)
                         + QLatin1Char(' ') + AppTexts::kilometrosAbreviado(languageCode()));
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
            logoLightUrl_ = c.logoLightUrl;
            logoDarkUrl_ = c.logoDarkUrl;
            _buildEmpresaLogoBadge();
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
    ToastService::show(this, text, QString(), kSelectorVerde, std::chrono::milliseconds(2000));
}

void MapaSelectorScreen::_mostrarError(const QString& text)
{
    ToastService::show(this, text, QString(), kSelectorRojo, ToastService::defaultDuration, AppIcon::shieldExclamation);
}

QString MapaSelectorScreen::_normalizedLogoUrl(const QString& url)
{
    return url.trimmed();
}

void MapaSelectorScreen::_buildEmpresaLogoBadge()
{
    const QString light = _normalizedLogoUrl(logoLightUrl_);
    const QString dark = _normalizedLogoUrl(logoDarkUrl_);
    const QString preferred = isDark() ? dark : light;
    const QString other = isDark() ? light : dark;
    const QString shown = preferred.isEmpty() ? other : preferred;
    const QString fallback = preferred.isEmpty() ? QString() : other;
    qDebug().noquote() << "Logo de empresa:" << empresaId_ << empresaNombre_ << (isDark() ? "oscuro" : "claro")
                       << "claro=" << light << "oscuro=" << dark << "elegido=" << shown << "alternativo=" << fallback;
    _buildEmpresaLogoImage(shown, fallback);
}

void MapaSelectorScreen::_buildEmpresaLogoImage(const QString& url, const QString& fallbackUrl)
{
    logoMostrado_ = url;
    logoFallback_ = fallbackUrl;
    if (logo_->url() != url)
        logo_->setUrl(url);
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
    buscarBoton_->hide();
    buscarSpinner_->show();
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
            busqueda_->setText(QString());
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
    buscarSpinner_->hide();
    buscarBoton_->show();
}

void MapaSelectorScreen::_usarCiudadPredefinida(const QString& label, double latitud, double longitud)
{
    HapticService::selectionClick();
    escribiendoCampos_ = true;
    nombre_->setText(label);
    escribiendoCampos_ = false;
    _centrarEn({latitud, longitud}, numeroMinimo(latitud), numeroMinimo(longitud));
    async::reportingFailures(_autoGuardar());
}

QCoro::Task<> MapaSelectorScreen::_usarUbicacionActual()
{
    QPointer<MapaSelectorScreen> self(this);
    HapticService::lightImpact();
    try {
        const bool permitted = co_await LocationService::tienePermisos();
        if (!permitted) {
            if (self)
                _mostrarError(AppTexts::permisosUbicacionNecesarios(languageCode()));
            co_return;
        }
        if (!self)
            co_return;
        const bool gpsOn = co_await LocationService::gpsActivo();
        if (!gpsOn) {
            if (self)
                _mostrarError(AppTexts::gpsNecesario(languageCode()));
            co_return;
        }
    } catch (const std::exception& e) {
        // No position service at all reads as a service that is off.
        qInfo().noquote() << "Servicio de ubicación no disponible:" << e.what();
        if (self)
            _mostrarError(AppTexts::gpsNecesario(languageCode()));
        co_return;
    }
    if (!self)
        co_return;
    QPointer<ToastView> aviso = ToastService::show(this, AppTexts::obteniendoUbicacion(languageCode()), QString(),
                                                   kBrand, std::chrono::seconds(10), AppIcon::locationArrow);
    std::optional<LocationService::Position> posicion;
    try {
        posicion = co_await LocationService::obtenerUbicacion();
    } catch (const std::exception& e) {
        qInfo().noquote() << "Error obteniendo ubicación:" << e.what();
    }
    if (!self)
        co_return;
    if (aviso && aviso == ToastService::current())
        aviso->remove();
    if (!posicion || !GeoPoint{posicion->latitude, posicion->longitude}.isValid()) {
        HapticService::heavyImpact();
        _mostrarError(AppTexts::errorObtenerUbicacion(languageCode()));
        co_return;
    }
    _centrarEn({posicion->latitude, posicion->longitude}, QString::number(posicion->latitude, 'f', 6),
               QString::number(posicion->longitude, 'f', 6));
    co_await _autoGuardar();
    HapticService::mediumImpact();
    if (self)
        _snack(QStringLiteral("📍 ") + AppTexts::ubicacionConfigurada(languageCode()));
}

KALVENTO_ROUTE(MapaSelectorScreenArgs, [](const MapaSelectorScreenArgs& args) { return new MapaSelectorScreen(args); });
