/*
 * Animates a card's entrance and hover purely in painting, through a graphics effect. CardMotion
 * owns two animations, and each tick calls refresh(), which works out scale, lift and veil opacity
 * from their current state and copies them into CardMotionEffect, which draws the card with them.
 * Enter and Leave events caught on the card start the hover animation, while playEntrance() starts
 * the other; the two run independently and their scales multiply.
 */
#include "widgets/card_motion.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

// Draws the card through a transform about its centre; the identity draws
// it as it is.
class CardMotionEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    qreal scale = 1;
    qreal lift = 0;
    qreal veilOpacity = 0;
    QColor veil;
    qreal radius = 24;

    // Growth is about the centre, so half of it falls on each side, plus a pixel of slack. A 400
    // by 200 rect at scale 1.012 gets 0.012 × 400 / 2 + 1 = 3.4 on each side and 9.4 at the top,
    // where the lift needs room.
    QRectF boundingRectFor(const QRectF& rect) const override
    {
        // Room for the lift and the slight growth above the card's own rect.
        const qreal grow = std::max<qreal>(0, scale - 1) * std::max(rect.width(), rect.height()) / 2 + 1;
        return rect.adjusted(-grow, -grow - CardMotion::kHoverLift, grow, grow);
    }

protected:
    void draw(QPainter* painter) override
    {
        // At rest the source is painted directly, with no detour through a resampled pixmap.
        if (qFuzzyCompare(scale, 1) && lift == 0 && veilOpacity == 0) {
            drawSource(painter);
            return;
        }
        // The entrance starts at scale 0, where there is nothing to see and the transform would
        // collapse.
        if (scale <= 0.001)
            return;
        QPoint offset;
        // The pixmap is padded to the effect's bounding rect, so its corner is not the card's: it
        // must be drawn at the returned offset, while the centre comes from the unpadded source
        // bounds.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF centre = bounds.center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::Antialiasing);
        // Applied to a point from the last call to the first: the centre goes to the origin, the
        // scaling happens there, then it goes back, raised by the lift.
        painter->translate(centre.x(), centre.y() - lift);
        painter->scale(scale, scale);
        painter->translate(-centre.x(), -centre.y());
        painter->drawPixmap(offset, pixmap);
        // Painted while the transform still holds, so the veil grows and rises with the card.
        if (veilOpacity > 0 && veil.isValid()) {
            QColor c = veil;
            c.setAlphaF(veilOpacity);
            QPainterPath shape;
            shape.addRoundedRect(bounds, radius, radius);
            painter->fillPath(shape, c);
        }
        painter->restore();
    }
};

CardMotion* CardMotion::of(QWidget* card)
{
    if (auto* existing = card->findChild<CardMotion*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new CardMotion(card);
}

CardMotion::CardMotion(QWidget* card) : QObject(card), card_(card)
{
    effect_ = new CardMotionEffect(card);
    // The card takes ownership of the effect here; effect_ is only a borrowed pointer.
    card->setGraphicsEffect(effect_);
    hover_ = new QVariantAnimation(this);
    hover_->setDuration(kHoverMs);
    hover_->setStartValue(0.0);
    hover_->setEndValue(1.0);
    // Linear progress: the lift eases out from it, the scale follows it as is.
    hover_->setEasingCurve(QEasingCurve::Linear);
    connect(hover_, &QVariantAnimation::valueChanged, this, [this] { refresh(); });
    entrance_ = new QVariantAnimation(this);
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.0);
    QEasingCurve backOut(QEasingCurve::BezierSpline);
    // The second control point's 1.275 carries the curve past 1, so the card slightly overshoots
    // its full size before settling.
    backOut.addCubicBezierSegment(QPointF(0.175, 0.885), QPointF(0.32, 1.275), QPointF(1, 1));
    entrance_->setEasingCurve(backOut);
    connect(entrance_, &QVariantAnimation::valueChanged, this, [this] { refresh(); });
    card->setAttribute(Qt::WA_Hover);
    card->installEventFilter(this);
}

void CardMotion::setHoverLift(bool enabled, const QColor& veil, qreal radius)
{
    hoverEnabled_ = enabled;
    veil_ = veil;
    radius_ = radius;
    effect_->veil = veil;
    effect_->radius = radius;
    // Switching off runs the hover back to rest. Switching on under a resting pointer has to start
    // it by hand, as no new Enter event will come.
    if (!enabled)
        setHovered(false);
    else if (card_->underMouse())
        setHovered(true);
    refresh();
}

void CardMotion::playEntrance(int position)
{
    // Stopping first makes a repeated call play again from zero. Position 3, for example, runs for
    // 400 + 3 × 100 = 700 ms.
    entrance_->stop();
    entrance_->setDuration(entranceDuration(position));
    entrance_->start();
    refresh();
}

bool CardMotion::entranceRunning() const
{
    return entrance_->state() == QAbstractAnimation::Running;
}

qreal CardMotion::scale() const
{
    // Outside a running entrance the factor is 1, so a card that never plays one is drawn at full
    // size.
    const qreal entrance = entranceRunning() ? entrance_->currentValue().toReal() : 1.0;
    // While the animation runs its value counts; otherwise hovered_ gives the settled end. Halfway
    // through the hover the factor is 1 + 0.012 × 0.5 = 1.006. lift() and veilOpacity() derive t
    // the same way.
    const qreal t = hover_->state() == QAbstractAnimation::Running ? hover_->currentValue().toReal() : (hovered_ ? 1.0 : 0.0);
    return entrance * (1 + (kHoverScale - 1) * t);
}

qreal CardMotion::lift() const
{
    const qreal t = hover_->state() == QAbstractAnimation::Running ? hover_->currentValue().toReal() : (hovered_ ? 1.0 : 0.0);
    // Built once and shared by all cards, since the curve never changes.
    static const QEasingCurve easeOut = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return kHoverLift * easeOut.valueForProgress(t);
}

qreal CardMotion::veilOpacity() const
{
    if (!veil_.isValid())
        return 0;
    const qreal t = hover_->state() == QAbstractAnimation::Running ? hover_->currentValue().toReal() : (hovered_ ? 1.0 : 0.0);
    return kVeilOpacity * t;
}

void CardMotion::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    // From wherever the last change had got to, so a quick leave reverses.
    const qreal from = hover_->state() == QAbstractAnimation::Running ? hover_->currentValue().toReal() : (hovered ? 0.0 : 1.0);
    hover_->stop();
    hover_->setStartValue(from);
    hover_->setEndValue(hovered ? 1.0 : 0.0);
    // The time shrinks with the distance left, which keeps the speed constant: leaving at 0.5
    // takes 180 × 0.5 = 90 ms. The minimum of 1 avoids a zero duration.
    hover_->setDuration(std::max(1, int(kHoverMs * std::abs((hovered ? 1.0 : 0.0) - from))));
    hover_->start();
    refresh();
}

void CardMotion::refresh()
{
    effect_->scale = scale();
    effect_->lift = lift();
    effect_->veilOpacity = veilOpacity();
    effect_->update();
}

bool CardMotion::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == card_ && hoverEnabled_) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave)
            setHovered(false);
    }
    return QObject::eventFilter(watched, event);
}
