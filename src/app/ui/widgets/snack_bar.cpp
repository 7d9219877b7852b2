/*
 * Shows a text notice at the bottom of an overlay, one at a time. The service dismisses the shown
 * bar, creates the next one on the overlay and starts its timer. The bar filters the overlay's
 * events to stay in place on a resize. Service and bar share one guarded pointer, which dismiss()
 * clears.
 */
#include "widgets/snack_bar.h"

#include "navigation/overlay_layer.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace {
// A QPointer turns null by itself when the overlay is destroyed along with its bar, so current()
// does not return a dangling pointer.
QPointer<SnackBar> currentSnackBar;
}

SnackBar::SnackBar(QWidget* overlay, const QString& text, const QColor& background, bool floating)
    : QLabel(text, overlay), background_(background), floating_(floating)
{
    setObjectName(QStringLiteral("SnackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(16, 14, 16, 14);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    overlay->installEventFilter(this);
    reposition();
    show();
    raise();
}

// The width is settled first because the wrapped text's height depends on it. Floating on an 800
// wide overlay gives min(768, 600) = 600 at x 100, 16 above the bottom; on a 400 wide one it gives
// 368 at x 16. A bar that does not float spans the full width.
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

void SnackBar::dismiss()
{
    hide();
    deleteLater();
    // The pointer is cleared only if it still names this bar, so a late dismissal leaves a newer
    // bar registered.
    if (currentSnackBar == this)
        currentSnackBar = nullptr;
}

void SnackBar::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(rect(), floating_ ? 8 : 0, floating_ ? 8 : 0);
    // The label opens its own painter on this widget, and Qt allows one at a time, so this one has
    // to end first.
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
    // Runs before the overlay lookup, so the old bar goes away even when null is returned.
    if (currentSnackBar)
        currentSnackBar->dismiss();
    auto* overlay = OverlayLayer::of(context);
    if (!overlay)
        return nullptr;
    auto* bar = new SnackBar(overlay, text, background, floating);
    currentSnackBar = bar;
    overlay->raiseToTop();
    QPointer<SnackBar> guard(bar);
    // The guard belongs to this bar alone: if it was replaced early, its timer does not dismiss
    // its successor. With the overlay as context, the timer is dropped when the overlay is
    // destroyed.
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
