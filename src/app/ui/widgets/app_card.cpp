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

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = border_.isValid() ? borderWidth_ / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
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
}
