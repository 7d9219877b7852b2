/*
 * Shows a company's positions under a bar with a start date and a type filter. A filter change
 * writes desde_ or tipo_, updates the controls through refrescarFiltros and calls recargar. The
 * loader given to cargar in the constructor reads both fields when it runs, so they must be set
 * before the reload. alMostrar brings the counter and the empty state's action into line with the
 * visible positions, and retranslate calls it again because those texts depend on the language.
 */
#include "screens/maps/mapa_ubicaciones_admin_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "services/ubicaciones_mapa_service.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
const QColor kUbicacionesBrand(0x6D, 0x39, 0xD9);
}

MapaUbicacionesAdminScreen::MapaUbicacionesAdminScreen(const MapaUbicacionesAdminScreenArgs& args, QWidget* parent)
    : MapaPosicionesScreen(Tipo::empresa, QString(), QString(), 0.45, parent),
      empresaNombre_(args.empresaNombre),
      trabajadorId_(args.trabajadorId ? args.trabajadorId->value().trimmed() : QString())
{
    refrescar_ = barra()->addAction(AppIcon::refresh, QString());
    refrescar_->setColor(kUbicacionesBrand);
    connect(refrescar_, &QAbstractButton::clicked, this, [this] { recargar(); });

    auto* filtros = new QWidget;
    auto* col = new QVBoxLayout(filtros);
    col->setContentsMargins(16, 4, 16, 6);
    auto* row = new QHBoxLayout;
    desdeBoton_ = new QPushButton;
    desdeBoton_->setFlat(true);
    desdeBoton_->setIcon(AppIcons::icon(AppIcon::calendar, 18, kUbicacionesBrand));
    desdeBoton_->setCursor(Qt::PointingHandCursor);
    desdeBoton_->setStyleSheet(QStringLiteral("QPushButton{border:1px solid rgba(128,128,128,90);border-radius:10px;"
                                              "padding:8px 12px;text-align:left}"));
    row->addWidget(desdeBoton_, 1);
    connect(desdeBoton_, &QPushButton::clicked, this, [this] { async::reportingFailures(_seleccionarFecha()); });
    tipoSelector_ = new AppDropdown;
    row->addWidget(tipoSelector_, 1);
    // refrescarFiltros sets the dropdown's value from code. A signal that also fired for that
    // would enter setTipoFiltro again and start another reload.
    connect(tipoSelector_, &AppDropdown::activated, this,
            [this] { setTipoFiltro(tipoSelector_->currentValue().toString()); });
    limpiar_ = new AppIconButton(AppIcon::close, QString());
    limpiar_->setColor(kUbicacionesBrand);
    row->addWidget(limpiar_, 0, Qt::AlignVCenter);
    connect(limpiar_, &QAbstractButton::clicked, this, [this] { _limpiarFiltros(); });
    col->addLayout(row);
    contador_ = new QLabel;
    contador_->setTextFormat(Qt::PlainText);
    col->addWidget(contador_);
    setBarraFiltros(filtros);
    connect(vacio(), &EmptyState::actionTriggered, this, [this] { _limpiarFiltros(); });

    QPointer<MapaUbicacionesAdminScreen> self(this);
    cargar([self, empresaId = args.empresaId.value(), trabajadorId = trabajadorId_]() {
        return UbicacionesMapaService::deEmpresaFiltradas(empresaId, trabajadorId, self ? self->desde_ : QDate(),
                                                          self ? self->tipo_ : QStringLiteral("todos"));
    });
}

// An invalid date means no lower limit: the button then shows the prompt text instead of a day.
void MapaUbicacionesAdminScreen::setDesde(const QDate& desde)
{
    desde_ = desde;
    refrescarFiltros();
    recargar();
}

void MapaUbicacionesAdminScreen::setTipoFiltro(const QString& tipo)
{
    tipo_ = tipo;
    refrescarFiltros();
    recargar();
}

// Sets the fields directly because going through setDesde and setTipoFiltro would reload twice,
// the first time with only one filter cleared.
void MapaUbicacionesAdminScreen::_limpiarFiltros()
{
    // The worker stays: it is the one the screen was opened for.
    desde_ = QDate();
    tipo_ = QStringLiteral("todos");
    refrescarFiltros();
    recargar();
}

QCoro::Task<> MapaUbicacionesAdminScreen::_seleccionarFecha()
{
    QPointer<MapaUbicacionesAdminScreen> self(this);
    const QDate hoy = QDate::currentDate();
    // The picker opens on the day already chosen, or on today when there is none, adjusted with
    // the same bounds that the picker itself receives.
    const QDate inicial = AppDatePicker::clampInto(desde_.isValid() ? desde_ : hoy, primerDia(), hoy);
    const auto elegido = co_await AppDatePicker::pickDate(this, inicial, primerDia(), hoy);
    // The screen can be closed while the picker is open, and a picker left without a choice gives
    // no date. In both cases the filter stays as it was.
    if (self && elegido)
        setDesde(*elegido);
}

void MapaUbicacionesAdminScreen::refrescarFiltros()
{
    const QString lang = languageCode();
    // Day and month are not padded with zeros: 5 March 2024 reads 5/3/2024.
    desdeBoton_->setText(desde_.isValid() ? AppTexts::desdeFecha(
                             lang, QStringLiteral("%1/%2/%3").arg(desde_.day()).arg(desde_.month()).arg(desde_.year()))
                                          : AppTexts::fechaInicio(lang));
    tipoSelector_->setCurrentValue(tipo_);
}

void MapaUbicacionesAdminScreen::alMostrar()
{
    const QString lang = languageCode();
    const int n = int(visibles().size());
    contador_->setText(QStringLiteral("📍 ") + AppTexts::ubicacionesEncontradas(lang, n));
    // Hidden during a load so that an earlier count is not taken for the new result, and hidden at
    // zero.
    contador_->setVisible(!cargando() && n > 0);
    vacio()->setAction(!trabajadorId_.isEmpty() || desde_.isValid() ? AppTexts::limpiarFiltros(lang) : QString());
}

void MapaUbicacionesAdminScreen::retranslate()
{
    const QString lang = languageCode();
    barra()->setTitle(QStringLiteral("📍 ") + AppTexts::ubicaciones(lang) + QStringLiteral(" - ") + empresaNombre_);
    refrescar_->setToolTip(AppTexts::actualizarApp(lang));
    refrescar_->setAccessibleName(AppTexts::actualizarApp(lang));
    limpiar_->setToolTip(AppTexts::limpiarFiltros(lang));
    limpiar_->setAccessibleName(AppTexts::limpiarFiltros(lang));
    // The entries are rebuilt because their labels depend on the language. Their data strings stay
    // the same, so refrescarFiltros can select tipo_ again, which is why it has to come after the
    // last addItem.
    tipoSelector_->clear();
    tipoSelector_->addItem(QStringLiteral("📍 ") + AppTexts::todos(lang), QStringLiteral("todos"));
    tipoSelector_->addItem(QStringLiteral("🟢 ") + AppTexts::entradas(lang), QStringLiteral("INICIO"));
    tipoSelector_->addItem(QStringLiteral("🔴 ") + AppTexts::salidas(lang), QStringLiteral("FIN"));
    refrescarFiltros();
    MapaPosicionesScreen::retranslate();
    alMostrar();
}

KALVENTO_ROUTE(MapaUbicacionesAdminScreenArgs,
               [](const MapaUbicacionesAdminScreenArgs& args) { return new MapaUbicacionesAdminScreen(args); });
