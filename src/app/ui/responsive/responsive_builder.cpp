/*
 * Swaps the displayed content when the ResponsiveInfo of the top-level window differs from the one
 * last built for. watchWindow keeps an event filter on that window and moves it after a reparent;
 * resizes and parent changes go to check, which decides whether rebuild runs.
 */
#include "responsive/responsive_builder.h"

#include <QEvent>
#include <QVBoxLayout>

ResponsiveInfo responsiveInfoFor(const QWidget* context)
{
    const QWidget* window = context ? context->window() : nullptr;
    return ResponsiveInfo::fromWidth(window ? window->width() : 0);
}

ResponsiveBuilder::ResponsiveBuilder(Builder builder, QWidget* parent) : QWidget(parent), builder_(std::move(builder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    watchWindow();
    // This first rebuilt signal goes out before anyone can connect, so creators read info() and
    // content() instead.
    rebuild();
}

void ResponsiveBuilder::rebuild()
{
    info_ = responsiveInfoFor(this);
    built_ = true;
    if (content_) {
        layout()->removeWidget(content_);
        // Deferred deletion keeps the old content alive until control returns to the event loop,
        // in case one of its own handlers asked for the rebuild.
        content_->deleteLater();
    }
    content_ = builder_ ? builder_(this, info_) : nullptr;
    if (content_)
        layout()->addWidget(content_);
    emit rebuilt(info_);
}

void ResponsiveBuilder::watchWindow()
{
    QWidget* window = this->window();
    if (window == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    // When this widget is itself the window, event() sees the resize directly and no filter is
    // needed.
    if (window_ && window_ != this)
        window_->installEventFilter(this);
}

void ResponsiveBuilder::check()
{
    if (!built_ || responsiveInfoFor(this) != info_)
        rebuild();
}

bool ResponsiveBuilder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Resize)
        check();
    return QWidget::eventFilter(watched, event);
}

bool ResponsiveBuilder::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        watchWindow();
        check();
    } else if (event->type() == QEvent::Resize && window() == this) {
        check();
    }
    return QWidget::event(event);
}
