/*
 * Paints a track and, over it, either a fixed share or a moving segment. The setters store state
 * and ask for a repaint; in indeterminate mode an endless animation does the asking, and painting
 * reads its current value.
 */
#include "widgets/proximity_bar.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

ProximityBar::ProximityBar(QWidget* parent) : QWidget(parent), sweep_(new QVariantAnimation(this))
{
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1400);
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProximityBar::setColors(const QColor& track, const QColor& fill)
{
    track_ = track;
    fill_ = fill;
    update();
}

void ProximityBar::setFraction(qreal fraction)
{
    fraction_ = std::clamp<qreal>(fraction, 0, 1);
    update();
}

void ProximityBar::setIndeterminate(bool on)
{
    if (on == indeterminate_)
        return;
    indeterminate_ = on;
    if (on)
        sweep_->start();
    else
        sweep_->stop();
    update();
}

qreal ProximityBar::fractionForDistance(double km)
{
    // NaN is the one value not equal to itself; it has to leave here because clamp would pass it
    // through.
    if (!(km == km))  // NaN: nothing known
        return 0;
    // Linear over 2 km: 0.5 km gives 0.75, and 3 km gives -0.5, held at 0.
    return std::clamp(1.0 - km / 2.0, 0.0, 1.0);
}

void ProximityBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = rect();
    const qreal radius = std::min<qreal>(6, r.height() / 2);
    p.setBrush(track_);
    p.drawRoundedRect(r, radius, radius);
    QRectF part;
    if (indeterminate_) {
        const qreal w = r.width() * 0.3;
        // On a bar 100 wide the segment is 30 and its left edge runs from -30 to 100, so it enters
        // and leaves fully; the part outside the track is cut.
        const qreal x = -w + (r.width() + w) * sweep_->currentValue().toReal();
        part = QRectF(x, 0, w, r.height()).intersected(r);
    } else {
        part = QRectF(0, 0, r.width() * fraction_, r.height());
    }
    if (part.width() <= 0)
        return;
    // Mirrors the part: 20 to 50 on a bar 100 wide becomes 50 to 80.
    if (layoutDirection() == Qt::RightToLeft)
        part.moveRight(r.right() - part.left());
    p.setBrush(fill_);
    p.drawRoundedRect(part, radius, radius);
}
