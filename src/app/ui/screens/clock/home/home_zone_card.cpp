/*
 * Shows where the worker stands against the work zone, as a badge, a caption, a bar and a live dot
 * that share one state colour. refresh() reduces the state to a few exclusive cases and sets every
 * widget from them, after restyle() has applied the palette. The spinner and the dot take turns in
 * the same grid cell. The refresh button only asks the state for a new position; the card itself
 * changes at the next refresh(). Title and button names come from retranslate().
 */
#include "screens/clock/home/home_zone_card.h"

#include "async/report_failures.h"
#include "session/home_screen_state.h"
#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/progress_spinner.h"
#include "widgets/proximity_bar.h"
#include "widgets/pulse_dot.h"
#include "widgets/screen_style.h"
#include "widgets/state_chip.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
// The state is held by reference and must outlive the card. The live dot is not created here:
// refresh() makes it when no search is under way, so dot() returns null until then.
HomeZoneCard::HomeZoneCard(HomeScreenState& state, const QColor& accent, QWidget* parent)
    : AppCard(parent), state_(state)
{
    setObjectName(QStringLiteral("zoneCard"));
    setRadius(18);
    auto* zh = new QHBoxLayout();
    zoneTitle_ = ScreenStyle::label(this, 13, true);
    zoneBadge_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    zoneBadge_->setObjectName(QStringLiteral("zoneBadge"));
    zh->addWidget(zoneTitle_, 1);
    zh->addWidget(zoneBadge_, 0, Qt::AlignVCenter);
    contentLayout()->addLayout(zh);
    auto* zl = new QHBoxLayout();
    zl->setSpacing(12);
    contentLayout()->addLayout(zl);
    zoneIndicator_ = new QWidget(this);
    // A fixed size, so the text beside it does not move when the spinner gives way to the dot.
    zoneIndicator_->setFixedSize(80, 80);
    auto* il = new QGridLayout(zoneIndicator_);
    il->setContentsMargins(0, 0, 0, 0);
    zoneSpinner_ = new ProgressSpinner(zoneIndicator_, accent, 44, 2);
    il->addWidget(zoneSpinner_, 0, 0, Qt::AlignCenter);
    zl->addWidget(zoneIndicator_);
    auto* zcol = new QVBoxLayout();
    zcol->setSpacing(7);
    zone_ = ScreenStyle::label(this, 13, false, "zoneCaption");
    zcol->addStretch(1);
    zcol->addWidget(zone_);
    proximity_ = new ProximityBar(this);
    proximity_->setObjectName(QStringLiteral("proximityBar"));
    zcol->addWidget(proximity_);
    zoneSource_ = ScreenStyle::label(this, 10, false, "zoneSource");
    // Hidden until refresh() has a source to name.
    zoneSource_->hide();
    zcol->addWidget(zoneSource_);
    zcol->addStretch(1);
    zl->addLayout(zcol, 1);
    refreshZone_ = new AppIconButton(AppIcon::refresh, QString(), this);
    refreshZone_->setObjectName(QStringLiteral("refreshZone"));
    connect(refreshZone_, &QAbstractButton::clicked, this, [this] {
        // The failures are cleared before the new attempt, so a request by hand does not start
        // with those of earlier ones.
        state_.reiniciarFallosUbicacion();
        async::reportingFailures(state_.actualizarUbicacion());
    });
    zl->addWidget(refreshZone_, 0, Qt::AlignVCenter);
}

void HomeZoneCard::retranslate(const QString& lang)
{
    refreshZone_->setAccessibleName(AppTexts::ubicacion(lang));
    refreshZone_->setToolTip(AppTexts::ubicacion(lang));
    zoneTitle_->setText(AppTexts::ubicacion(lang));
}

void HomeZoneCard::restyle(const AppSkinPalette& p, bool dark)
{
    // An outline, a soft shadow in light only.
    setFill(p.surface);
    setBorder(p.border);
    // An invalid colour means no shadow, which is what the dark theme gets.
    setShadow(dark ? QColor() : QColor(15, 23, 42, 40));
    zoneSpinner_->setStyleSheet(QString());
    // Only the track follows the palette here. The state colour is read back from the property
    // refresh() stores on the bar, so restyling does not lose it; before the first refresh it is
    // an invalid colour.
    proximity_->setColors(p.surfaceMuted, proximity_->property("stateColor").value<QColor>());
    refreshZone_->setBackground(p.accentContainer);
    refreshZone_->setColor(p.accentStrong);
}

