#include "widgets/layout/scroll_row.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

#include <cstdlib>

ScrollRow::ScrollRow(QWidget* parent) : QScrollArea(parent)
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("scrollRowContent"));
    row_ = new QHBoxLayout(content);
    row_->setContentsMargins(0, 0, 0, 0);
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Whatever the row sits on shows through it.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    // A finger drags the row once it is wider than its place; a row that
    // fits (most, on a desktop) costs no gesture recogniser of its own.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum > 0 && !dragReady_) {
            dragReady_ = true;
            QScroller::grabGesture(viewport(), QScroller::TouchGesture);
        }
    });
    // A control reached by Tab may lie past the visible end of the row.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != widget() && widget()->isAncestorOf(now))
            ensureShown(now);
    });
}

void ScrollRow::ensureShown(const QWidget* child, int margin)
{
    // In right to left the bar's value counts from the start on the right,
    // which QScrollArea::ensureWidgetVisible does not know, so the window
    // onto the row is worked out here in the row's own coordinates.
    const QWidget* content = widget();
    if (!child || !content->isAncestorOf(child))
        return;
    QScrollBar* bar = horizontalScrollBar();
    const QPoint at = child->mapTo(content, QPoint(0, 0));
    const bool rtl = isRightToLeft();
    const int width = viewport()->width();
    const int start = at.x() - margin;
    const int end = at.x() + child->width() + margin;
    int left = rtl ? bar->maximum() - bar->value() : bar->value();
    if (start < left)
        left = start;
    else if (end > left + width)
        left = end - width;
    bar->setValue(rtl ? bar->maximum() - left : left);
}

QSize ScrollRow::sizeHint() const
{
    const QSize content = widget()->sizeHint();
    const QMargins m = contentsMargins();
    return {content.width() + m.left() + m.right(), content.height() + m.top() + m.bottom()};
}

QSize ScrollRow::minimumSizeHint() const
{
    // Any width: the row scrolls.
    const QMargins m = contentsMargins();
    return {0, widget()->sizeHint().height() + m.top() + m.bottom()};
}

bool ScrollRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport() || event->type() != QEvent::Wheel)
        return QScrollArea::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = horizontalScrollBar();
    // A row that fits leaves the wheel to the page around it.
    if (bar->maximum() <= 0)
        return false;
    const QPoint pixels = wheel->pixelDelta();
    const QPoint angle = wheel->angleDelta();
    int step = !pixels.isNull() ? (std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y())
                                : (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) / 2;
    if (wheel->inverted())
        step = -step;
    bar->setValue(bar->value() - step);
    return true;
}
