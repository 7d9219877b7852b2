#include "widgets/app_card.h"

#include "theme/app_theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

AppCard::AppCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppCard"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    AppTheme::follow(this, [this] { update(); });
}

void AppCard::setPadding(int padding)
{
    layout_->setContentsMargins(padding, padding, padding, padding);
}

void AppCard::setFill(const QColor& fill)
{
    fill_ = fill;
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
    gradientStart_ = start;
    gradientEnd_ = end;
    update();
}

QColor AppCard::fill() const
{
    return fill_.isValid() ? fill_ : AppTheme::current().card;
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = border_.isValid() ? borderWidth_ / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(border_.isValid() ? QPen(border_, borderWidth_) : Qt::NoPen);
    if (gradientStart_.isValid() && gradientEnd_.isValid()) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QLinearGradient g(rtl ? r.topRight() : r.topLeft(), rtl ? r.bottomLeft() : r.bottomRight());
        g.setColorAt(0, gradientStart_);
        g.setColorAt(1, gradientEnd_);
        p.setBrush(g);
    } else {
        p.setBrush(fill());
    }
    p.drawRoundedRect(r, radius_, radius_);
}
