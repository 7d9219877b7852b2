/*
 * Keeps pages and modal routes on one stack, the last entry being the top, and hands each opener a
 * task that finishes when its route is removed. push() and showModal() both end in addRoute(),
 * which stores the route and waits on its Completer; pop(), close() and the replacing calls all
 * end in removeRoute(), which takes the widget down and completes that result. Since waiters
 * resume on a later turn of the event loop, the stack is already settled when an opener goes on.
 * Escape and Alt+Left come in through an application-wide event filter.
 */
#include "navigation/navigator.h"

#include "async/report_failures.h"
#include "navigation/app_screen.h"
#include "navigation/completer.h"
#include "navigation/modal_barrier.h"
#include "navigation/overlay_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QWidget>

namespace {
// The navigator constructed last; the pointer turns null by itself when that one is destroyed.
QPointer<Navigator> currentNavigator;
const char* kNavigatorProperty = "kalventoNavigator";
}  // namespace

// Held by shared pointer from both the stack and the coroutine waiting in addRoute(), so the
// result outlives the route's removal from the stack. The widgets are guarded pointers because Qt
// may delete them first.
struct Navigator::Route {
    enum class Kind { page, modal };
    Kind kind = Kind::page;
    QPointer<QWidget> widget;        // the page, or the modal's content
    QPointer<ModalBarrier> barrier;  // modal routes only
    Completer<QVariant> result;
};

Navigator::Navigator(QStackedLayout* pages, QWidget* host, QObject* parent)
    : QObject(parent), pages_(pages), host_(host)
{
    host->setProperty(kNavigatorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    overlay_ = new OverlayLayer(host);
    currentNavigator = this;
    qApp->installEventFilter(this);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !host_ || !watched->isWidgetType())
        return false;
    // Only keys typed in this window: a pop-up list or another window keeps
    // its own Escape.
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != host_->window() || !host_->isVisible())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    const bool altLeft = key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier;
    if (!escape && !altLeft)
        return false;
    if (routes_.empty())
        return false;
    // This is a reference into routes_, and dismiss() or goBack() can erase that very entry, so
    // nothing may be read through it after those calls.
    const auto& top = routes_.back();
    if (top->kind == Route::Kind::modal) {
        // A dialog or sheet closes on Escape where it may be dismissed;
        // nothing beneath it reacts either way.
        if (escape && top->barrier && top->barrier->isDismissible())
            top->barrier->dismiss();
        return true;
    }
    if (auto* screen = qobject_cast<AppScreen*>(top->widget.data()))
        return screen->goBack();
    return false;
}

// complete() only schedules the waiters, so they run after this destructor has finished and must
// not count on the navigator.
Navigator::~Navigator()
{
    // Waiters learn their screen is gone rather than waiting forever.
    for (auto& route : routes_)
        route->result.complete(QVariant());
    if (host_)
        host_->setProperty(kNavigatorProperty, QVariant());
}

// The nearest marked ancestor wins, so a nested host finds its own navigator. A null widget goes
// straight to the fallback, which can itself be null.
Navigator* Navigator::of(const QWidget* widget)
{
    for (auto* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kNavigatorProperty);
        if (v.isValid()) {
            if (auto* navigator = qobject_cast<Navigator*>(v.value<QObject*>()))
                return navigator;
        }
    }
    return currentNavigator.data();
}

Navigator* Navigator::current()
{
    return currentNavigator.data();
}

QCoro::Task<QVariant> Navigator::addRoute(std::shared_ptr<Route> route)
{
    // A QCoro task starts running when it is called, so the route is on the stack by the time
    // addRoute() first suspends and returns to its caller; push() relies on that when it calls
    // showTopPage() next.
    routes_.push_back(route);
    if (overlay_)
        overlay_->raiseToTop();
    emit stackChanged();
    co_return co_await route->result;
}

QCoro::Task<QVariant> Navigator::push(QWidget* screen)
{
    auto route = std::make_shared<Route>();
    route->widget = screen;
    pages_->addWidget(screen);
    pages_->setCurrentWidget(screen);
    auto task = addRoute(route);
    showTopPage();
    return task;
}

QCoro::Task<QVariant> Navigator::pushReplacement(QWidget* screen, const QVariant& result)
{
    int top = -1;
    for (int i = depth() - 1; i >= 0; --i) {
        if (routes_[i]->kind == Route::Kind::page) {
            top = i;
            break;
        }
    }
    // The new page goes in before the old one leaves, so the layout has a page to show throughout.
    // Pushing appends, so `top` stays valid: with A, B and a new C, `top` is 1 and removing it
    // leaves A, C.
    auto task = push(screen);
    if (top >= 0)
        removeRoute(top, result);
    return task;
}

void Navigator::replaceAll(QWidget* screen)
{
    async::reportingFailures(push(screen));
    // The new screen is the last entry, so taking index 0 until one route is left removes all the
    // others.
    while (depth() > 1)
        removeRoute(0, QVariant());
}

