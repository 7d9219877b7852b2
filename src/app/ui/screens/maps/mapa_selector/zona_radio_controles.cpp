/*
 * Offers the radius in three forms: a line of text, a slider in half kilometres and a field for
 * typing. Typing emits `radioEscrito` for each usable value, while Enter or the check button emits
 * `radioConfirmado`. Nothing is stored here: the owner passes the radius back through `mostrar`,
 * which updates the line and the slider but leaves the typed text alone.
 */
#include "screens/maps/mapa_selector/zona_radio_controles.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "services/zona_trabajo_service.h"
#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ZonaRadioControles::ZonaRadioControles(const QString& lang, QWidget* parent) : QWidget(parent)
{
    // The same spacing as the page around it: the controls stand as if they
    // were the page's own rows.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    linea_ = zonasel::etiqueta(15, 700);
    col->addWidget(linea_);
    slider_ = new QSlider(Qt::Horizontal);
    // Whole steps of a QSlider stand for 0.5 km each, so 1 to 40 covers 0.5 to 20 km.
    slider_->setRange(1, 40);  // half kilometres
    slider_->setAccessibleName(AppTexts::radio(lang));
    col->addWidget(slider_);
    auto* row = new QHBoxLayout;
    campo_ = new AppTextField;
    icono_ = campo_->lineEdit()->addAction(QIcon(), QLineEdit::LeadingPosition);
    campo_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(campo_, 1);
    check_ = new AppIconButton(AppIcon::check, QString());
    check_->setColor(zonasel::kBrand);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    col->addLayout(row);
    ayuda_ = zonasel::etiqueta(12, 400);
    col->addWidget(ayuda_);
    // Half-typed text that is empty, no number or not above zero is passed over in silence, so no
    // error interrupts the typing.
    connect(campo_, &AppTextField::textChanged, this, [this] {
        if (const auto v = radioTecleado())
            emit radioEscrito(*v);
    });
    // Unlike typing, a confirmation is emitted even without a usable value; the empty optional
    // lets the listener answer it.
    connect(campo_, &AppTextField::submitted, this, [this] { emit radioConfirmado(radioTecleado()); });
    connect(check_, &QAbstractButton::clicked, this, [this] { emit radioConfirmado(radioTecleado()); });
}

std::optional<double> ZonaRadioControles::radioTecleado() const
{
    const auto v = ZonaTrabajoService::parseNumero(campo_->text());
    // Only the sign is checked. A typed 50 comes through as 50, so the upper limit is left to
    // whoever receives it.
    if (!v || *v <= 0)
        return std::nullopt;
    return v;
}

void ZonaRadioControles::mostrar(double radioKm, const QString& lang)
{
    linea_->setText(AppTexts::radioPermitido(lang) + QLatin1Char(' ') + QString::number(radioKm, 'f', 1)
                    + QLatin1Char(' ') + AppTexts::kilometrosAbreviado(lang));
    // Rounds to the nearest half kilometre: 3.3 km gives 6.6, so step 7, and the slider stands at
    // 3.5 while the line above still reads 3.3. The clamp holds a radius outside the scale at its
    // nearer end.
    slider_->setValue(std::clamp(int(std::lround(radioKm * 2)), 1, 40));
}

void ZonaRadioControles::retranslate(const QString& lang)
{
    campo_->setLabel(AppTexts::allowedRadiusKm(lang));
    ayuda_->setText(AppTexts::distanciaMaximaCentro(lang));
    check_->setToolTip(AppTexts::guardar(lang));
    check_->setAccessibleName(AppTexts::guardar(lang));
}

void ZonaRadioControles::setColors(const QColor& texto, const QColor& apagado, const QColor& icono)
{
    zonasel::colorear(linea_, texto);
    zonasel::colorear(ayuda_, apagado);
    // The radar before the radius.
    icono_->setIcon(AppIcons::icon(AppIcon::radar, 18, icono));
}
