/*
 * Paints an action button whose look is blended from a few animated numbers: look_ runs between
 * inert and enabled, lift_ follows the pointer, and busyOpacity_ fades a busy button. Setters and
 * event handlers change state or start an animation, each animation step stores its number and
 * asks for a repaint, and paintEvent() reads them all. The shadow is a graphics effect and the
 * busy ring a child widget, so updateGlow() and placeSpinner() must follow changes that a repaint
 * alone would not carry to them.
 */
#include "widgets/brand_button.h"

#include "widgets/banded_paint.h"
#include "widgets/progress_spinner.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace {

// How far a lifting button rises under the pointer.
constexpr qreal kHoverRise = 2;

// Linear mix of every channel, alpha included: t = 0 gives a, t = 1 gives b, and an alpha going
// from 0.8 to 0 is 0.6 at t = 0.25. Expects t from 0 to 1.
QColor brandMix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

BrandButton::BrandButton(Style style, QWidget* parent) : QAbstractButton(parent), style_(style)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    setFont(f);
}

// Defined here because the header only declares QTextLayout, and the unique_ptr holding one needs
// the full type to destroy it.
BrandButton::~BrandButton() = default;

void BrandButton::setGradient(const QList<QColor>& stops)
{
    gradient_ = stops;
    if (hoverLift_)
        updateGlow();
    update();
}

void BrandButton::setButtonStyle(Style style)
{
    style_ = style;
    update();
}

void BrandButton::setOutline(const QColor& color, qreal width)
{
    outline_ = color;
    outlineWidth_ = width;
    update();
}

void BrandButton::setBorderColor(const QColor& color)
{
    border_ = color;
    update();
}

void BrandButton::setHoverColor(const QColor& color)
{
    hoverColor_ = color;
    update();
}

void BrandButton::setGlyphSize(int size)
{
    glyphSize_ = size;
    update();
}

void BrandButton::setForeground(const QColor& color)
{
    foreground_ = color;
    update();
}

void BrandButton::setIconGlyph(std::optional<AppIcon> icon)
{
    icon_ = icon;
    update();
}

void BrandButton::setIconBadge(bool badge)
{
    iconBadge_ = badge;
    update();
}

void BrandButton::setGlow(const QColor& color)
{
    glow_ = color;
    updateGlow();
}

void BrandButton::setDisabledLook(const QColor& fill, const QColor& border, const QColor& label)
{
    disabledFill_ = fill;
    disabledBorder_ = border;
    disabledLabel_ = label;
    // Sets the look at once, without a fade. Busy counts as enabled, since setBusy() disables the
    // widget but must not show the inert colours.
    look_ = isEnabled() || busy_ || !fill.isValid() ? 1 : 0;
    updateGlow();
    update();
}

void BrandButton::setHoverLift(bool on)
{
    hoverLift_ = on;
    // height_ stays the height of the button proper; the room for the rise is added on top. With
    // the default 52 the widget becomes 54 high, and setFixedButtonHeight() adds the same.
    setFixedHeight(height_ + (on ? int(kHoverRise) : 0));
    updateGlow();
    placeSpinner();
    update();
}

QRectF BrandButton::buttonRect() const
{
    if (!hoverLift_)
        return QRectF(rect());
    // At rest the button starts 2 below the widget's top, fully raised it starts at 0; halfway,
    // lift_ = 0.5 gives 1. Its height stays the same throughout.
    return QRectF(0, kHoverRise * (1 - lift_), width(), height_);
}

void BrandButton::animateLift(bool raised)
{
    if (!hoverLift_)
        return;
    if (!liftAnimation_) {
        liftAnimation_ = new QVariantAnimation(this);
        liftAnimation_->setDuration(180);
        liftAnimation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            lift_ = v.toReal();
            updateGlow();
            // The ring is a child widget placed from buttonRect(), so it has to be moved along
            // with the rise; update() would only repaint the button under it.
            placeSpinner();
            update();
        });
    }
    liftAnimation_->stop();
    // Starts from wherever the rise has got to, so a pointer that leaves halfway turns the
    // movement round without a jump.
    liftAnimation_->setStartValue(lift_);
    liftAnimation_->setEndValue(raised ? 1.0 : 0.0);
    liftAnimation_->start();
}

