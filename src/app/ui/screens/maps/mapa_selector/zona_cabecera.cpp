/*
 * Lays out one row from left to right: logo, caption over company name, unsaved chip, worker
 * count. The company's name is fixed at construction, while the caption and the unsaved chip have
 * no text until `retranslate` is called.
 */
#include "screens/maps/mapa_selector/zona_cabecera.h"

#include "screens/maps/mapa_selector/empresa_logo_badge.h"
#include "screens/maps/mapa_selector/selector_style.h"
#include "texts/app_texts.h"
#include "widgets/state_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ZonaCabecera::ZonaCabecera(const QString& empresaId, const QString& empresaNombre, QWidget* parent)
    : QWidget(parent)
{
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    logo_ = new EmpresaLogoBadge(empresaId, empresaNombre);
    header->addWidget(logo_);
    auto* names = new QVBoxLayout;
    etiqueta_ = zonasel::etiqueta(12, 500);
    nombre_ = zonasel::etiqueta(17, 700);
    nombre_->setText(empresaNombre);
    names->addWidget(etiqueta_);
    names->addWidget(nombre_);
    // The names take the spare width, which pushes the chips to the right edge.
    header->addLayout(names, 1);
    estado_ = new StateChip(QString(), StateChip::Tone::warning);
    // Hidden until `setSinGuardar(true)`. Its text and its visibility are set apart, so a language
    // change does not make it appear.
    estado_->hide();
    header->addWidget(estado_);
    trabajadores_ = new StateChip(QStringLiteral("0"), StateChip::Tone::accent);
    header->addWidget(trabajadores_);
}

void ZonaCabecera::setSinGuardar(bool sinGuardar)
{
    estado_->setVisible(sinGuardar);
}

void ZonaCabecera::setTrabajadores(int trabajadores)
{
    trabajadores_->setText(QString::number(trabajadores));
}

void ZonaCabecera::retranslate(const QString& lang)
{
    etiqueta_->setText(AppTexts::empresa(lang));
    estado_->setText(AppTexts::cambiosSinGuardar(lang));
}

void ZonaCabecera::setColors(const QColor& texto, const QColor& apagado)
{
    zonasel::colorear(nombre_, texto);
    zonasel::colorear(etiqueta_, apagado);
}
