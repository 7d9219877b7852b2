/*
 * Shows one short-lived card at a time at the bottom of an overlay widget. ToastService::show()
 * removes the recorded toast, creates a ToastView and starts the timer that ends in expire(). The
 * view animates itself: progress_ runs from 0 to 1, later back to 0, and paintEvent() turns it
 * into scale and opacity. Running back only makes the card invisible; remove() is what hides and
 * deletes the widget. Measuring and drawing both go through layoutLines(), so a change to wrapping
 * there affects the card's height as well as its text.
 */
#include "widgets/toast_service.h"

#include "navigation/overlay_layer.h"
#include "providers/appearance_scope.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Becomes null by itself when the view is destroyed, for instance together with its overlay.
QPointer<ToastView> currentToast;

constexpr int kSideInset = 24;
constexpr int kBottomInset = 28;
// Room around the card for its shadow.
constexpr int kShadowPad = 14;
constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr int kBadge = 28;
constexpr int kGap = 12;
constexpr int kTitlePx = 14;
constexpr int kMessagePx = 11;

QColor toastAlpha(QColor c, double a)
{
    c.setAlphaF(static_cast<float>(a));
    return c;
}

QFont titleFont()
{
    QFont f;
    f.setPixelSize(kTitlePx);
    f.setWeight(QFont::Bold);
    return f;
}

QFont messageFont()
{
    QFont f;
    f.setPixelSize(kMessagePx);
    return f;
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one cut
// with an ellipsis; draws it when a painter is given. Returns the height.
int layoutLines(QPainter* painter, const QFont& font, const QString& text, QPointF origin, int width, int maxLines,
                Qt::LayoutDirection direction)
{
    // An empty text still takes one line's height, so a toast without a message keeps the room for
    // it.
    QFontMetricsF fm(font);
    if (text.isEmpty())
        return static_cast<int>(std::ceil(fm.height()));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeading);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    QList<QPair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the range is read, because this call is what decides how
        // much text the line takes.
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
        ++lines;
        if (lines == maxLines)
            break;
    }
    layout.endLayout();
    // Two lines covering 75 of 100 characters count as truncated; two lines that reach the end do
    // not. The limit is tested first, and a nonempty text has yielded at least one line by then.
    const bool truncated = lines == maxLines && ranges.last().first + ranges.last().second < text.size();
    for (int i = 0; i < ranges.size(); ++i) {
        QString lineText = text.mid(ranges[i].first, ranges[i].second);
        // The last line starts again with all the remaining text, so the ellipsis falls where the
        // width runs out rather than at the word break.
        if (i == ranges.size() - 1 && truncated)
            lineText = fm.elidedText(text.mid(ranges[i].first), Qt::ElideRight, width);
        // The colour is the painter's current pen, which the caller sets beforehand. The height
        // grows alike with or without a painter, so a measuring call agrees with a drawing one.
        if (painter) {
            painter->setFont(font);
            const QRectF box(origin.x(), origin.y() + y, width, fm.height());
            // AlignLeft is mirrored by a right-to-left painter.
            painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, lineText.trimmed());
        }
        y += fm.lineSpacing();
    }
    return static_cast<int>(std::ceil(y));
}

// The spring of the entry: an elastic curve with period 0.4.
qreal elasticOut(qreal t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    constexpr qreal period = 0.4;
    // The size first reaches 1 at t = 0.1, swings to 1.25 at 0.2 and back to 0.94 at 0.4. At t = 1
    // the formula would leave about 1.001, which the shortcut above turns into exactly 1.
    return 1 + std::pow(2.0, -10.0 * t) * std::sin((t - period / 4) * 2 * M_PI / period);
}

QEasingCurve easeIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

ToastView::ToastView(QWidget* overlay, QString title, QString message, QColor color, AppIcon icon)
    : QWidget(overlay), title_(std::move(title)), message_(std::move(message)), color_(color), icon_(icon)
{
    setObjectName(QStringLiteral("ToastView"));
    // Clicks pass through to whatever lies under the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto& scope = AppearanceScope::current();
    // Colours are settled once here; a later change of skin does not reach a toast already shown.
    colors_ = colorsFor(color_, static_cast<int>(scope.appSkin()), scope.isDark());
    setLayoutDirection(overlay->layoutDirection());
    overlay->installEventFilter(this);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(400);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        update();
    });
    animation_->start();
    // The fade takes another 400 ms and so ends at about 2.9 s, just before the default 3 s timer
    // removes the view. A shorter duration cuts the fade off. The test of removed_ covers the time
    // between remove() and the actual deletion.
    QTimer::singleShot(2500, this, [this] {
        if (removed_)
            return;
        animation_->setDirection(QAbstractAnimation::Backward);
        animation_->start();
    });
    // Placing needs the layout direction set above, as the text is measured with it.
    reposition();
    show();
    raise();
}

