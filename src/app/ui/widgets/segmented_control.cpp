/*
 * Draws a row of segments with a thumb under the chosen one and lets mouse, arrow keys or code
 * choose. Two values carry the state: current_ is the chosen index, and position_ is where the
 * thumb is drawn, fractional while it moves. setCurrentIndex changes the choice, slides the thumb
 * to it and signals; setPosition places the thumb directly, for an outside driver, and does not
 * signal. Geometry is computed in logical order and mirrored for right to left.
 */
#include "widgets/segmented_control.h"

#include "providers/appearance_scope.h"
#include "theme/app_theme.h"
#include "widgets/focus_ring.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace {
// Pixels: the glyph's side, then the gap between it and the label.
constexpr int kSegmentGlyph = 16;
constexpr int kSegmentGlyphGap = 6;
}  // namespace

SegmentedControl::SegmentedControl(const QStringList& segments, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(48);
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(220);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    // The slide writes position_ on each step, so other code that sets position_ stops the
    // animation first or would be overwritten.
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toReal();
        update();
    });
    setSegments(segments);
    AppTheme::follow(this, [this] { update(); });
}

void SegmentedControl::setSegments(const QStringList& segments)
{
    segments_ = segments;
    // Keeps the choice in range when the list shrinks: index 3 becomes 1 with two segments left.
    // The inner max makes an empty list give 0 instead of a reversed range.
    current_ = std::clamp(current_, 0, std::max(0, count() - 1));
    position_ = current_;
    updateAccessibleName();
    updateGeometry();
    update();
}

void SegmentedControl::setIcons(const QList<AppIcon>& icons)
{
    // The list may be shorter than the segments; those past its end are drawn as text only.
    icons_ = icons;
    updateGeometry();
    update();
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    // Choosing the current index again still slides the thumb home, which matters after
    // setPosition left it between segments, but it emits nothing.
    const bool changed = index != current_;
    current_ = index;
    slide_->stop();
    if (isVisible()) {
        // Starts from where the thumb is now, so a choice made in mid-slide turns without a jump.
        slide_->setStartValue(position_);
        slide_->setEndValue(qreal(index));
        slide_->start();
    } else {
        // Nobody sees a hidden control, so the thumb goes straight to its place.
        position_ = index;
        update();
    }
    updateAccessibleName();
    // Emitted last, when the index and accessible texts are already new; the thumb may still be
    // sliding.
    if (changed)
        emit currentChanged(index);
}

void SegmentedControl::setPosition(qreal position)
{
    slide_->stop();
    position_ = std::clamp<qreal>(position, 0, std::max(0, count() - 1));
    // The choice changes as the thumb passes the midpoint: 1.4 keeps segment 1, 1.6 chooses
    // segment 2. currentChanged stays silent, so a caller that feeds positions is not called back
    // through it.
    const int nearest = qRound(position_);
    if (nearest != current_) {
        current_ = nearest;
        updateAccessibleName();
    }
    update();
}

void SegmentedControl::setColors(const QColor& track, const QColor& thumb, const QColor& onThumb, const QColor& muted)
{
    track_ = track;
    thumb_ = thumb;
    onThumb_ = onThumb;
    muted_ = muted;
    update();
}

int SegmentedControl::visualIndex(int index) const
{
    // With four segments in right to left, index 0 is drawn in place 3. The mapping is its own
    // inverse.
    return layoutDirection() == Qt::RightToLeft ? count() - 1 - index : index;
}

QRectF SegmentedControl::segmentRect(int index) const
{
    // 8 px of padding on each side: at width 316 with three segments each cell is 100 wide,
    // starting at 8, 108 and 208.
    const qreal inner = width() - 16;
    const qreal w = count() > 0 ? inner / count() : inner;
    return QRectF(8 + visualIndex(index) * w, 8, w, height() - 16);
}