void BrandButton::updateGlow()
{
    if (hoverLift_) {
        // A resting shadow under the button that deepens as it rises.
        if (!shadow_) {
            shadow_ = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(shadow_);
        }
        QColor c = !gradient_.isEmpty() ? gradient_.first()
                   : outline_.isValid() ? outline_
                                        : palette().highlight().color();
        // From rest to raised the alpha goes from 0.12 to 0.22, the offset from 3 to 6 and the
        // blur from 8 to 14. The factor look_ takes the shadow away as the button turns inert.
        c.setAlphaF(float((0.12 + 0.10 * lift_) * look_));
        shadow_->setColor(c);
        shadow_->setOffset(0, 3 + 3 * lift_);
        shadow_->setBlurRadius(8 + 6 * lift_);
        return;
    }
    if (!glow_.isValid()) {
        // Removing the effect also deletes it, so the pointer is cleared with it; otherwise the
        // next call would use a dead object.
        setGraphicsEffect(nullptr);
        shadow_ = nullptr;
        return;
    }
    if (!shadow_) {
        shadow_ = new QGraphicsDropShadowEffect(this);
        shadow_->setOffset(0, 4);
        shadow_->setBlurRadius(18);
        setGraphicsEffect(shadow_);
    }
    QColor c = glow_;
    c.setAlphaF(float(glow_.alphaF() * 0.45 * look_));
    shadow_->setColor(c);
}

void BrandButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // An inert button does not stay raised.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        animateLift(false);
    // Without an inert look of its own there is nothing to fade: paintEvent() dims such a button
    // directly.
    if (event->type() != QEvent::EnabledChange || !disabledFill_.isValid())
        return;
    const qreal target = isEnabled() || busy_ ? 1 : 0;
    if (!lookAnimation_) {
        lookAnimation_ = new QVariantAnimation(this);
        lookAnimation_->setDuration(200);
        connect(lookAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            look_ = v.toReal();
            updateGlow();
            update();
        });
    }
    lookAnimation_->stop();
    // A hidden button takes its final look straight away, so that it does not appear in the middle
    // of a fade.
    if (!isVisible()) {
        look_ = target;
        updateGlow();
        update();
        return;
    }
    lookAnimation_->setStartValue(look_);
    lookAnimation_->setEndValue(target);
    lookAnimation_->start();
}

void BrandButton::setCornerRadius(qreal radius)
{
    radius_ = radius;
    update();
}

void BrandButton::setFixedButtonHeight(int height)
{
    height_ = height;
    setFixedHeight(height + (hoverLift_ ? int(kHoverRise) : 0));
}

void BrandButton::setBusy(bool busy, const QString& text)
{
    // Text passed along with busy = false is dropped, so busyText_ is empty whenever the button is
    // not busy.
    const QString label = busy ? text : QString();
    if (busy_ == busy && busyText_ == label)
        return;
    // busy_ must be set before setEnabled() below: that call reaches changeEvent(), which reads
    // busy_ to keep the enabled look. The text must likewise be in place before placeSpinner()
    // measures it.
    busy_ = busy;
    busyText_ = label;
    if (busy && !spinner_)
        spinner_ = new ProgressSpinner(this, foreground_, 18, 2);
    if (spinner_)
        spinner_->setVisible(busy);
    placeSpinner();
    setEnabled(!busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleDescription(busyText_);
    fadeForBusy();
    update();
}

void BrandButton::setDimmedWhileBusy(bool dimmed)
{
    dimWhileBusy_ = dimmed;
    fadeForBusy();
}

void BrandButton::fadeForBusy()
{
    // Both conditions are needed for the fade to 0.55; losing either one runs it back to 1. Called
    // from both setters, so their order does not matter.
    const qreal target = dimWhileBusy_ && busy_ ? 0.55 : 1.0;
    if (!busyAnimation_) {
        busyAnimation_ = new QVariantAnimation(this);
        busyAnimation_->setDuration(200);
        connect(busyAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            busyOpacity_ = v.toReal();
            update();
        });
    }
    busyAnimation_->stop();
    if (!isVisible()) {
        busyOpacity_ = target;
        update();
        return;
    }
    busyAnimation_->setStartValue(busyOpacity_);
    busyAnimation_->setEndValue(target);
    busyAnimation_->start();
}

// Centred alone, or at the start of the busy text.
void BrandButton::placeSpinner()
{
    if (!spinner_)
        return;
    const int y = int(buttonRect().center().y() - spinner_->height() / 2.0);
    if (busyText_.isEmpty()) {
        spinner_->move((width() - spinner_->width()) / 2, y);
        return;
    }
    const QFontMetricsF fm(font());
    // Leaves the same 32 of side room and gap of 10 as the busy branch of paintEvent(); change
    // them together, or ring and text drift apart.
    const qreal textWidth = std::min(fm.horizontalAdvance(busyText_), qreal(width() - 32 - spinner_->width() - 10));
    const qreal total = spinner_->width() + 10 + textWidth;
    const qreal start = (width() - total) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With a width of 300, a ring of 18 and a text of 100, the total is 128 and start is 86. The
    // ring goes to 86, or in a right-to-left layout to 86 + 128 - 18 = 196.
    spinner_->move(int(rtl ? start + total - spinner_->width() : start), y);
}

