/*
 * Lets the user type, save or remove a fixed latitude and longitude for one company on this
 * device, and shows which pair is stored. cargar() checks ownership, then fills the fields from
 * DevicePositionService; guardar() and quitar() change the stored value through the same service.
 * The state on show comes from refrescar(), which reads the service afresh instead of keeping a
 * copy in the card. guardar() and quitar() share the ocupado_ flag, so neither starts while the
 * other is waiting. The constructor sets no texts or colours: retranslate() and applyTheme()
 * supply them.
 */
#include "screens/company/device_position_card.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/location/device_position_service.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/layout/responsive_form_grid.h"
#include "widgets/state_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Six decimals, about 0.1 m of latitude. QString::number() writes a point whatever the locale, so
// leerCoordenada() can read the text back: 40.4168 becomes "40.416800".
QString coordenadaTexto(double value)
{
    return QString::number(value, 'f', 6);
}

}  // namespace

DevicePositionCard::DevicePositionCard(CompanyId empresa, QWidget* parent)
    : AppCard(parent), empresa_(std::move(empresa)), empresaId_(empresa_.value())
{
    setObjectName(QStringLiteral("posicionDispositivoCard"));
    setRadius(16);
    setPadding(18);
    contentLayout()->setSpacing(12);
    auto* head = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    titulo_ = new QLabel(this);
    titulo_->setWordWrap(true);
    descripcion_ = new QLabel(this);
    descripcion_->setWordWrap(true);
    texts->addWidget(titulo_);
    texts->addWidget(descripcion_);
    head->addLayout(texts, 1);
    chip_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    head->addWidget(chip_, 0, Qt::AlignTop);
    contentLayout()->addLayout(head);
    detalle_ = new QLabel(this);
    detalle_->setObjectName(QStringLiteral("posicionDispositivoDetalle"));
    detalle_->setWordWrap(true);
    // Plain text keeps QLabel from guessing a format and reading the content as markup.
    detalle_->setTextFormat(Qt::PlainText);
    contentLayout()->addWidget(detalle_);
    latitud_ = new AppTextField();
    latitud_->setObjectName(QStringLiteral("posicionLatitud"));
    longitud_ = new AppTextField();
    longitud_->setObjectName(QStringLiteral("posicionLongitud"));
    // Pressing Enter in either field saves the pair, just as the save button does.
    for (AppTextField* f : {latitud_, longitud_}) {
        f->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(f, &AppTextField::submitted, this, [this] { async::reportingFailures(guardar()); });
    }
    contentLayout()->addWidget(new ResponsiveFormGrid({latitud_, longitud_}, 200, this));
    auto* buttons = new QHBoxLayout();
    centro_ = new QPushButton(this);
    centro_->setObjectName(QStringLiteral("posicionCentroZona"));
    quitar_ = new QPushButton(this);
    quitar_->setObjectName(QStringLiteral("posicionQuitar"));
    for (QPushButton* b : {centro_, quitar_}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    guardar_ = new BrandButton(BrandButton::Style::gradient, this);
    guardar_->setObjectName(QStringLiteral("posicionGuardar"));
    guardar_->setFixedButtonHeight(44);
    guardar_->setIconGlyph(AppIcon::pin);
    buttons->addWidget(centro_);
    buttons->addWidget(quitar_);
    buttons->addStretch(1);
    contentLayout()->addLayout(buttons);
    contentLayout()->addWidget(guardar_);
    // Only fills the two fields; nothing is stored until guardar() runs. Both halves of the centre
    // are needed, the same condition refrescar() uses to show the button.
    connect(centro_, &QPushButton::clicked, this, [this] {
        if (zonaLat_ && zonaLon_) {
            latitud_->setText(coordenadaTexto(*zonaLat_));
            longitud_->setText(coordenadaTexto(*zonaLon_));
        }
    });
    connect(guardar_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(guardar()); });
    connect(quitar_, &QPushButton::clicked, this, [this] { async::reportingFailures(quitar()); });
    // Nothing shows until the owner check says so.
    hide();
}

std::optional<double> DevicePositionCard::leerCoordenada(const QString& text)
{
    QString t = text.trimmed();
    if (!t.contains(QLatin1Char('.')) && t.count(QLatin1Char(',')) == 1)
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The card may be destroyed while the ownership check is pending, so a QPointer is tested before
// any member is used again. With nothing stored, the fields keep whatever they held.
QCoro::Task<> DevicePositionCard::cargar()
{
    QPointer<DevicePositionCard> self(this);
    // A copy in the coroutine frame, so the id outlives the card during the wait.
    const CompanyId empresa = empresa_;
    const bool owner = co_await AccessPolicy::isOwner(empresa);
    if (!self)
        co_return;
    setVisible(owner);
    if (const auto fija = DevicePositionService::leer(empresaId_)) {
        latitud_->setText(coordenadaTexto(fija->latitud));
        longitud_->setText(coordenadaTexto(fija->longitud));
    }
    refrescar();
}

// Either value may be empty; refrescar() then hides the button that offers the centre.
void DevicePositionCard::setZonaCentro(std::optional<double> latitud, std::optional<double> longitud)
{
    zonaLat_ = latitud;
    zonaLon_ = longitud;
    refrescar();
}

// Reads and checks both fields, stores the pair and reports the outcome through mensaje(). A call
// made while another save or removal is under way returns without doing anything.
QCoro::Task<> DevicePositionCard::guardar()
{
    if (ocupado_)
        co_return;
    const auto lat = leerCoordenada(latitud_->text());
    const auto lon = leerCoordenada(longitud_->text());
    // Both fields are judged before returning, so two bad values are marked at once, and a
    // corrected one has its error cleared. The limits are inclusive: 90 passes as a latitude and
    // 90.5 does not, while a longitude may reach 180. An unreadable text gives an empty optional
    // and counts as an error too, so the dereferences below only see real values.
    latitud_->setError(lat && std::abs(*lat) <= 90 ? LocalizedText() : LocalizedText(&AppTexts::coordenadaNoValida));
    longitud_->setError(lon && std::abs(*lon) <= 180 ? LocalizedText() : LocalizedText(&AppTexts::coordenadaNoValida));
    if (latitud_->hasError() || longitud_->hasError())
        co_return;
    QPointer<DevicePositionCard> self(this);
    // Set before the first suspension, so a second click or Enter during the wait finds it already
    // true.
    ocupado_ = true;
    guardar_->setBusy(true);
    const QString empresaId = empresaId_;
    QString error;
    try {
        co_await DevicePositionService::fijar(empresaId, *lat, *lon);
    } catch (const AppException& e) {
        error = e.text(lang_);
    }
    if (!self)
        co_return;
    // Released on success and on a caught failure alike, so the person can try again.
    ocupado_ = false;
    guardar_->setBusy(false);
    refrescar();
    if (error.isEmpty())
        emit mensaje(AppTexts::posicionDispositivoGuardada(lang_), false);
    else
        emit mensaje(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang_), error), true);
}

