/*
 * Paints a dot in one of two styles, each driven by endless animations whose values are read only
 * when painting. The constructor creates the animations for its style alone, so the other style's
 * pointers stay null and methods shared by both must allow for that. Rings start by themselves on
 * the first show, staggered by timers; breathing starts and stops through setActive.
 */
#include "widgets/pulse_dot.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace {

QColor alpha(QColor c, qreal a)
{
    // Scales the colour's own alpha instead of replacing it, so a translucent colour stays
    // proportionally fainter.
    c.setAlphaF(static_cast<float>(c.alphaF() * a));
    return c;
}

}  // namespace

PulseDot::PulseDot(QColor color, Style style, QWidget* parent) : QWidget(parent), color_(color), style_(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (style_ == Style::rings) {
        setFixedSize(80, 80);
        for (auto*& ring : rings_) {
            ring = new QVariantAnimation(this);
            ring->setStartValue(0.0);
            ring->setEndValue(1.0);
            ring->setDuration(kRingMs);
            ring->setLoopCount(-1);  // from 0 again, never reversed
            connect(ring, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        }
    } else {
        setFixedSize(diameter_, diameter_);
        // Time through one breath; the scale is read from it when painting.
        breath_ = new QVariantAnimation(this);
        breath_->setStartValue(0.0);
        // The end value equals the duration, so the animation's value is the elapsed time in
        // milliseconds that breathScaleAt expects.
        breath_->setEndValue(qreal(2 * kBreathHalfMs));
        breath_->setDuration(2 * kBreathHalfMs);
        breath_->setLoopCount(-1);
        connect(breath_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
}

PulseDot::~PulseDot() = default;

qreal PulseDot::breathScaleAt(qint64 ms)
{
    static const QEasingCurve inOut(QEasingCurve::InOutSine);
    // The second remainder brings negative times into the cycle: -500 becomes 3500. At 1000 ms and
    // at 3000 ms half is 0.5, which eases to 0.5 and gives a scale of 0.9.
    const qint64 t = ((ms % (2 * kBreathHalfMs)) + 2 * kBreathHalfMs) % (2 * kBreathHalfMs);
    // Out to full size, then back, each way easing in and out.
    const qreal half = t < kBreathHalfMs ? qreal(t) / kBreathHalfMs : qreal(2 * kBreathHalfMs - t) / kBreathHalfMs;
    return 0.8 + 0.2 * inOut.valueForProgress(half);
}

void PulseDot::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void PulseDot::setActive(bool active)
{
    // The rings style has no breath_, so the call does nothing there. An unchanged state returns
    // too, which keeps a running breath from starting over.
    if (!breath_ || active == active_)
        return;
    active_ = active;
    if (active_)
        breath_->start();
    else
        breath_->stop();
    update();
}

void PulseDot::setDiameter(int px)
{
    diameter_ = px;
    // The rings style keeps its fixed 80 px box, as its dot does not use this diameter.
    if (style_ == Style::breathing)
        setFixedSize(px, px);
    update();
}

int PulseDot::runningRings() const
{
    int n = 0;
    // In the breathing style the ring pointers are null and the count is 0.
    for (auto* ring : rings_)
        n += ring && ring->state() == QAbstractAnimation::Running;
    return n;
}

QSize PulseDot::sizeHint() const
{
    return style_ == Style::rings ? QSize(80, 80) : QSize(diameter_, diameter_);
}

void PulseDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows must not start the rings again, or their spacing would be lost.
    if (style_ != Style::rings || started_)
        return;
    started_ = true;
    startRing(0);
    // The timers belong to the dot: a dot removed before they fire starts
    // nothing more.
    QTimer::singleShot(kRingGapMs, this, [this] { startRing(1); });
    QTimer::singleShot(2 * kRingGapMs, this, [this] { startRing(2); });
}

void PulseDot::startRing(int index)
{
    rings_[index]->start();
}

void PulseDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    if (style_ == Style::breathing) {
        // An inactive dot is drawn at full size, whatever value the stopped animation holds.
        const qreal scale = active_ ? breathScaleAt(qint64(breath_->currentValue().toReal())) : 1.0;
        const qreal d = diameter_ * (active_ && scale > 0 ? scale : 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(c, d / 2, d / 2);
        return;
    }
    // The latest-started ring lowest, the first on top, the dot above all.
    static const QEasingCurve easeOut(QEasingCurve::OutCubic);
    for (int i = 2; i >= 0; --i) {
        // Until its timer has fired, a ring has no place in the picture.
        if (rings_[i]->state() != QAbstractAnimation::Running)
            continue;
        // Halfway through, 0.5 eases to 0.875: the ring is about 69 px wide and fade is down to
        // 0.0625. Most of the growth therefore comes early.
        const qreal eased = easeOut.valueForProgress(rings_[i]->currentValue().toReal());
        const qreal d = 14 * (1 + 4.5 * eased);
        const qreal fade = 0.5 * (1 - eased);
        p.setPen(QPen(alpha(color_, 0.5 * fade), 1));
        p.setBrush(alpha(color_, 0.3 * fade));
        p.drawEllipse(c, d / 2, d / 2);
    }
    // A soft glow, then the dot.
    p.setPen(Qt::NoPen);
    // Discs of radius 10, 9 and 8 overlap, so the glow is densest next to the dot.
    for (int r = 10; r > 7; --r) {
        p.setBrush(alpha(color_, 0.6 * 0.25));
        p.drawEllipse(c, r, r);
    }
    p.setBrush(color_);
    p.drawEllipse(c, 7, 7);
}
