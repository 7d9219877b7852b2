#include "epoll_event_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kvserver {

namespace {
// Events taken from epoll in one turn; more wait for the next.
constexpr int kEventsPerTurn = 256;
constexpr qint64 kNsPerMs = 1000000;
}  // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("cannot make the event loop's epoll descriptors");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event) != 0)
        throw std::runtime_error("cannot watch the event loop's wake-up descriptor");
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(wakeFd_);
    ::close(epoll_);
}

qint64 EpollEventDispatcher::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

quint32 EpollEventDispatcher::wantedEvents(const Watch& w)
{
    return (w.read ? quint32(EPOLLIN) : 0u) | (w.write ? quint32(EPOLLOUT) : 0u)
           | (w.exception ? quint32(EPOLLPRI) : 0u);
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    Watch& w = watches_[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        w.read = notifier;
        break;
    case QSocketNotifier::Write:
        w.write = notifier;
        break;
    case QSocketNotifier::Exception:
        w.exception = notifier;
        break;
    }
    if (!w.changed) {
        w.changed = true;
        changed_.append(fd);
    }
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto it = watches_.find(fd);
    if (it == watches_.end())
        return;
    Watch& w = it.value();
    if (w.read == notifier)
        w.read = nullptr;
    if (w.write == notifier)
        w.write = nullptr;
    if (w.exception == notifier)
        w.exception = nullptr;
    if (wantedEvents(w) == 0) {
        // Its last notifier goes, often just before the descriptor is
        // closed and its number given to a new one within the same turn:
        // it leaves epoll now, while it is still this one.
        if (w.added)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        alwaysReady_.removeAll(fd);
        watches_.erase(it);
        return;
    }
    if (!w.changed) {
        w.changed = true;
        changed_.append(fd);
    }
}

void EpollEventDispatcher::applyChanges()
{
    for (const int fd : std::as_const(changed_)) {
        const auto it = watches_.find(fd);
        if (it == watches_.end())
            continue;
        Watch& w = it.value();
        w.changed = false;
        const quint32 wanted = wantedEvents(w);
        if (w.added && wanted == w.watched)
            continue;
        alwaysReady_.removeAll(fd);
        epoll_event event{};
        event.events = wanted;
        event.data.fd = fd;
        int op = w.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        int result = ::epoll_ctl(epoll_, op, fd, &event);
        // The descriptor was closed and its number given to another one
        // (no longer in epoll), or is there already.
        if (result != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
            result = ::epoll_ctl(epoll_, op = EPOLL_CTL_ADD, fd, &event);
        else if (result != 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
            result = ::epoll_ctl(epoll_, op = EPOLL_CTL_MOD, fd, &event);
        if (result != 0 && errno == EPERM)
            alwaysReady_.append(fd);
        w.added = result == 0;
        w.watched = w.added ? wanted : 0;
    }
    changed_.clear();
}

void EpollEventDispatcher::deliver(int fd, quint32 events)
{
    // Looked up again before each: handling one may remove or replace the
    // others.
    const auto notifierOf = [this, fd](QSocketNotifier* Watch::*which) -> QSocketNotifier* {
        const auto it = watches_.constFind(fd);
        return it == watches_.cend() ? nullptr : it.value().*which;
    };
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
        if (QSocketNotifier* n = notifierOf(&Watch::read)) {
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(n, &event);
        }
    }
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) {
        if (QSocketNotifier* n = notifierOf(&Watch::write)) {
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(n, &event);
        }
    }
    if (events & EPOLLPRI) {
        if (QSocketNotifier* n = notifierOf(&Watch::exception)) {
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(n, &event);
        }
    }
}