void BrandButton::resizeEvent(QResizeEvent* event)
{
    placeSpinner();
    QAbstractButton::resizeEvent(event);
}

qreal BrandButton::labelWidth() const
{
    // The cached width holds as long as text, font and direction are unchanged. Comparing here
    // spares the setters of the base class from having to clear the cache.
    if (measured_ && measuredText_ == text() && measuredFont_ == font() && measuredDirection_ == layoutDirection())
        return measuredWidth_;
    measured_ = true;
    measuredText_ = text();
    measuredFont_ = font();
    measuredDirection_ = layoutDirection();
    // Dropped before the check below, so a label that is not laid out here leaves null and
    // paintEvent() cannot draw the glyphs of an earlier one.
    shaped_.reset();
    // drawText rewrites line ends, tabs and length variants before laying a
    // text out, and a measure of the whole text counts trailing spaces that
    // a line leaves out: such a label is measured and drawn as before.
    bool plain = !measuredText_.isEmpty() && !measuredText_.back().isSpace();
    for (const QChar c : std::as_const(measuredText_)) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9c)
            plain = false;
    }
    if (!plain) {
        measuredWidth_ = QFontMetricsF(measuredFont_).horizontalAdvance(measuredText_);
        return measuredWidth_;
    }
    // One line, laid out as QPainter::drawText lays out an unwrapped text in
    // the painter's font on this widget.
    shaped_ = std::make_unique<QTextLayout>(measuredText_, measuredFont_, this);
    QTextOption option;
    option.setTextDirection(measuredDirection_);
    option.setAlignment(Qt::AlignLeft);
    shaped_->setTextOption(option);
    shaped_->setCacheEnabled(true);
    shaped_->beginLayout();
    QTextLine line = shaped_->createLine();
    // Far wider than a label, so the text stays on a single line.
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    shaped_->endLayout();
    // The advance, as QFontMetrics measures the whole text; the natural
    // width may reach a little further (a last glyph's overhang).
    measuredWidth_ = line.horizontalAdvance();
    return measuredWidth_;
}

QSize BrandButton::sizeHint() const
{
    // Whole pixels, rounded as QFontMetrics rounds the same width.
    return {qRound(labelWidth()) + (icon_ ? glyphSize_ + 10 : 0) + 48, height()};
}

QSize BrandButton::minimumSizeHint() const
{
    return {80, height()};
}

void BrandButton::setHoverVeil(bool on)
{
    hoverVeil_ = on;
    update();
}

void BrandButton::enterEvent(QEnterEvent* event)
{
    // Recorded even while disabled, though nothing rises then: paintEvent() tests isEnabled()
    // itself, so the veil shows once the button is enabled under a resting pointer.
    hovered_ = true;
    if (isEnabled())
        animateLift(true);
    update();
    QAbstractButton::enterEvent(event);
}

void BrandButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    animateLift(false);
    update();
    QAbstractButton::leaveEvent(event);
}

void BrandButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Pulled in by half the outline width on each side, because a stroke is centred on its path
    // and would otherwise be cut at the widget's edge.
    const QRectF box =
        buttonRect().adjusted(outlineWidth_ / 2, outlineWidth_ / 2, -outlineWidth_ / 2, -outlineWidth_ / 2);
    const bool ownInertLook = disabledFill_.isValid();
    // The dimming to 0.4 is for a disabled button that is neither busy nor given an inert look.
    // The other branch also covers the fade back to 1 after busy has ended.
    if (!isEnabled() && !busy_ && !ownInertLook)
        p.setOpacity(0.4);
    else if (busyOpacity_ < 1)
        p.setOpacity(busyOpacity_);
    // Between the inert look (0) and the enabled one (1).
    const qreal look = ownInertLook ? look_ : 1;
    const QColor foreground = look < 1 ? brandMix(disabledLabel_, foreground_, look) : foreground_;
    if (style_ == Style::gradient && !gradient_.isEmpty()) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        // Spreads the colours evenly: three of them sit at 0, 0.5 and 1. A single colour is put at
        // 0 to avoid dividing zero by zero.
        for (int i = 0; i < gradient_.size(); ++i)
            g.setColorAt(gradient_.size() == 1 ? 0.0 : double(i) / (gradient_.size() - 1),
                         look < 1 ? brandMix(disabledFill_, gradient_[i], look) : gradient_[i]);
        // The inert border fades out towards transparent as look nears 1; while it is in use,
        // border_ is not drawn.
        p.setPen(look < 1 && disabledBorder_.isValid() ? QPen(brandMix(disabledBorder_, Qt::transparent, look), 1)
                 : border_.isValid()                   ? QPen(border_, 1)
                                                       : QPen(Qt::NoPen));
        p.setBrush(g);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(outline_, outlineWidth_));
    }
    if (paintedInBands_) {
        // The area must hold the stroke and its smoothed edge, or the bands would cut them off. No
        // pen gives a reach of 2, a 1.5 outline gives 2.5.
        const qreal reach = std::max<qreal>(p.pen().style() == Qt::NoPen ? 0 : p.pen().widthF(), 1) + 1;
        paintInBands(p, box.adjusted(-reach, -reach, reach, reach), [&] { p.drawRoundedRect(box, radius_, radius_); });
    } else {
        p.drawRoundedRect(box, radius_, radius_);
    }
    if (((hovered_ && hoverVeil_) || isDown()) && isEnabled()) {
        QColor veil = hoverColor_.isValid()       ? hoverColor_
                      : style_ == Style::gradient ? QColor(255, 255, 255)
                                                  : outline_;
        // A press strengthens the given colour's alpha by 1.6, capped at 1: 0.5 becomes 0.8, while
        // 0.7 would pass the limit.
        if (hoverColor_.isValid())
            veil.setAlphaF(std::min(1.0f, veil.alphaF() * (isDown() ? 1.6f : 1.0f)));
        else
            veil.setAlphaF(isDown() ? 0.16f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(box, radius_, radius_);
    }
    if (hasFocus()) {
        QColor ring = style_ == Style::gradient ? QColor(255, 255, 255, 150) : outline_;
        p.setPen(QPen(ring, 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius_ - 3, radius_ - 3);
    }

    const QFontMetricsF fm(font());
    if (busy_) {
        // Without a text the ring stands alone, and as a child widget it paints itself.
        if (busyText_.isEmpty() || !spinner_)
            return;
        const qreal spin = spinner_->width() + 10;
        const QString label = fm.elidedText(busyText_, Qt::ElideRight, box.width() - 32 - spin);
        const qreal textWidth = fm.horizontalAdvance(label);
        const qreal start = box.center().x() - (spin + textWidth) / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        p.setPen(foreground_);
        p.setFont(font());
        p.drawText(QRectF(rtl ? start : start + spin, box.top(), textWidth + 1, box.height()), Qt::AlignCenter, label);
        return;
    }
    const qreal iconSize = glyphSize_;
    // A glyph alone sits in the middle.
    const qreal gap = icon_ && !text().isEmpty() ? 10 : 0;
    const qreal available = box.width() - 32 - (icon_ ? iconSize + gap : 0);
    // A label that fits is the text itself, as eliding it would give.
    const qreal fullWidth = labelWidth();
    const bool fits = fullWidth <= available;
    const QString label = fits ? text() : fm.elidedText(text(), Qt::ElideRight, available);
    const qreal textWidth = fits ? fullWidth : fm.horizontalAdvance(label);
    const qreal total = textWidth + (icon_ ? iconSize + gap : 0);
    qreal x = box.center().x() - total / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Right to left, the glyph follows the text; otherwise it leads and the text starts after
    // glyph and gap.
    const QRectF iconRect(rtl ? x + textWidth + gap : x, box.center().y() - iconSize / 2, iconSize, iconSize);
    const QRectF textRect(rtl ? x : x + (icon_ ? iconSize + gap : 0), box.top(), textWidth + 1, box.height());
    if (icon_ && iconBadge_) {
        // The glyph on a small disc of the label's colour, in the fill's.
        QColor disc = foreground;
        disc.setAlphaF(float(disc.alphaF() * 0.22));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(iconRect);
        AppIcons::paint(p, *icon_, iconRect.adjusted(6, 6, -6, -6), foreground, layoutDirection());
    } else if (icon_) {
        AppIcons::paint(p, *icon_, iconRect, foreground, layoutDirection());
    }
    p.setPen(foreground);
    p.setFont(font());
    // An elided label differs from the laid-out text, so the stored line serves only when the
    // whole label fits.
    if (fits && shaped_ && shaped_->lineCount() == 1) {
        // Where drawText centres the one line in `textRect`; a line that
        // would not fit inside it (drawText then clips) is left to it.
        const QTextLine line = shaped_->lineAt(0);
        const qreal natural = line.naturalTextWidth();
        const qreal height = line.ascent() + line.descent();
        const QRectF bounds(textRect.x() + (textRect.width() - natural) / 2,
                            textRect.y() + (textRect.height() - height) / 2, natural, height);
        if (textRect.contains(bounds)) {
            line.draw(&p, QPointF(textRect.x() + (textRect.width() - line.horizontalAdvance()) / 2, bounds.y()));
            return;
        }
    }
    // Reached by elided labels, by those labelWidth() did not lay out, and by a line reaching
    // outside its rectangle.
    p.drawText(textRect, Qt::AlignCenter, label);
}
