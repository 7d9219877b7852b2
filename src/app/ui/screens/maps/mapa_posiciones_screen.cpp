#include "screens/maps/mapa_posiciones_screen.h"

#include "errors/app_exception.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/ubicacion_map_utils.h"
#include "utils/ubicacion_tipo.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/empty_state.h"
#include "widgets/map/map_view.h"
#include "widgets/progress_spinner.h"

#include <QDebug>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

using platform::GeoPoint;

namespace {
const QColor kBrand(0x6D, 0x39, 0xD9);
const QColor kVerde(0x22, 0xC5, 0x5E);
const QColor kRojo(0xEF, 0x44, 0x44);
const GeoPoint kCentroDefecto{36.1408, -5.3536};

GeoPoint almacenado(const QVariantMap& p)
{
    return {p.value("latitud").toDouble(), p.value("longitud").toDouble()};
}
}  // namespace

MapaPosicionesScreen::MapaPosicionesScreen(QString fecha, QString registroId, double lineOpacity, QWidget* parent)
    : AppScreen(parent), fecha_(std::move(fecha)), registroId_(registroId.trimmed()), lineOpacity_(lineOpacity)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new AppBar;
    bar_->setBackVisible(true);
    outer->addWidget(bar_);
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    outer->addWidget(body, 1);

    auto* loading = new QWidget;
    auto* ll = new QVBoxLayout(loading);
    ll->addWidget(new ProgressSpinner(nullptr, kBrand, 36, 3), 0, Qt::AlignCenter);
    cargandoVista_ = loading;
    stack_->addWidget(loading);
    errorLabel_ = new QLabel;
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    stack_->addWidget(errorLabel_);
    vacio_ = new EmptyState(AppIcon::pin, QString());
    stack_->addWidget(vacio_);

    mapaVista_ = new QWidget;
    auto* grid = new QGridLayout(mapaVista_);
    grid->setContentsMargins(0, 0, 0, 0);
    map_ = new MapView;
    grid->addWidget(map_, 0, 0);
    resumen_ = new AppCard;
    resumenTitulo_ = new QLabel;
    QFont f = resumenTitulo_->font();
    f.setBold(true);
    resumenTitulo_->setFont(f);
    resumenHoras_ = new QLabel;
    resumen_->contentLayout()->addWidget(resumenTitulo_);
    resumen_->contentLayout()->addWidget(resumenHoras_);
    auto* overlay = new QVBoxLayout;
    overlay->setContentsMargins(16, 16, 16, 16);
    overlay->addWidget(resumen_);
    overlay->addStretch();
    grid->addLayout(overlay, 0, 0);
    stack_->addWidget(mapaVista_);
    stack_->setCurrentWidget(cargandoVista_);
}

void MapaPosicionesScreen::cargar(Loader loader)
{
    retranslate();
    applyTheme();
    _cargarUbicaciones(std::move(loader));
}

QCoro::Task<> MapaPosicionesScreen::cargado()
{
    auto done = terminado_;
    QPointer<MapaPosicionesScreen> self(this);
    while (self && !*done) {
        QTimer t;
        t.setSingleShot(true);
        t.start(5);
        co_await qCoro(t).waitForTimeout();
    }
}

