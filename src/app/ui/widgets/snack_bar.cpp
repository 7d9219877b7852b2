#include "widgets/snack_bar.h"

#include "navigation/overlay_layer.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace {
QPointer<SnackBar> currentSnackBar;
constexpr int kSnackGlyph = 20;
constexpr int kSnackGlyphGap = 10;
constexpr int kSnackPadding = 16;
}  // namespace

SnackBar::SnackBar(QWidget* overlay, const QString& text, const QColor& background, bool floating)
    : QLabel(text, overlay), background_(background), floating_(floating)
{
    setObjectName(QStringLiteral("SnackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(kSnackPadding, 14, kSnackPadding, 14);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    const AppTheme::ReadableFill readable = AppTheme::readableFill(background);
    fill_ = readable.fill;
    text_ = readable.text;
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(text_)));
    overlay->installEventFilter(this);
    reposition();
    show();
    raise();
}

void SnackBar::reposition()
{
    auto* overlay = parentWidget();
    if (!overlay)
        return;
    const int margin = floating_ ? 16 : 0;
    const int width = std::max(0, std::min(overlay->width() - 2 * margin, floating_ ? 600 : overlay->width()));
    const int height = heightForWidth(width);
    setGeometry((overlay->width() - width) / 2, overlay->height() - height - margin, width, height);
}

void SnackBar::setIcon(std::optional<AppIcon> icon)
{
    icon_ = icon;
    const int lead = icon ? kSnackPadding + kSnackGlyph + kSnackGlyphGap : kSnackPadding;
    // The glyph stands at the start of the reading direction.
    if (layoutDirection() == Qt::RightToLeft)
        setContentsMargins(kSnackPadding, 14, lead, 14);
    else
        setContentsMargins(lead, 14, kSnackPadding, 14);
    reposition();
    update();
}

void SnackBar::setCornerRadius(qreal radius)
{
    radius_ = radius;
    update();
}

void SnackBar::dismiss()
{
    hide();
    deleteLater();
    if (currentSnackBar == this)
        currentSnackBar = nullptr;
}

void SnackBar::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    const qreal radius = floating_ ? radius_ : 0;
    p.drawRoundedRect(rect(), radius, radius);
    if (icon_) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal x = rtl ? width() - kSnackPadding - kSnackGlyph : kSnackPadding;
        // Beside the first line of the text.
        const qreal firstLine = contentsMargins().top() + QFontMetricsF(font()).height() / 2;
        AppIcons::paint(p, *icon_, QRectF(x, firstLine - kSnackGlyph / 2.0, kSnackGlyph, kSnackGlyph), text_);
    }
    p.end();
    QLabel::paintEvent(event);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        reposition();
    return QLabel::eventFilter(watched, event);
}

SnackBar* SnackBarService::show(QWidget* context, const QString& text, const QColor& background,
                                std::chrono::milliseconds duration, bool floating)
{
    if (currentSnackBar)
        currentSnackBar->dismiss();
    auto* overlay = OverlayLayer::of(context);
    if (!overlay)
        return nullptr;
    auto* bar = new SnackBar(overlay, text, background, floating);
    currentSnackBar = bar;
    overlay->raiseToTop();
    QPointer<SnackBar> guard(bar);
    QTimer::singleShot(duration, overlay, [guard] {
        if (guard)
            guard->dismiss();
    });
    return bar;
}

SnackBar* SnackBarService::current()
{
    return currentSnackBar.data();
}
