/*
 * Paints a swatch, a label and an optional value on one line, and works out the size they need.
 * Setters store their field and ask for a repaint; those that change the text or its font also
 * call updateGeometry, because the size hints measure with labelFont and valueFont. Painting takes
 * its label from shownLabel, so a caller can query exactly the text that is drawn. When width runs
 * short, the label is what gives way.
 */
#include "widgets/legend_item.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kSwatch = 10;
constexpr int kLegendGap = 6;
}  // namespace

LegendItem::LegendItem(const QColor& color, bool outline, QWidget* parent)
    : QWidget(parent), color_(color), outline_(outline)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LegendItem::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void LegendItem::setLabel(const QString& label)
{
    label_ = label;
    // Painted text is invisible to assistive technology, so the accessible name carries it. Both
    // text setters rebuild it, so they can be called in either order.
    setAccessibleName(value_.isEmpty() ? label_ : label_ + QLatin1Char(' ') + value_);
    updateGeometry();
    update();
}

void LegendItem::setValue(const QString& value)
{
    value_ = value;
    setAccessibleName(value_.isEmpty() ? label_ : label_ + QLatin1Char(' ') + value_);
    updateGeometry();
    update();
}

void LegendItem::setLabelColor(const QColor& color)
{
    labelColor_ = color;
    update();
}

void LegendItem::setDot(bool dot)
{
    // The dot fills the same kSwatch square, so the size hints don't change.
    dot_ = dot;
    update();
}

void LegendItem::setLabelPixelSize(int px)
{
    labelPx_ = px;
    updateGeometry();
    update();
}

QFont LegendItem::labelFont() const
{
    QFont f = font();
    if (labelPx_ > 0)
        f.setPixelSize(labelPx_);
    else
        f.setPointSizeF(9);
    return f;
}

QFont LegendItem::valueFont() const
{
    QFont f = labelFont();
    f.setBold(true);
    return f;
}

QString LegendItem::shownLabel() const
{
    const QFontMetricsF value(valueFont());
    const qreal valueWidth = value_.isEmpty() ? 0 : value.horizontalAdvance(value_) + kLegendGap;
    // With width 100 and a value 20 wide, 100 - 10 - 6 - 26 leaves 58 for the label. Keep this in
    // step with labelRoom in paintEvent.
    const qreal room = width() - kSwatch - kLegendGap - valueWidth;
    return QFontMetricsF(labelFont()).elidedText(label_, Qt::ElideRight, std::max<qreal>(0, room));
}

QSize LegendItem::sizeHint() const
{
    const QFontMetricsF label(labelFont());
    const QFontMetricsF value(valueFont());
    const qreal w = kSwatch + kLegendGap + label.horizontalAdvance(label_)
                    + (value_.isEmpty() ? 0 : kLegendGap + value.horizontalAdvance(value_));
    // Rounding up plus a spare pixel keeps a label at its hinted width from being elided.
    return {int(std::ceil(w)) + 1,
            int(std::ceil(std::max<qreal>(kSwatch, std::max(label.height(), value.height())))) + 4};
}

QSize LegendItem::minimumSizeHint() const
{
    const QFontMetrics value(valueFont());
    // The full label width is left out: 16 pixels stand in for it, since it can be elided.
    return {kSwatch + kLegendGap + (value_.isEmpty() ? 0 : kLegendGap + value.horizontalAdvance(value_)) + 16,
            sizeHint().height()};
}

void LegendItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal h = height();
    const QRectF swatch(rtl ? width() - kSwatch : 0, (h - kSwatch) / 2, kSwatch, kSwatch);
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(swatch);
    } else {
        QColor fill = color_;
        fill.setAlphaF(outline_ ? 0.f : float(color_.alphaF() * 0.2));
        p.setBrush(fill);
        p.setPen(QPen(color_, outline_ ? 1.5 : 1));
        // The half-pixel inset keeps a 1-pixel pen inside the swatch's square.
        p.drawRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    }

    const QFontMetricsF valueMetrics(valueFont());
    const qreal valueWidth = value_.isEmpty() ? 0 : valueMetrics.horizontalAdvance(value_);
    const qreal textStart = kSwatch + kLegendGap;
    const qreal labelRoom = width() - textStart - (value_.isEmpty() ? 0 : valueWidth + kLegendGap);
    // Right to left, the same numbers put the left edge at 100 - 16 - 58 = 26, just past the value
    // and its gap.
    const QRectF labelRect(rtl ? width() - textStart - labelRoom : textStart, 0, std::max<qreal>(0, labelRoom), h);
    p.setFont(labelFont());
    p.setPen(labelColor_);
    // The sides are chosen here for the widget's direction: absolute, so a
    // right-to-left painter does not mirror them a second time.
    p.drawText(labelRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), shownLabel());
    if (!value_.isEmpty()) {
        const QRectF valueRect(rtl ? 0 : width() - valueWidth - 1, 0, valueWidth + 1, h);
        p.setFont(valueFont());
        p.setPen(color_);
        p.drawText(valueRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight), value_);
    }
}