ToastView::Colors ToastView::colorsFor(const QColor& color, int skin, bool isDark)
{
    Colors c;
    const QColor white(Qt::white);
    switch (static_cast<AppSkin>(skin)) {
    case AppSkin::defaultSkin:
        c.fill = color;
        c.border = toastAlpha(color, 0.82);
        c.icon = white;
        c.badge = toastAlpha(white, 0.12);
        c.title = white;
        c.message = toastAlpha(white, 0.92);
        break;
    case AppSkin::titanium:
        c.fill = QColor::fromRgba(isDark ? 0xFF20272D : 0xFFE3E8ED);
        c.border = toastAlpha(color, isDark ? 0.42 : 0.26);
        c.icon = color;
        c.badge = toastAlpha(color, isDark ? 0.14 : 0.12);
        c.title = isDark ? white : QColor::fromRgba(0xFF111111);
        c.message = isDark ? toastAlpha(white, 0.78) : QColor::fromRgba(0xFF374151);
        break;
    case AppSkin::monochrome: {
        c.fill = QColor::fromRgba(isDark ? 0xFF171717 : 0xFFE9E9EB);
        c.border = toastAlpha(color, isDark ? 0.30 : 0.20);
        c.icon = color;
        // The comparison takes in all of ARGB, so a slightly different or translucent shade keeps
        // the 0.10 badge.
        const QRgb rgb = color.rgba();
        double badge = 0.10;
        if (rgb == 0xFF22C55E)
            badge = isDark ? 0.14 : 0.12;
        else if (rgb == 0xFFEF4444)
            badge = isDark ? 0.16 : 0.12;
        c.badge = toastAlpha(color, badge);
        c.title = isDark ? white : QColor::fromRgba(0xFF111111);
        c.message = isDark ? toastAlpha(white, 0.78) : QColor::fromRgba(0xFF4B5563);
        break;
    }
    }
    return c;
}

int ToastView::contentHeight(int width) const
{
    // Padding, badge and gap take 72 pixels, so a 400-pixel card leaves 328 for text. The floor of
    // 40 keeps wrapping workable in a very narrow overlay.
    const int textWidth = std::max(40, width - 2 * kPadH - kBadge - kGap);
    const int text = layoutLines(nullptr, titleFont(), title_, {}, textWidth, 2, layoutDirection()) + 2 +
                     layoutLines(nullptr, messageFont(), message_, {}, textWidth, 2, layoutDirection());
    // The badge sets the least height: 28 + 24 = 52 pixels.
    return std::max(kBadge, text) + 2 * kPadV;
}

void ToastView::reposition()
{
    auto* overlay = parentWidget();
    if (!overlay)
        return;
    const int width = std::max(0, overlay->width() - 2 * kSideInset);
    const int height = contentHeight(width);
    // In an 800 by 600 overlay a 60-pixel card lies at 24, 512 and is 752 wide. The widget starts
    // at 10, 498 and measures 780 by 102, reaching the overlay's bottom edge so that the lowered
    // shadow has room.
    setGeometry(kSideInset - kShadowPad, overlay->height() - kBottomInset - height - kShadowPad,
                width + 2 * kShadowPad, height + kBottomInset + kShadowPad);
}

QRect ToastView::cardGeometry() const
{
    // Undoes the margins added in reposition(); the two must change together, along with the card
    // rectangle in paintEvent().
    return geometry().adjusted(kShadowPad, kShadowPad, -kShadowPad, -kBottomInset);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        reposition();
    // The resize is only observed, and the overlay still receives it.
    return QWidget::eventFilter(watched, event);
}

void ToastView::remove()
{
    if (removed_)
        return;
    // Set first, so isShownInOverlay() turns false at once although the object lives on until the
    // event loop deletes it. A second call does nothing.
    removed_ = true;
    animation_->stop();
    hide();
    deleteLater();
}

