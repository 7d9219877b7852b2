#include "widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace {

class WheelGuardFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            // Qt gives a wheel-focus control the focus as the wheel reaches
            // it; a control guarded here takes it from Tab and clicks only.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && WheelGuard::guards(widget) && widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !WheelGuard::guards(widget) || widget->hasFocus())
            return false;
        passToPage(widget, static_cast<QWheelEvent*>(event));
        return true;
    }

private:
    // Offers the wheel to each container above the control, as Qt does with
    // a wheel nobody takes, until one scrolls with it.
    static void passToPage(QWidget* control, QWheelEvent* wheel)
    {
        const QPointF global = wheel->globalPosition();
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            QWheelEvent copy(up->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                             wheel->pointingDevice());
            QPointer<QWidget> alive(up);
            QCoreApplication::sendEvent(up, &copy);
            if (copy.isAccepted() || !alive || up->isWindow())
                break;
        }
        // Taken here, whatever the page did: the control must not see it.
        wheel->accept();
    }
};

QPointer<WheelGuardFilter> installedWheelGuard;

}  // namespace

namespace WheelGuard {

void install(QCoreApplication* app)
{
    if (!app || installedWheelGuard)
        return;
    installedWheelGuard = new WheelGuardFilter(app);
    app->installEventFilter(installedWheelGuard);
}

bool guards(const QWidget* widget)
{
    if (!widget)
        return false;
    // A scroll bar is how a page scrolls; every other slider holds a value.
    if (qobject_cast<const QAbstractSlider*>(widget))
        return !qobject_cast<const QScrollBar*>(widget);
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace WheelGuard
