/*
 * Watches the events of a scroll area's viewport and turns upward wheel travel or a downward drag,
 * begun at the top, into one pull distance. setPull is the single place that stores the distance
 * and shows, moves or hides the arrow. release ends the gesture: it clears the pull and asks for a
 * refresh if the threshold was reached. Wheel gestures have no end event, so a short timer lets go
 * of an unfinished one.
 */
#include "widgets/pull_to_refresh.h"

#include "providers/appearance_scope.h"
#include "widgets/app_icons.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

PullToRefresh::PullToRefresh(QScrollArea* area) : QObject(area), area_(area), viewport_(area->viewport())
{
    arrow_ = new AppIconView(AppIcon::refresh, 28, AppearanceScope::current().palette().accent, area->viewport());
    arrow_->setObjectName(QStringLiteral("pullArrow"));
    arrow_->setBackdrop(AppearanceScope::current().palette().surface);
    arrow_->hide();
    wheelRest_ = new QTimer(this);
    wheelRest_->setSingleShot(true);
    wheelRest_->setInterval(350);
    // A wheel that stops short of the threshold lets the arrow go.
    connect(wheelRest_, &QTimer::timeout, this, [this] { setPull(0); });
    viewport_->installEventFilter(this);
}

PullToRefresh* PullToRefresh::attach(QScrollArea* area)
{
    // A second attach returns the first object, so one area never gets two filters from here
    // counting the same pull.
    if (auto* existing = area->findChild<PullToRefresh*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new PullToRefresh(area);
}

void PullToRefresh::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        // Drops a drag in progress, so that enabling again before the button is released does not
        // resume it.
        dragging_ = false;
        setPull(0);
    }
}

bool PullToRefresh::atTop() const
{
    const QScrollBar* bar = area_->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

void PullToRefresh::setPull(int pull)
{
    pull_ = std::max(0, pull);
    if (pull_ == 0) {
        arrow_->hide();
        return;
    }
    // The arrow stops at the threshold though the pull may grow on. Its centre sits at travel / 2
    // + 8, so 53 px down at the full 90.
    const int travel = std::min(pull_, kThreshold);
    arrow_->setColor(AppearanceScope::current().palette().accent);
    arrow_->setBackdrop(AppearanceScope::current().palette().surface);
    arrow_->move((area_->viewport()->width() - arrow_->width()) / 2, travel / 2 - arrow_->height() / 2 + 8);
    arrow_->show();
    arrow_->raise();
}

void PullToRefresh::release()
{
    // Read before setPull clears the distance.
    const bool far = pull_ >= kThreshold;
    setPull(0);
    if (far && enabled_)
        emit refreshRequested();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport_ || !enabled_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Wheel notches are 120 units; a touch pad gives pixels.
        const int up = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() * kThreshold / 240
                                                    : wheel->pixelDelta().y();
        // One notch adds 120 * 90 / 240 = 45, so two reach the threshold.
        if (up > 0 && atTop()) {
            setPull(pull_ + up);
            // Each step restarts the 350 ms wait, so only a pause drops the pull.
            wheelRest_->start();
            if (pull_ >= kThreshold)
                release();
            // Consumed, so the area does not handle the same step as a scroll.
            return true;
        }
        if (up < 0)
            setPull(0);
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && atTop()) {
            dragging_ = true;
            pressAt_ = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moving above the press point gives a negative distance, which setPull holds at 0.
        if (dragging_ && (mouse->buttons() & Qt::LeftButton))
            setPull(mouse->position().toPoint().y() - pressAt_.y());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (dragging_) {
            dragging_ = false;
            release();
        }
        break;
    default:
        break;
    }
    // Mouse events are only observed: the viewport still receives them.
    return QObject::eventFilter(watched, event);
}
