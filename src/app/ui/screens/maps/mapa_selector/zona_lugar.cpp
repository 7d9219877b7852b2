/*
 * Stacks the rows that say where the zone is: headings, preset cities, the position button, the
 * name and the two coordinates. It neither reads nor checks what is typed; the fields are reached
 * through the accessors, and the only connections made here move the keyboard focus. Words and
 * colours come later, through `retranslate` and `setColors`.
 */
#include "screens/maps/mapa_selector/zona_lugar.h"

#include "screens/maps/mapa_selector/ciudades_predefinidas.h"
#include "screens/maps/mapa_selector/selector_style.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ZonaLugar::ZonaLugar(QWidget* parent) : QWidget(parent)
{
    // The page's own spacing: the rows stand as they would on the page.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    titulo_ = zonasel::etiqueta(17, 700);
    subtitulo_ = zonasel::etiqueta(13, 400);
    col->addWidget(titulo_);
    col->addWidget(subtitulo_);

    ciudadesTitulo_ = zonasel::etiqueta(15, 700);
    col->addWidget(ciudadesTitulo_);
    ciudades_ = new CiudadesPredefinidas;
    col->addWidget(ciudades_);

    ubicacion_ = new BrandButton(BrandButton::Style::gradient);
    // The same green at both ends gives the gradient style a flat fill.
    ubicacion_->setGradient({zonasel::kVerde, zonasel::kVerde});
    ubicacion_->setForeground(Qt::white);
    ubicacion_->setIconGlyph(AppIcon::locationArrow);
    col->addWidget(ubicacion_);

    nombre_ = new AppTextField;
    // Added with an empty icon to hold the place before the text; `setColors` draws the glyph,
    // since its colour depends on the theme.
    iconoNombre_ = nombre_->lineEdit()->addAction(QIcon(), QLineEdit::LeadingPosition);
    col->addWidget(nombre_);

    auto* coords = new QHBoxLayout;
    latitud_ = new AppTextField;
    longitud_ = new AppTextField;
    coords->addWidget(latitud_);
    coords->addWidget(longitud_);
    col->addLayout(coords);
    // The hint picks a numeric layout on virtual keyboards. It does not filter what a hardware
    // keyboard or a paste puts in, so the text still has to be parsed.
    for (AppTextField* f : {latitud_, longitud_})
        f->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Enter in the latitude goes on to the longitude, and Enter there drops the focus, which ends
    // the typing.
    connect(latitud_, &AppTextField::submitted, this, [this] { longitud_->lineEdit()->setFocus(); });
    connect(longitud_, &AppTextField::submitted, this, [this] { longitud_->lineEdit()->clearFocus(); });
}

void ZonaLugar::retranslate(const QString& lang)
{
    titulo_->setText(AppTexts::zonaTrabajoTitulo(lang));
    subtitulo_->setText(AppTexts::configurarDondeFichar(lang));
    nombre_->setLabel(AppTexts::nombreZona(lang));
    nombre_->setPlaceholder(AppTexts::ejemploNombreZona(lang));
    latitud_->setLabel(AppTexts::latitud(lang));
    longitud_->setLabel(AppTexts::longitud(lang));
    ciudadesTitulo_->setText(AppTexts::ciudadesPredefinidas(lang));
    ubicacion_->setText(AppTexts::usarMiUbicacion(lang));
}

void ZonaLugar::setColors(const QColor& texto, const QColor& apagado, const QColor& icono)
{
    zonasel::colorear(titulo_, texto);
    zonasel::colorear(ciudadesTitulo_, texto);
    zonasel::colorear(subtitulo_, apagado);
    // The city before the zone's name.
    iconoNombre_->setIcon(AppIcons::icon(AppIcon::city, 18, icono));
}
