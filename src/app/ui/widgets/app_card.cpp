#include "widgets/app_card.h"

#include "theme/app_theme.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

AppCard::AppCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppCard"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    AppTheme::follow(this, [this] { update(); });
}

namespace {
// Room round the body for the shadow: a little at the top, more below.
const QMargins kShadowRoom(6, 3, 6, 9);
}  // namespace

void AppCard::setPadding(int padding)
{
    padding_ = QMargins(padding, padding, padding, padding);
    applyMargins();
}

void AppCard::applyMargins()
{
    layout_->setContentsMargins(shadow_.isValid() ? padding_ + kShadowRoom : padding_);
}

void AppCard::setShadow(const QColor& color)
{
    if (color == shadow_)
        return;
    shadow_ = color;
    applyMargins();
    update();
}

QRectF AppCard::bodyRect() const
{
    return shadow_.isValid() ? QRectF(rect().marginsRemoved(kShadowRoom)) : QRectF(rect());
}

void AppCard::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

void AppCard::setGradient(const QList<QColor>& stops)
{
    gradient_ = stops;
    update();
}

void AppCard::setBorder(const QColor& border, qreal width)
{
    border_ = border;
    borderWidth_ = width;
    update();
}

void AppCard::setRadius(qreal radius)
{
    radius_ = radius;
    update();
}

void AppCard::setGradient(const QColor& start, const QColor& end)
{
    setGradient(start.isValid() && end.isValid() ? QList<QColor>{start, end} : QList<QColor>{});
}

QColor AppCard::fill() const
{
    return fill_.isValid() ? fill_ : AppTheme::current().card;
}

bool AppCard::opaqueBody() const
{
    if (gradient_.size() >= 2)
        return std::all_of(gradient_.cbegin(), gradient_.cend(), [](const QColor& c) { return c.alpha() == 255; });
    return fill().alpha() == 255;
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = border_.isValid() ? borderWidth_ / 2 : 0;
    const QRectF body = bodyRect();
    if (shadow_.isValid()) {
        // Layers that fade outwards, a little lower than the body.
        p.setPen(Qt::NoPen);
        constexpr int kLayers = 6;
        // Under an opaque body the layers are never seen: leaving out a
        // whole-pixel rectangle well inside it spares filling the card's
        // area six times over, with the same pixels.
        const int hiddenMargin = int(std::ceil(radius_ + borderWidth_)) + 1;
        const QRect hidden = body.toRect().adjusted(hiddenMargin, hiddenMargin, -hiddenMargin, -hiddenMargin);
        const bool skipHidden = opaqueBody() && hidden.isValid();
        for (int i = kLayers; i >= 1; --i) {
            QColor c = shadow_;
            c.setAlphaF(float(shadow_.alphaF() * 0.35 / kLayers * (kLayers + 1 - i) / kLayers * 2));
            p.setBrush(c);
            const QRectF layer = body.adjusted(-i, -i + 3, i, i + 3);
            if (skipHidden) {
                QPainterPath ring;
                ring.setFillRule(Qt::OddEvenFill);
                ring.addRoundedRect(layer, radius_ + i, radius_ + i);
                ring.addRect(hidden);
                p.drawPath(ring);
            } else {
                p.drawRoundedRect(layer, radius_ + i, radius_ + i);
            }
        }
    }
    const QRectF r = body.adjusted(inset, inset, -inset, -inset);
    p.setPen(border_.isValid() ? QPen(border_, borderWidth_) : Qt::NoPen);
    if (gradient_.size() >= 2) {
        // Runs from the top corner where reading starts to the opposite one.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QLinearGradient g(rtl ? r.topRight() : r.topLeft(), rtl ? r.bottomLeft() : r.bottomRight());
        for (int i = 0; i < gradient_.size(); ++i)
            g.setColorAt(qreal(i) / (gradient_.size() - 1), gradient_[i]);
        p.setBrush(g);
    } else {
        p.setBrush(fill());
    }
    p.drawRoundedRect(r, radius_, radius_);
    if (pressed_ && pressHighlight_.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pressHighlight_);
        p.drawRoundedRect(r, radius_, radius_);
    }
}

void AppCard::setPressHighlight(const QColor& color)
{
    pressHighlight_ = color;
    update();
}

void AppCard::mousePressEvent(QMouseEvent* event)
{
    if (!pressHighlight_.isValid() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    update();
    event->accept();
}

void AppCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressed_) {
        pressed_ = false;
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void AppCard::leaveEvent(QEvent* event)
{
    if (pressed_) {
        pressed_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}
