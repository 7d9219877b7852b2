/*
 * Delays a piece of work until a widget has painted, using a helper object that filters the
 * widget's events. A paint and a fallback timer both lead to fire(), which runs the work at most
 * once. The helper is the widget's child, so it is deleted with it, and its pending timers then do
 * nothing.
 */
#include "main/after_first_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* widget, std::function<void()> work, int fallbackMs)
        : QObject(widget), work_(std::move(work))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !fired_) {
            watched->removeEventFilter(this);
            // After the frame reaches the screen, not inside its paint.
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    void fire()
    {
        if (fired_)
            return;
        fired_ = true;
        if (auto* w = qobject_cast<QWidget*>(parent()))
            w->removeEventFilter(this);
        // The work may delete the widget and with it this object, so it runs from a local and no
        // member is touched afterwards.
        auto work = std::move(work_);
        deleteLater();
        work();
    }

    std::function<void()> work_;
    bool fired_ = false;
};

}  // namespace

void afterFirstFrame(QWidget* widget, std::function<void()> work, int fallbackMs)
{
    new FirstFrameWatch(widget, std::move(work), fallbackMs);
}