QRectF SegmentedControl::thumbRect() const
{
    const qreal inner = width() - 16;
    const qreal w = count() > 0 ? inner / count() : inner;
    // Mirrors the fractional position as visualIndex does whole ones. With three segments,
    // position 0.5 becomes 1.5 in right to left, halfway between the last two places.
    const qreal visual = layoutDirection() == Qt::RightToLeft ? (count() - 1) - position_ : position_;
    return QRectF(8 + visual * w, 8, w, height() - 16);
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& s : segments_)
        widest = std::max(widest, fm.horizontalAdvance(s));
    const int glyph = icons_.isEmpty() ? 0 : kSegmentGlyph + kSegmentGlyphGap;
    // Every cell gets the width of the widest label, since cells are equal. Three segments, a
    // widest label of 60 and glyphs need 3 * (60 + 22 + 32) + 16 = 358.
    return {std::max(1, count()) * (widest + glyph + 32) + 16, 48};
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    const AppThemeData theme = AppTheme::current();
    const AppSkinPalette skin = AppearanceScope::current().palette();
    // A colour left invalid in setColors falls back to the theme, looked up at each paint so a
    // theme change needs only a repaint.
    const QColor track = track_.isValid() ? track_ : skin.segmentBackground;
    // The theme's colours made to read: the chosen label on the thumb, the
    // others on the track.
    const AppTheme::ReadableFill primary = AppTheme::readableFill(theme.primary);
    const QColor thumb = thumb_.isValid() ? thumb_ : primary.fill;
    const QColor onThumb = onThumb_.isValid() ? onThumb_ : primary.text;
    const QColor muted = muted_.isValid() ? muted_ : AppTheme::readableText(theme.navUnselected, track);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // With no segments there is no place for a thumb, so only the track is drawn.
    if (count() == 0)
        return;
    p.setBrush(thumb);
    p.drawRoundedRect(thumbRect(), 14, 14);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < count(); ++i) {
        // Each label fades between the two colours as the thumb passes.
        const qreal near = std::clamp<qreal>(1.0 - std::abs(position_ - i), 0, 1);
        // At position 0.25 the first label has three quarters of the thumb's ink, the second one
        // quarter, and the rest stay muted.
        const QColor ink = AppSkinTheme::lerp(muted, onThumb, near);
        const QRectF cell = segmentRect(i);
        const QString label = segments_.at(i);
        const qreal textWidth = fm.horizontalAdvance(label);
        // The glyph leads the label where both fit; a narrow cell keeps the
        // whole label and leaves the glyph out.
        if (i >= icons_.size() || kSegmentGlyph + kSegmentGlyphGap + textWidth > cell.width() - 12) {
            p.setPen(ink);
            p.drawText(cell, Qt::AlignCenter, label);
            continue;
        }
        // Glyph, gap and label are centred as one block: a 50 px label makes 72, which starts 14
        // px into a 100 px cell.
        const qreal total = kSegmentGlyph + kSegmentGlyphGap + textWidth;
        const qreal start = cell.center().x() - total / 2;
        const QRectF glyph(rtl ? start + total - kSegmentGlyph : start, cell.center().y() - kSegmentGlyph / 2.0,
                           kSegmentGlyph, kSegmentGlyph);
        AppIcons::paint(p, icons_.at(i), glyph, ink, layoutDirection());
        const QRectF text(rtl ? start : start + kSegmentGlyph + kSegmentGlyphGap, cell.top(), textWidth + 1,
                          cell.height());
        p.setPen(ink);
        // AlignAbsolute stops Qt from turning left into right in right to left; the rectangle is
        // already mirrored.
        p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft, label);
    }
    // Painted last so that the track and thumb do not cover it.
    if (FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(p, QRectF(rect()), 18, theme.primary);
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Each cell is grown by 8 px so that the padding around the cells takes clicks too.
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).adjusted(-8, -8, 8, 8).contains(event->position()))
            setCurrentIndex(i);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // Arrows follow the screen: in right to left the segment to the right has the lower index.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    if (event->key() == Qt::Key_Right)
        step = rtl ? -1 : 1;
    else if (event->key() == Qt::Key_Left)
        step = rtl ? 1 : -1;
    // At either end the choice does not wrap; the key goes on to the base class like one not
    // handled here.
    if (step != 0 && current_ + step >= 0 && current_ + step < count()) {
        setCurrentIndex(current_ + step);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring depends on focus, so gaining or losing it needs a repaint.
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void SegmentedControl::updateAccessibleName()
{
    // The name lists all segments and the description gives the chosen one, so this must run after
    // either changes. An empty list gives an empty description.
    setAccessibleName(segments_.join(QStringLiteral(" / ")));
    setAccessibleDescription(segments_.value(current_));
}