void HomeZoneCard::refresh(const QString& lang, const AppSkinPalette& p, bool dark)
{
    using platform::PositionSource;
    restyle(p, dark);
    const HomeScreenState& s = state_;
    const auto fuente = s.fuenteUbicacion();
    // Searching only while a fix is awaited or before the source is known.
    // Then: no source at all, a source that gave nothing yet, a company
    // without a zone (judged against nothing: no distance, an empty bar, a
    // neutral state), or inside / outside the zone.
    const bool buscando = s.obteniendoUbicacion() || !fuente;
    // Each case excludes the ones before it, so at most one of them holds. Reading the source is
    // valid here because not searching implies that it is known.
    const bool sinFuente = !buscando && *fuente == PositionSource::none;
    const bool sinPosicion = !buscando && !sinFuente && !s.posicionActual();
    const bool sinZona = !buscando && !sinFuente && !sinPosicion && !s.enZona();
    const bool neutro = sinFuente || sinPosicion || sinZona;
    // A missing answer counts as outside, but it does not turn the finished result red: without a
    // zone sinZona already holds, and grey is chosen first.
    const bool dentro = s.enZona().value_or(false);
    const QColor estado = neutro ? ScreenStyle::kGrey : (dentro ? ScreenStyle::kGreen : ScreenStyle::kRed);
    zoneBadge_->setColor(estado);
    zoneBadge_->setText(buscando ? QStringLiteral("...")
                        : neutro ? QStringLiteral("—")
                                 : (dentro ? AppTexts::enZona(lang) : AppTexts::fueraDeZona(lang)));
    // Kept on the bar for restyle(), which runs at the start of the next refresh.
    proximity_->setProperty("stateColor", estado);
    proximity_->setColors(p.surfaceMuted, estado);
    proximity_->setIndeterminate(buscando);
    // The branches run from the least known to the most. While searching the fraction is left
    // alone, since the bar is indeterminate; the cases without a distance set it to 0.
    if (buscando) {
        zone_->setText(AppTexts::buscandoGPS(lang));
    } else if (sinFuente) {
        zone_->setText(AppTexts::sinFuenteUbicacion(lang));
        proximity_->setFraction(0);
    } else if (sinPosicion) {
        zone_->setText(AppTexts::sinPosicionReintentar(lang));
        proximity_->setFraction(0);
    } else if (sinZona || !s.distanciaKm()) {
        // The worker's own sentence: his company set no zone.
        zone_->setText(sinZona ? AppTexts::zonaNoDefinidaTrabajador(lang) : s.zonaTrabajo());
        proximity_->setFraction(0);
    } else {
        // The distance is certain to exist here, as the branch above took the case without one. At
        // 1.26 km from a zone called "Taller" the caption reads "Taller · 1.3" and the unit.
        zone_->setText(
            QStringLiteral("%1 · %2 %3")
                .arg(s.zonaTrabajo(), QString::number(*s.distanciaKm(), 'f', 1), AppTexts::kilometrosAbreviado(lang)));
        proximity_->setFraction(ProximityBar::fractionForDistance(*s.distanciaKm()));
    }
    zone_->setStyleSheet(QStringLiteral("color:#8E8E93;background:transparent;"));
    zoneTitle_->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                  .arg(ScreenStyle::css(dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E))));
    // Which source the positions come from, once it is known.
    QString nombreFuente;
    // An unknown source and the value none both leave the name empty, which hides the line below.
    if (fuente) {
        switch (*fuente) {
        case PositionSource::system:
            nombreFuente = AppTexts::fuenteUbicacionSistema(lang);
            break;
        case PositionSource::nmea:
            nombreFuente = AppTexts::fuenteUbicacionNmea(lang);
            break;
        case PositionSource::fixedDevice:
            nombreFuente = AppTexts::posicionFijaDispositivo(lang);
            break;
        case PositionSource::none:
            break;
        }
    }
    zoneSource_->setText(nombreFuente.isEmpty() ? QString() : AppTexts::fuenteUbicacion(lang, nombreFuente));
    zoneSource_->setVisible(!nombreFuente.isEmpty());
    zoneSource_->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                   .arg(ScreenStyle::css(ScreenStyle::withAlpha(p.textPrimary, 0.7))));
    // The live dot goes while searching; a new one starts its cycle afresh.
    zoneSpinner_->setVisible(buscando);
    // Deleted at once and set to null, so dot() does not hand out a dangling pointer during a
    // search.
    if (buscando && zoneDot_) {
        delete zoneDot_;
        zoneDot_ = nullptr;
    } else if (!buscando) {
        // Created only when missing. Later refreshes just recolour the same dot, so its rings are
        // not restarted each time the state changes.
        if (!zoneDot_) {
            zoneDot_ = new PulseDot(estado, PulseDot::Style::rings, zoneIndicator_);
            zoneDot_->setObjectName(QStringLiteral("zoneDot"));
            // The cast holds because the constructor gave the indicator a grid layout; replacing
            // that layout means changing this line too.
            static_cast<QGridLayout*>(zoneIndicator_->layout())->addWidget(zoneDot_, 0, 0, Qt::AlignCenter);
            zoneDot_->show();
        }
        zoneDot_->setColor(estado);
    }
}