QCoro::Task<QVariant> Navigator::showModal(QWidget* content, int placement, bool dismissible,
                                           const QColor& barrierColor, int maxWidth, double maxHeightFactor,
                                           std::function<QCoro::Task<bool>()> mayDismiss)
{
    auto route = std::make_shared<Route>();
    route->kind = Route::Kind::modal;
    route->widget = content;
    QPointer<QWidget> guard(content);
    QPointer<Navigator> self(this);
    auto dismiss = dismissible ? std::function<void()>([self, guard, mayDismiss] {
        if (!guard || !self)
            return;
        if (!mayDismiss) {
            self->close(guard, QVariant());
            return;
        }
        // The pointers and the question are passed as parameters, not captured: parameters are
        // copied into the coroutine's frame, while captures would die with this temporary lambda.
        // Both pointers are tested again after the wait, since the dialog or the navigator may
        // have gone meanwhile.
        async::reportingFailures([](QPointer<Navigator> self, QPointer<QWidget> guard,
                                    std::function<QCoro::Task<bool>()> ask) -> QCoro::Task<> {
            const bool go = co_await ask();
            if (go && self && guard)
                self->close(guard, QVariant());
        }(self, guard, mayDismiss));
    })
                               : std::function<void()>();
    // An empty callback is what makes the barrier report itself as not dismissible.
    route->barrier = new ModalBarrier(host_, content, static_cast<ModalBarrier::Placement>(placement), barrierColor,
                                      maxWidth, maxHeightFactor, dismiss);
    return addRoute(route);
}

QCoro::Task<QVariant> Navigator::showDialog(QWidget* content, DialogOptions options)
{
    return showModal(content, static_cast<int>(ModalBarrier::Placement::center), options.dismissible,
                     options.barrierColor, options.maxWidth, 0.9, std::move(options.mayDismiss));
}

QCoro::Task<QVariant> Navigator::showBottomSheet(QWidget* content, BottomSheetOptions options)
{
    return showModal(content, static_cast<int>(ModalBarrier::Placement::bottom), options.dismissible,
                     options.barrierColor, options.maxWidth, options.maxHeightFactor, std::move(options.mayDismiss));
}

bool Navigator::canPop() const
{
    if (routes_.empty())
        return false;
    return routes_.back()->kind == Route::Kind::modal || pages().size() > 1;
}

bool Navigator::pop(const QVariant& result)
{
    if (!canPop())
        return false;
    removeRoute(depth() - 1, result);
    return true;
}

bool Navigator::close(const QWidget* widget, const QVariant& result)
{
    const int index = indexOf(widget);
    if (index < 0)
        return false;
    // Routes above go first, from the top down: closing index 1 of 4 removes 3, 2 and then 1. Only
    // the last gets `result`. Unlike pop(), this does not spare the last page.
    while (depth() - 1 > index)
        removeRoute(depth() - 1, QVariant());
    removeRoute(index, result);
    return true;
}

void Navigator::removeRoute(int index, const QVariant& result)
{
    // This copy keeps the route alive after the erase, as its widgets and result are still needed
    // below.
    auto route = routes_[index];
    routes_.erase(routes_.begin() + index);
    if (route->kind == Route::Kind::page) {
        if (route->widget) {
            pages_->removeWidget(route->widget);
            route->widget->hide();
            // Deletion is deferred because the call often comes from a handler of this same
            // widget, such as its back button. Taking a widget out of the layout does not hide it,
            // hence the hide() before.
            route->widget->deleteLater();
        }
    } else if (route->barrier) {
        route->barrier->hide();
        route->barrier->deleteLater();
    }
    showTopPage();
    route->result.complete(result);
    emit stackChanged();
}

void Navigator::showTopPage()
{
    if (QWidget* top = topPage())
        pages_->setCurrentWidget(top);
    // A dialog or sheet is seen only while no page was pushed above it.
    bool pageAbove = false;
    // For page A, dialog M, page B, dialog N the walk from the top shows N, then meets B and hides
    // M.
    for (int i = depth() - 1; i >= 0; --i) {
        const auto& route = routes_[i];
        if (route->kind == Route::Kind::page)
            pageAbove = true;
        else if (route->barrier)
            route->barrier->setVisible(!pageAbove);
    }
}

int Navigator::indexOf(const QWidget* widget) const
{
    // The walk goes up from `widget`, so any control inside a page or dialog finds its route, the
    // innermost one first. A route whose widget was deleted holds null and never matches.
    for (auto* w = widget; w; w = w->parentWidget()) {
        for (int i = depth() - 1; i >= 0; --i) {
            if (routes_[i]->widget == w)
                return i;
        }
    }
    return -1;
}

QList<QWidget*> Navigator::pages() const
{
    QList<QWidget*> out;
    for (const auto& route : routes_) {
        if (route->kind == Route::Kind::page && route->widget)
            out << route->widget;
    }
    return out;
}

QWidget* Navigator::topPage() const
{
    for (int i = depth() - 1; i >= 0; --i) {
        if (routes_[i]->kind == Route::Kind::page && routes_[i]->widget)
            return routes_[i]->widget;
    }
    return nullptr;
}

bool Navigator::contains(const QWidget* widget) const
{
    return indexOf(widget) >= 0;
}

bool closeRoute(const QWidget* widget, const QVariant& result)
{
    auto* navigator = Navigator::of(widget);
    return navigator && navigator->close(widget, result);
}
