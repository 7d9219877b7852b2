/*
 * Shows the hint of the chosen mode in a card and keeps that card placed inside the band. mostrar
 * fills in the texts, glyph and tint and passes on a change of slot; place then does the geometry,
 * and is also run by a resize or a change of layout direction. The window's width, not the band's,
 * picks between the sliding card and the full-width one.
 */
#include "screens/maps/mapa_selector/zone_hint_band.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"
#include "widgets/eliding_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

ZoneHintBand::ZoneHintBand(QWidget* parent) : QWidget(parent)
{
    card_ = new AppCard;
    card_->setObjectName(QStringLiteral("hintCard"));
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    icono_ = new AppIconView(AppIcon::cropFrame, 18, zonasel::kVerde);
    icono_->setFixedSize(18, 18);
    head->addWidget(icono_, 0, Qt::AlignVCenter);
    titulo_ = new ElidingLabel(1);
    QFont tf = titulo_->font();
    tf.setPixelSize(14);
    tf.setWeight(QFont::Bold);
    titulo_->setFont(tf);
    head->addWidget(titulo_, 1);
    texto_ = zonasel::etiqueta(13, 400);
    card_->contentLayout()->setSpacing(6);
    card_->contentLayout()->addLayout(head);
    card_->contentLayout()->addWidget(texto_);

    setObjectName(QStringLiteral("hintBand"));
    card_->setParent(this);
    slide_ = new QPropertyAnimation(card_, "pos", this);
    slide_->setDuration(260);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
}

void ZoneHintBand::mostrar(int slot, AppIcon icon, const QString& titulo, const QString& texto, const QColor& color,
                           bool dark)
{
    titulo_->setFullText(titulo);
    texto_->setText(texto);
    QColor fill = color;
    fill.setAlphaF(dark ? 0.22 : 0.12);
    card_->setFill(fill);
    icono_->setIcon(icon);
    // Only a new slot moves the card; a repeated call for the same slot refreshes texts and
    // colours and leaves a running slide alone.
    if (slot != slot_) {
        slot_ = slot;
        place(true);
    }
    icono_->setColor(AppTheme::readableText(color, AppTheme::current().pageBackground));
}

void ZoneHintBand::setTextColor(const QColor& color)
{
    zonasel::colorear(titulo_, color);
    zonasel::colorear(texto_, color);
}

bool ZoneHintBand::wide() const
{
    return window() && window()->width() >= kAnchoBanda;
}

void ZoneHintBand::place(bool animate)
{
    const int w = width();
    if (!wide()) {
        slide_->stop();
        const int h = card_->hasHeightForWidth() ? card_->heightForWidth(w) : card_->sizeHint().height();
        card_->setGeometry(0, 0, w, h);
        // Changing the height sends another resize and so runs place again; the comparison ends
        // that round once the height fits.
        if (height() != h)
            setFixedHeight(h);
        return;
    }
    if (height() != kAltoBanda)
        setFixedHeight(kAltoBanda);
    // With a band of 1000 the card is (1000 - 24) / 3 = 325 wide and stands at x 0, 337 or 675 for
    // the three places.
    const int cardWidth = std::clamp((w - 24) / 3, 220, 420);
    // Under the chosen mode, as the buttons stand in this direction.
    const int visual = layoutDirection() == Qt::RightToLeft ? 2 - slot_ : slot_;
    const int x = visual == 0 ? 0 : (visual == 1 ? (w - cardWidth) / 2 : w - cardWidth);
    card_->resize(cardWidth, kAltoBanda);
    const QPoint target(std::max(0, x), 0);
    slide_->stop();
    // A slide starts from where the card is now, so one interrupted halfway goes on without a
    // jump. A hidden band is placed at once.
    if (animate && isVisible() && card_->pos() != target) {
        slide_->setStartValue(card_->pos());
        slide_->setEndValue(target);
        slide_->start();
    } else {
        card_->move(target);
    }
}

void ZoneHintBand::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(false);
}

void ZoneHintBand::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        place(false);
}
