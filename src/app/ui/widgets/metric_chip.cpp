/*
 * Draws a small pill with an icon and a short text, both in an ink readable over a faint tint of
 * the chip's colour. Changes of colour, backdrop, widest text, font or theme all lead to
 * restyle(), which works out the ink and the reserved width and asks for a repaint. paintEvent()
 * then fills only the pill, as the icon and label are child widgets that paint themselves.
 */
#include "widgets/metric_chip.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kMetricGlyph = 12;
constexpr int kMetricPadX = 8;
constexpr int kMetricGap = 4;

}  // namespace

MetricChip::MetricChip(AppIcon icon, const QColor& color, const QString& text, QWidget* parent)
    : QWidget(parent), color_(color)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kMetricPadX, 4, kMetricPadX, 4);
    row->setSpacing(kMetricGap);
    icon_ = new AppIconView(icon, kMetricGlyph, color, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    QFont f = label_->font();
    f.setPixelSize(12);
    f.setWeight(AppTheme::drawnWeight(QFont::DemiBold, f));
    label_->setFont(f);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
    // follow() styles the chip now, and again at every change of look.
    AppTheme::follow(this, [this] { restyle(); });
}

void MetricChip::setIcon(AppIcon icon)
{
    icon_->setIcon(icon);
}

AppIcon MetricChip::icon() const
{
    return icon_->icon();
}

void MetricChip::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    restyle();
}

void MetricChip::setText(const QString& text)
{
    label_->setText(text);
    setAccessibleName(text);
}

QString MetricChip::text() const
{
    return label_->text();
}

// Reserves room for the longest text expected, so the chip keeps its width while shorter texts
// come and go. An empty string drops the reserve.
void MetricChip::setWidestText(const QString& text)
{
    if (text == widest_)
        return;
    widest_ = text;
    restyle();
}

// Tells the chip what colour lies behind it, which the ink depends on. An invalid colour goes back
// to the palette's surface.
void MetricChip::setBackdrop(const QColor& backdrop)
{
    if (backdrop == backdrop_)
        return;
    backdrop_ = backdrop;
    restyle();
}

void MetricChip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The reserved width is measured in the label's font, so a new font needs a new measure.
    if (event->type() == QEvent::FontChange)
        restyle();
}

void MetricChip::restyle()
{
    const QColor base = backdrop_.isValid() ? backdrop_ : AppearanceScope::current().palette().surface;
    QColor under = color_;
    // The same tenth of the colour's alpha as in paintEvent(); change both together, or the ink is
    // chosen for a background that isn't the one drawn.
    under.setAlphaF(0.1f * color_.alphaF());
    const double a = under.alphaF();
    // Blends the tint over the base by hand, giving the opaque colour the text really sits on.
    // With an opaque colour a is about 0.1, so a red of 0 over a base red of 1 gives 1 + (0 - 1) *
    // 0.1 = 0.9.
    const QColor mixed = QColor::fromRgbF(float(base.redF() + (color_.redF() - base.redF()) * a),
                                          float(base.greenF() + (color_.greenF() - base.greenF()) * a),
                                          float(base.blueF() + (color_.blueF() - base.blueF()) * a));
    const QColor ink = AppTheme::readableText(color_, mixed);
    // A card bound to another record restyles its chips in the same colours
    // mostly: the label's palette, sent down to it, only when its ink moves.
    if (ink != ink_) {
        ink_ = ink;
        icon_->setColor(ink);
        QPalette pal = label_->palette();
        pal.setColor(QPalette::WindowText, ink);
        label_->setPalette(pal);
    }
    label_->setMinimumWidth(widest_.isEmpty() ? 0 : QFontMetrics(label_->font()).horizontalAdvance(widest_));
    update();
}

void MetricChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = color_;
    tint.setAlphaF(0.1f * color_.alphaF());
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    // A radius of half the height makes the ends full semicircles: 12 for a chip 24 high.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}
