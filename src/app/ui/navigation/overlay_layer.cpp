#include "navigation/overlay_layer.h"

#include "navigation/navigator.h"

#include <QEvent>

OverlayLayer::OverlayLayer(QWidget* host) : QWidget(host)
{
    setObjectName(QStringLiteral("OverlayLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host->rect());
    host->installEventFilter(this);
    show();
    raise();
}

OverlayLayer* OverlayLayer::of(QWidget* context)
{
    if (!context)
        return nullptr;
    if (auto* navigator = Navigator::of(context); navigator && navigator->overlay())
        return navigator->overlay();
    QWidget* window = context->window();
    if (auto* existing = window->findChild<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new OverlayLayer(window);
}

void OverlayLayer::raiseToTop()
{
    raise();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}