void ToastView::paintEvent(QPaintEvent*)
{
    // While the animation runs backward both curves are followed in reverse, so the card swells
    // once more as it fades.
    const qreal scale = elasticOut(progress_);
    const qreal opacity = std::clamp(easeIn().valueForProgress(progress_), 0.0, 1.0);
    if (opacity <= 0.001 || scale <= 0.001)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card(kShadowPad, kShadowPad, width() - 2 * kShadowPad, height() - kBottomInset - kShadowPad);
    p.setOpacity(opacity);
    // Moving the origin to the card's centre and back makes the spring grow from the middle
    // instead of the widget's corner.
    p.translate(card.center());
    p.scale(scale, scale);
    p.translate(-card.center());

    // A soft drop shadow, black at 0.18, 6 down: stacked faint layers that
    // grow outward approximate an 18-pixel blur.
    constexpr int layers = 10;
    p.setPen(Qt::NoPen);
    // Each layer gets alpha 5 of 255 (4.59 rounded); ten on top of each other come to about 0.18
    // where they all overlap.
    p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(0.18 * 255 / layers))));
    for (int i = 0; i < layers; ++i) {
        // The layers run from 4.5 pixels inside the card to 9 outside, with radii from 13.5 to 27.
        // With the shift of 6 they stay within the widget's margins.
        const qreal grow = -4.5 + 1.5 * i;
        p.drawRoundedRect(card.translated(0, 6).adjusted(-grow, -grow, grow, grow), 18 + grow, 18 + grow);
    }
    p.setBrush(colors_.fill);
    p.setPen(QPen(colors_.border, 1));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Right-to-left places are worked out by hand: the badge goes to the right edge and the text
    // starts at the left padding.
    const qreal badgeX = rtl ? card.right() - kPadH - kBadge : card.left() + kPadH;
    const QRectF badge(badgeX, card.center().y() - kBadge / 2.0, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(colors_.badge);
    p.drawRoundedRect(badge, 10, 10);
    AppIcons::paint(p, icon_, QRectF(badge.center() - QPointF(8, 8), QSizeF(16, 16)), colors_.icon);

    const int textWidth = static_cast<int>(card.width()) - 2 * kPadH - kBadge - kGap;
    const qreal textX = rtl ? card.left() + kPadH : badge.right() + kGap;
    const int titleH = layoutLines(nullptr, titleFont(), title_, {}, textWidth, 2, layoutDirection());
    const int messageH = layoutLines(nullptr, messageFont(), message_, {}, textWidth, 2, layoutDirection());
    // Title, a 2-pixel gap and message are centred as one block, which needs both heights before
    // anything is drawn.
    const qreal textTop = card.center().y() - (titleH + 2 + messageH) / 2.0;
    p.setPen(colors_.title);
    layoutLines(&p, titleFont(), title_, {textX, textTop}, textWidth, 2, layoutDirection());
    p.setPen(colors_.message);
    layoutLines(&p, messageFont(), message_, {textX, textTop + titleH + 2}, textWidth, 2, layoutDirection());
}

ToastView* ToastService::show(QWidget* context, const QString& title, const QString& message, const QColor& color,
                              std::chrono::milliseconds duration, AppIcon icon)
{
    // The old toast goes before the overlay is looked up, so it disappears even when no overlay is
    // found and nothing replaces it.
    if (currentToast) {
        if (currentToast->isShownInOverlay())
            currentToast->remove();
        currentToast = nullptr;
    }
    auto* overlay = OverlayLayer::of(context);
    if (!overlay)
        return nullptr;
    auto* toast = new ToastView(overlay, title, message, color, icon);
    currentToast = toast;
    overlay->raiseToTop();
    // The timer belongs to the overlay, not the toast: it must still fire,
    // and do nothing, when a newer toast removed this one.
    QPointer<ToastView> guard(toast);
    QTimer::singleShot(duration, overlay, [guard] { ToastService::expire(guard.data()); });
    return toast;
}

ToastView* ToastService::current()
{
    return currentToast.data();
}

void ToastService::expire(ToastView* toast)
{
    // The null test matters on its own: with no toast recorded, a null argument would equal the
    // current one.
    if (!toast || currentToast.data() != toast)
        return;
    if (!toast->isShownInOverlay())
        return;
    toast->remove();
    // remove() only schedules the deletion, so the pointer is still set here; without clearing it,
    // current() would go on reporting a removed toast.
    if (currentToast.data() == toast)
        currentToast = nullptr;
}
