#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>

#include <atomic>
#include <map>

namespace kvserver {

// The event loop of a server thread, on Linux epoll. A turn of Qt's own
// loop asks the system about every socket the thread has, so with
// thousands of clients the turns themselves took most of the time; here a
// turn costs the same with two clients or two thousand. Events posted by
// the thread itself (Qt posts some for every message sent) wake nothing:
// they are delivered before the next wait, with no system call.
class EpollEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    // The notifiers of one file descriptor, and the events epoll watches
    // for it now; changes reach epoll just before the next wait, so a
    // notifier turned on and off within one turn costs no system call. A
    // descriptor left without notifiers leaves epoll at once.
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        quint32 watched = 0;
        bool added = false;
        bool changed = false;
    };
    struct Timer {
        QObject* object = nullptr;
        qint64 interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        qint64 dueNs = 0;
        bool firing = false;  // its event is being handled (no recursion)
    };

    static qint64 nowNs();
    static quint32 wantedEvents(const Watch& w);
    void applyChanges();
    // Milliseconds until the next timer is due (-1: none).
    int nextTimeoutMs() const;
    int activateTimers();
    void schedule(int id, qint64 dueNs);
    void deliver(int fd, quint32 events);

    int epoll_ = -1;
    int wakeFd_ = -1;
    QHash<int, Watch> watches_;
    QList<int> changed_;
    // Descriptors epoll cannot watch (regular files): always ready, as
    // poll says of them.
    QList<int> alwaysReady_;
    QHash<int, Timer> timers_;
    std::multimap<qint64, int> due_;  // due time -> timer id
    std::atomic<bool> postedHere_{false};
    std::atomic<bool> wakeWritten_{false};
    std::atomic<bool> interrupted_{false};
};

}  // namespace kvserver