QCoro::Task<> MapaPosicionesScreen::_cargarUbicaciones(Loader loader)
{
    QPointer<MapaPosicionesScreen> self(this);
    auto done = terminado_;
    QList<QVariantMap> loaded;
    QString error;
    try {
        loaded = co_await loader();
    } catch (const AppException& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    *done = true;
    if (!self)
        co_return;
    cargando_ = false;
    error_ = error;
    cargadas_ = loaded;
    visibles_.clear();
    for (const QVariantMap& p : cargadas_) {
        if (!UbicacionMapUtils::hasValidCoordinates(p))
            continue;
        if (!registroId_.isEmpty() && p.value("registroId").toString() != registroId_)
            continue;
        visibles_.append(p);
    }
    mostrar();
}

void MapaPosicionesScreen::mostrar()
{
    if (cargando_)
        return stack_->setCurrentWidget(cargandoVista_);
    const QString lang = languageCode();
    if (!error_.isEmpty()) {
        errorLabel_->setText(AppTexts::error(lang) + QStringLiteral(": ") + error_);
        return stack_->setCurrentWidget(errorLabel_);
    }
    if (visibles_.isEmpty()) {
        vacio_->setTitle(registroId_.isEmpty() ? AppTexts::noHayUbicacionesFecha(lang) : AppTexts::registroSinUbicacion(lang));
        vacio_->setMessage(registroId_.isEmpty() ? AppTexts::seleccionaOtraFechaUbicaciones(lang)
                                                 : AppTexts::registroSinCoordenadasDetalle(lang));
        return stack_->setCurrentWidget(vacio_);
    }

    QList<MapMarker> markers;
    for (const QVariantMap& p : visibles_) {
        const auto [lat, lon] = UbicacionMapUtils::visualPoint(p);
        const bool inicio = UbicacionTipo::isInicio(p.value("tipo").toString());
        markers.append({QStringLiteral("ubicacion-") + p.value("id").toString(), {lat, lon}, inicio ? kVerde : kRojo,
                        inicio ? MapMarker::Glyph::Play : MapMarker::Glyph::Stop, 40});
    }
    QColor line = kBrand;
    line.setAlphaF(lineOpacity_);
    QColor border(Qt::white);
    border.setAlphaF(0.85);
    QList<MapPolyline> lines;
    for (const UbicacionMapPair& pair : UbicacionMapUtils::buildPairs(visibles_)) {
        const auto [la, lo] = UbicacionMapUtils::visualPoint(*pair.entrada);
        const auto [lb, lob] = UbicacionMapUtils::visualPoint(*pair.salida);
        lines.append({{{la, lo}, {lb, lob}}, line, 4, border, 2});
    }
    map_->setPolylines(lines);
    map_->setMarkers(markers);

    // Camera: the mean of a record's points, else the day's last entry, else
    // its last exit.
    if (!registroId_.isEmpty()) {
        double la = 0, lo = 0;
        for (const QVariantMap& p : visibles_)
            la += p.value("latitud").toDouble(), lo += p.value("longitud").toDouble();
        map_->move({la / visibles_.size(), lo / visibles_.size()}, visibles_.size() == 1 ? 16 : 15);
    } else {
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

    const int n = int(visibles_.size());
    resumenTitulo_->setText(QString::number(n) + QLatin1Char(' ')
                            + (n == 1 ? AppTexts::ubicacionRegistradaSingular(lang)
                                      : AppTexts::ubicacionesRegistradasPlural(lang)));
    QString horas;
    QString ultimaEntrada, ultimaSalida;
    bool hayEntrada = false, haySalida = false;
    for (const QVariantMap& p : visibles_) {
        if (UbicacionTipo::isInicio(p.value("tipo").toString()))
            hayEntrada = true, ultimaEntrada = p.value("hora").toString();
        else if (UbicacionTipo::isFin(p.value("tipo").toString()))
            haySalida = true, ultimaSalida = p.value("hora").toString();
    }
    if (hayEntrada)
        horas += QStringLiteral("<span style='color:#22C55E'>●</span> ") + AppTexts::entrada(lang) + QStringLiteral(": ")
            + _formatHora(ultimaEntrada) + QStringLiteral("&nbsp;&nbsp;&nbsp;");
    if (haySalida)
        horas += QStringLiteral("<span style='color:#EF4444'>●</span> ") + AppTexts::salida2(lang) + QStringLiteral(": ")
            + _formatHora(ultimaSalida);
    resumenHoras_->setText(horas);
    resumenHoras_->setVisible(!horas.isEmpty());
    stack_->setCurrentWidget(mapaVista_);
}

void MapaPosicionesScreen::retranslate()
{
    bar_->setTitle(QStringLiteral("📍 ") + AppTexts::mapa(languageCode()) + QStringLiteral(" - ") + _formatFecha(fecha_));
    map_->setAccessibleName(AppTexts::mapa(languageCode()));
    mostrar();
}

void MapaPosicionesScreen::applyTheme()
{
    const AppThemeData t = AppTheme::current();
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, t.pageBackground);
    p.setColor(QPalette::WindowText, isDark() ? QColor(Qt::white) : QColor(0x11, 0x18, 0x27));
    setPalette(p);
    setAutoFillBackground(true);
    map_->setDark(isDark());
}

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

QString MapaPosicionesScreen::_formatHora(const QString& hora)
{
    if (hora.isEmpty())
        return QStringLiteral("--:--");
    return hora.size() < 5 ? hora : hora.left(5);
}
