/*
 * Draws a three-quarter arc that a timer turns while the widget is shown; hiding stops the timer,
 * so an unseen spinner costs no repaints.
 */
#include "widgets/progress_spinner.h"

#include <QPainter>
#include <QTimer>

ProgressSpinner::ProgressSpinner(QWidget* parent, QColor color, int size, qreal stroke)
    : QWidget(parent), color_(color), size_(size), stroke_(stroke), timer_(new QTimer(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms: 45 ticks, about 720 ms a turn.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, stroke_);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Inset by the stroke so the round caps are not cut off.
    const QRectF r = QRectF(rect()).adjusted(stroke_, stroke_, -stroke_, -stroke_);
    // Angles are in sixteenths of a degree and run anticlockwise, so the minus sign turns the arc
    // clockwise.
    p.drawArc(r, -angle_ * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent* event)
{
    timer_->start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}
