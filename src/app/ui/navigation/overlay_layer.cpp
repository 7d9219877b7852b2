/*
 * Keeps a click-through layer the size of its host and above the host's other children, visible
 * only while it has child widgets. Child events on the layer itself lead to followChildren(),
 * which decides between showing and hiding, and an event filter on the host handles resizing and
 * new siblings.
 */
#include "navigation/overlay_layer.h"

#include "navigation/navigator.h"

#include <QChildEvent>
#include <QEvent>

#include <algorithm>

OverlayLayer::OverlayLayer(QWidget* host) : QWidget(host)
{
    setObjectName(QStringLiteral("OverlayLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host->rect());
    host->installEventFilter(this);
    raise();
    followChildren(nullptr);
}

OverlayLayer* OverlayLayer::of(QWidget* context)
{
    if (!context)
        return nullptr;
    if (auto* navigator = Navigator::of(context); navigator && navigator->overlay())
        return navigator->overlay();
    QWidget* window = context->window();
    // Only direct children count, so a layer belonging to a host nested deeper in the window is
    // not taken by mistake.
    if (auto* existing = window->findChild<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new OverlayLayer(window);
}

void OverlayLayer::raiseToTop()
{
    raise();
    followChildren(nullptr);
}

void OverlayLayer::followChildren(const QObject* leaving)
{
    const auto& kids = children();
    const bool holdsSomething = std::any_of(kids.begin(), kids.end(), [leaving](const QObject* child) {
        return child != leaving && child->isWidgetType();
    });
    if (holdsSomething) {
        raise();
        // isVisibleTo() looks at the layer's own state even when the window is not shown;
        // isVisible() would be false there and the hide below would be skipped.
        if (!isVisibleTo(parentWidget()))
            show();
    } else if (isVisibleTo(parentWidget())) {
        hide();
    }
}

bool OverlayLayer::event(QEvent* event)
{
    // A widget put in the layer is still being made when this arrives, and
    // showing the layer would show it half made: the layer follows a turn
    // later, unless raiseToTop() already showed it.
    if (event->type() == QEvent::ChildAdded) {
        if (static_cast<QChildEvent*>(event)->child()->isWidgetType())
            QMetaObject::invokeMethod(
                this, [this] { followChildren(nullptr); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::ChildRemoved) {
        // Removal is handled at once, and the child is named so that it no longer counts as
        // content.
        followChildren(static_cast<QChildEvent*>(event)->child());
    }
    return QWidget::event(event);
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        // A barrier still raises itself after this, which is why the navigator also calls
        // raiseToTop() once a route is added.
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}
