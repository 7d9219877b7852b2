/*
 * Shows the three map modes as segments and keeps the hint, title and instruction in step with the
 * chosen one. A press on a segment is emitted as `modoElegido`; the texts change only when
 * `mostrar` is called with the mode. Segment indexes and modes are converted through
 * `kOrdenModos`, because the enum lists the modes in another order.
 */
#include "screens/maps/mapa_selector/zona_modos.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "screens/maps/mapa_selector/zone_hint_band.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/segmented_control.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

using zonasel::ModoMapa;

// The segments show the modes in this order.
const ModoMapa kOrdenModos[] = {ModoMapa::ajustarRadio, ModoMapa::moverMapa, ModoMapa::moverRadio};
// Matched to `kOrdenModos` by position, as are the labels in `retranslate`. A new mode has to go
// into all three at the same place, and the loops and the index check that count to 3 must follow.
const AppIcon kIconosModos[] = {AppIcon::cropFrame, AppIcon::arrowsCircle, AppIcon::moveArrows};

}  // namespace

QColor zonasel::colorDeModo(ModoMapa m)
{
    switch (m) {
    case ModoMapa::moverMapa:
        return kAzul;
    case ModoMapa::ajustarRadio:
        return kVerde;
    case ModoMapa::moverRadio:
        return kAmbar;
    }
    // Reached only by a value outside the enum, as each named mode returns above.
    return kAzul;
}

ZonaModos::ZonaModos(QWidget* parent) : QWidget(parent)
{
    // The page's own spacing: the rows stand as they would on the page.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    modos_ = new SegmentedControl;
    col->addWidget(modos_);
    connect(modos_, &SegmentedControl::currentChanged, this, [this](int i) {
        // Indexes outside the table are dropped before it is read. Index 0 gives `ajustarRadio`,
        // whose enum value is 1, so a plain cast would pick the wrong mode.
        if (i >= 0 && i < 3)
            emit modoElegido(kOrdenModos[i]);
    });
    modos_->setIcons({std::begin(kIconosModos), std::end(kIconosModos)});
    banda_ = new ZoneHintBand;
    col->addWidget(banda_);
    titulo_ = zonasel::etiqueta(17, 700);
    instruccion_ = zonasel::etiqueta(13, 400);
    col->addWidget(titulo_);
    col->addWidget(instruccion_);
}

void ZonaModos::mostrar(ModoMapa modo, const QString& lang, bool dark)
{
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
    // Moves the selection only if it differs, so that showing the mode already marked does not set
    // the control again.
    for (int i = 0; i < 3; ++i)
        if (kOrdenModos[i] == modo && modos_->currentIndex() != i)
            modos_->setCurrentIndex(i);
    instruccion_->setText(instr);
    modos_->setToolTip(texto);
    for (int i = 0; i < 3; ++i)
        if (kOrdenModos[i] == modo)
            banda_->mostrar(i, kIconosModos[i], titulo, texto, zonasel::colorDeModo(modo), dark);
}

void ZonaModos::retranslate(const QString& lang, ModoMapa actual)
{
    // These labels follow the order of `kOrdenModos`. The current mode is selected again
    // afterwards, so the choice does not depend on what the control does with it when its segments
    // are replaced.
    modos_->setSegments({AppTexts::ajustarRadio(lang), AppTexts::moverMapa(lang), AppTexts::moverRadio(lang)});
    for (int i = 0; i < 3; ++i)
        if (kOrdenModos[i] == actual)
            modos_->setCurrentIndex(i);
    titulo_->setText(AppTexts::seleccionaCentroZona(lang));
}

void ZonaModos::setColors(const QColor& texto, const QColor& apagado)
{
    zonasel::colorear(titulo_, texto);
    zonasel::colorear(instruccion_, apagado);
    banda_->setTextColor(texto);
}

void ZonaModos::ajustarAlto(int anchoVentana)
{
    // The width compared is the window's, not this widget's: from `kAnchoBanda` upwards the
    // buttons are 54 px high, below it 48.
    modos_->setFixedHeight(anchoVentana >= ZoneHintBand::kAnchoBanda ? 54 : 48);
}
