/*
 * Paints a tint behind a row's contents, driven by events it filters from the row. Pointer and
 * held state combine in lit(), and only a change of that combined value starts a fade. The
 * animation moves level_, which paintEvent() multiplies into the colour's alpha.
 */
#include "widgets/hover_highlight.h"

#include "widgets/cross_fade.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

HoverHighlight::HoverHighlight(QWidget* row, const QColor& color, qreal radius)
    : QWidget(row), row_(row), color_(color), radius_(radius), fade_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("hoverHighlight"));
    // The layer covers the whole row, so it must let mouse events through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(row->rect());
    // Puts the layer beneath the children that exist now; ones added later stack above it anyway.
    lower();
    row->setAttribute(Qt::WA_Hover);
    row->installEventFilter(this);
    fade_->setDuration(kFadeMs);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        level_ = v.toReal();
        update();
    });
}

void HoverHighlight::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void HoverHighlight::setHeld(bool held)
{
    const bool was = lit();
    held_ = held;
    // Holding a row that is already hovered leaves lit() true, so no fade restarts.
    if (lit() != was)
        fadeTo(lit());
}

bool HoverHighlight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == row_) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(row_->rect());
            break;
        case QEvent::Enter:
        case QEvent::Leave: {
            const bool was = lit();
            hovered_ = event->type() == QEvent::Enter;
            if (lit() != was)
                fadeTo(lit());
            break;
        }
        default:
            break;
        }
    }
    // The row's events are observed, not consumed, so its own handling still runs.
    return QWidget::eventFilter(watched, event);
}

void HoverHighlight::fadeTo(bool on)
{
    fade_->stop();
    const qreal target = on ? 1.0 : 0.0;
    // With fades off (tests looking at pixels) or while hidden, the layer
    // takes its new look at once.
    if (!CrossFade::enabled() || !isVisible()) {
        level_ = target;
        update();
        return;
    }
    // Starts from the present level, so a pointer leaving at 0.4 fades from 0.4 to 0 without a
    // jump.
    fade_->setStartValue(level_);
    fade_->setEndValue(target);
    fade_->start();
}

void HoverHighlight::paintEvent(QPaintEvent*)
{
    if (level_ <= 0 || !color_.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor c = color_;
    // A colour of alpha 0.2 at level 0.5 is drawn at 0.1.
    c.setAlphaF(float(color_.alphaF() * level_));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}
