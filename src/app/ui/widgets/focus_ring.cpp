/*
 * Records on each widget, as a dynamic property, whether its current focus came from the keyboard.
 * An application-wide event filter writes the property on focus changes, and hasKeyboardFocus()
 * reads it back when a control decides whether to draw the ring with paint(). Without install()
 * the property is not set here and hasKeyboardFocus() finds no keyboard focus.
 */
#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace {

constexpr const char* kKeyboardFocus = "keyboardFocus";

class FocusTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // FocusOut always gives false here, so losing focus clears the mark.
        const bool keyboard = event->type() == QEvent::FocusIn &&
                              FocusRing::isKeyboardReason(static_cast<QFocusEvent*>(event)->reason());
        if (widget->property(kKeyboardFocus).toBool() != keyboard) {
            widget->setProperty(kKeyboardFocus, keyboard);
            // Style sheets read dynamic properties only when polished.
            if (qobject_cast<QAbstractButton*>(widget)) {
                widget->style()->unpolish(widget);
                widget->style()->polish(widget);
            }
            widget->update();
        }
        // The event is only observed; returning true would keep the widget from receiving its
        // focus change.
        return false;
    }
};

}  // namespace

namespace FocusRing {

bool isKeyboardReason(int focusReason)
{
    switch (static_cast<Qt::FocusReason>(focusReason)) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

bool hasKeyboardFocus(const QWidget* widget)
{
    return widget->hasFocus() && widget->property(kKeyboardFocus).toBool();
}

void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    // The inset is half the 2 px pen, so the stroke stays inside: a rect 100 wide gets a path from
    // 1 to 99, painted from 0 to 100.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void install()
{
    static QPointer<FocusTracker> tracker;
    // The QPointer turns null when the application deletes its tracker, so repeated calls add no
    // second filter, yet a new application object gets its own.
    if (tracker || !qApp)
        return;
    tracker = new FocusTracker(qApp);
    qApp->installEventFilter(tracker);
}

}  // namespace FocusRing