// Removes the stored position under the same busy flag as guardar(), and reports through mensaje()
// in the same way.
QCoro::Task<> DevicePositionCard::quitar()
{
    if (ocupado_)
        co_return;
    QPointer<DevicePositionCard> self(this);
    ocupado_ = true;
    const QString empresaId = empresaId_;
    QString error;
    try {
        co_await DevicePositionService::quitar(empresaId);
    } catch (const AppException& e) {
        error = e.text(lang_);
    }
    if (!self)
        co_return;
    ocupado_ = false;
    // The fields are emptied only once the removal went through; after a failure they still show
    // the typed values.
    if (error.isEmpty()) {
        latitud_->setText({});
        longitud_->setText({});
    }
    refrescar();
    if (error.isEmpty())
        emit mensaje(AppTexts::posicionDispositivoQuitada(lang_), false);
    else
        emit mensaje(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang_), error), true);
}

void DevicePositionCard::retranslate(const QString& lang)
{
    // Stored first, because refrescar() below and the later outcome messages take their language
    // from it.
    lang_ = lang;
    titulo_->setText(AppTexts::posicionDispositivoTitulo(lang));
    descripcion_->setText(AppTexts::posicionDispositivoDescripcion(lang));
    latitud_->setLabel(AppTexts::latitud(lang));
    longitud_->setLabel(AppTexts::longitud(lang));
    centro_->setText(AppTexts::usarCentroZona(lang));
    quitar_->setText(AppTexts::quitar(lang));
    guardar_->setText(AppTexts::guardar(lang));
    refrescar();
}

// Brings the chip, the detail line and the two flat buttons in line with the stored position and
// the zone centre. It leaves the input fields alone, so text being typed survives a call. Run it
// after any change to the stored pair, the centre or the language.
void DevicePositionCard::refrescar()
{
    const auto fija = DevicePositionService::leer(empresaId_);
    chip_->setText(fija ? AppTexts::posicionFijada(lang_) : AppTexts::sinConfigurar(lang_));
    chip_->setTone(fija ? StateChip::Tone::success : StateChip::Tone::neutral);
    // Five decimals are for reading only; the fields carry six, so 40.416775 may look shorter here
    // than in its field.
    if (fija) {
        // The pair keeps its order and signs in a right-to-left line.
        const QString pair = QStringLiteral("%1, %2").arg(fija->latitud, 0, 'f', 5).arg(fija->longitud, 0, 'f', 5);
        detalle_->setText(QStringLiteral("📍 ") + QChar(0x2066) + pair + QChar(0x2069));
    } else {
        detalle_->setText(AppTexts::posicionDispositivoNinguna(lang_));
    }
    // Removal is offered only when there is something to remove.
    quitar_->setVisible(fija.has_value());
    centro_->setVisible(zonaLat_ && zonaLon_);
}

void DevicePositionCard::applyTheme(const AppSkinPalette& palette)
{
    // The description uses the primary text colour at 62% opacity. HexArgb keeps that alpha in the
    // style sheet; the default name() format would drop it.
    QColor muted = palette.textPrimary;
    muted.setAlphaF(0.62f);
    // Each chained arg() fills the lowest marker left, so the calls must follow the order colour,
    // size, weight.
    const QString label = QStringLiteral("QLabel{color:%1;font-size:%2px;font-weight:%3;background:transparent;}");
    titulo_->setStyleSheet(label.arg(palette.textPrimary.name(QColor::HexArgb)).arg(15).arg(700));
    descripcion_->setStyleSheet(label.arg(muted.name(QColor::HexArgb)).arg(13).arg(400));
    detalle_->setStyleSheet(label.arg(palette.textPrimary.name(QColor::HexArgb)).arg(13).arg(400));
    const QString flat = QStringLiteral("QPushButton{color:%1;font-weight:600;padding:6px 10px;border:1px solid %2;"
                                        "border-radius:10px;background:transparent;}");
    centro_->setStyleSheet(flat.arg(palette.accentStrong.name(QColor::HexArgb), palette.border.name(QColor::HexArgb)));
    quitar_->setStyleSheet(flat.arg(QStringLiteral("#DC2626"), palette.border.name(QColor::HexArgb)));
    guardar_->setGradient({palette.gradientStart, palette.gradientEnd});
    guardar_->setForeground(palette.onAccent);
    setFill(palette.surface);
    setBorder(palette.border);
}