void EpollEventDispatcher::schedule(int id, qint64 dueNs)
{
    Timer& t = timers_[id];
    auto range = due_.equal_range(t.dueNs);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == id) {
            due_.erase(it);
            break;
        }
    }
    t.dueNs = dueNs;
    due_.emplace(dueNs, id);
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    Timer t;
    t.object = object;
    t.interval = std::max<qint64>(interval, 0);
    t.type = timerType;
    t.dueNs = nowNs() + t.interval * kNsPerMs;
    timers_.insert(timerId, t);
    due_.emplace(t.dueNs, timerId);
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return false;
    auto range = due_.equal_range(it->dueNs);
    for (auto d = range.first; d != range.second; ++d) {
        if (d->second == timerId) {
            due_.erase(d);
            break;
        }
    }
    timers_.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    QList<int> ids;
    for (auto it = timers_.cbegin(); it != timers_.cend(); ++it)
        if (it->object == object)
            ids.append(it.key());
    for (const int id : std::as_const(ids))
        unregisterTimer(id);
    return !ids.isEmpty();
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> out;
    for (auto it = timers_.cbegin(); it != timers_.cend(); ++it)
        if (it->object == object)
            out.append(TimerInfo(it.key(), int(it->interval), it->type));
    return out;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = timers_.constFind(timerId);
    if (it == timers_.cend())
        return -1;
    const qint64 left = it->dueNs - nowNs();
    return left <= 0 ? 0 : int(std::min<qint64>((left + kNsPerMs - 1) / kNsPerMs, INT_MAX));
}

int EpollEventDispatcher::nextTimeoutMs() const
{
    // A timer whose event is being handled (a loop run inside it) does not
    // count: it cannot fire again until that is over.
    for (const auto& [dueNs, id] : due_) {
        if (timers_.value(id).firing)
            continue;
        const qint64 left = dueNs - nowNs();
        return left <= 0 ? 0 : int(std::min<qint64>((left + kNsPerMs - 1) / kNsPerMs, INT_MAX));
    }
    return -1;
}

int EpollEventDispatcher::activateTimers()
{
    const qint64 now = nowNs();
    // Those due now, in their order; one set again while they fire waits
    // for the next turn.
    std::vector<int> ready;
    for (auto it = due_.cbegin(); it != due_.cend() && it->first <= now; ++it)
        ready.push_back(it->second);
    int fired = 0;
    for (const int id : ready) {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->firing || it->dueNs > now)
            continue;
        qint64 next = it->dueNs + it->interval * kNsPerMs;
        if (next <= now)
            next = now + it->interval * kNsPerMs;
        QObject* object = it->object;
        it->firing = true;
        schedule(id, next);
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        if (const auto again = timers_.find(id); again != timers_.end())
            again->firing = false;
        ++fired;
    }
    return fired;
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    interrupted_.store(false);
    emit awake();
    postedHere_.store(false);
    QCoreApplication::sendPostedEvents();
    if (interrupted_.load())
        return false;
    // Events posted while the others were delivered are delivered at the
    // next turn, without waiting for anything.
    const bool mayWait = (flags & QEventLoop::WaitForMoreEvents) && !postedHere_.load();
    const bool withTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    applyChanges();
    int timeout = 0;
    if (mayWait && alwaysReady_.isEmpty()) {
        emit aboutToBlock();
        // Unless that posted something.
        if (!postedHere_.load())
            timeout = withTimers ? nextTimeoutMs() : -1;
    }
    epoll_event events[kEventsPerTurn];
    int count = ::epoll_wait(epoll_, events, kEventsPerTurn, timeout);
    if (count < 0)
        count = 0;
    int handled = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wakeFd_) {
            // Read before the flag is cleared: cleared first, a wake-up
            // written in between was read here too and left the flag set
            // with nothing to read, so every later one was skipped and the
            // loop slept on posted events. Posted before the flag is
            // cleared, an event is delivered at the start of the next turn.
            eventfd_t ignored;
            ::eventfd_read(wakeFd_, &ignored);
            wakeWritten_.store(false);
            continue;
        }
        if (withNotifiers) {
            deliver(fd, events[i].events);
            ++handled;
        }
    }
    if (withNotifiers) {
        const QList<int> ready = alwaysReady_;
        for (const int fd : ready)
            deliver(fd, EPOLLIN | EPOLLOUT);
        handled += int(ready.size());
    }
    if (withTimers)
        handled += activateTimers();
    return handled > 0;
}

void EpollEventDispatcher::wakeUp()
{
    // Posted by the thread itself: it delivers them before it waits again.
    if (QThread::currentThread() == thread()) {
        postedHere_.store(true);
        return;
    }
    if (!wakeWritten_.exchange(true))
        ::eventfd_write(wakeFd_, 1);
}

void EpollEventDispatcher::interrupt()
{
    interrupted_.store(true);
    if (!wakeWritten_.exchange(true))
        ::eventfd_write(wakeFd_, 1);
}

}  // namespace kvserver
