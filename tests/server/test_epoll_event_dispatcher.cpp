// The server's event loop on epoll, on a thread of its own as the server
// runs it: what Qt's own loop does for timers, sockets and events posted
// from other threads, it does too.
#include "epoll_event_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs `body` on a thread whose loop is the epoll one, until it calls
// done(); false when that takes longer than `limitMs`.
bool onEpollThread(const std::function<void(QEventLoop& loop)>& body, int limitMs = 10000)
{
    std::atomic<bool> finished{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] { body(loop); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.exit(1); });
        limit.start(limitMs);
        finished = loop.exec() == 0;
    }));
    thread->setEventDispatcher(new kvserver::EpollEventDispatcher);
    thread->start();
    thread->wait();
    return finished;
}

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

}  // namespace

// Work of other threads reaches the waiting loop: a call posted from a plain
// thread, and a future finished on the thread pool (a PIN hash).
TEST(EpollEventDispatcher, EventsFromOtherThreadsWakeTheLoop)
{
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        std::thread([&loop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QMetaObject::invokeMethod(&loop, [&loop] { loop.exit(0); }, Qt::QueuedConnection);
        }).detach();
    }));
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        auto* watcher = new QFutureWatcher<int>(&loop);
        QObject::connect(watcher, &QFutureWatcher<int>::finished, &loop, [&loop, watcher] {
            loop.exit(watcher->result() == 42 ? 0 : 2);
        });
        watcher->setFuture(QtFuture::makeReadyFuture(0).then(QThreadPool::globalInstance(), [](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return 42;
        }));
    }));
    // Many in a row, each posted while the loop may be waiting or not.
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        auto count = std::make_shared<std::atomic<int>>(0);
        for (int t = 0; t < 4; ++t) {
            std::thread([&loop, count] {
                for (int i = 0; i < 500; ++i)
                    QMetaObject::invokeMethod(
                        &loop,
                        [&loop, count] {
                            if (++*count == 2000)
                                loop.exit(0);
                        },
                        Qt::QueuedConnection);
            }).detach();
        }
    }));
}

// Timers fire in their order, again and again at their interval, not while
// their own event is being handled, and not after they were stopped; a
// zero timer takes turns with the sockets.
TEST(EpollEventDispatcher, TimersFireInOrderAndOnlyWhileRunning)
{
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        auto order = std::make_shared<QList<int>>();
        for (const int ms : {40, 10, 25})
            QTimer::singleShot(ms, &loop, [order, ms] { order->append(ms); });
        QTimer::singleShot(80, &loop, [order, &loop] {
            loop.exit(*order == QList<int>{10, 25, 40} ? 0 : 2);
        });
    }));
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        auto* repeating = new QTimer(&loop);
        auto ticks = std::make_shared<int>(0);
        QObject::connect(repeating, &QTimer::timeout, &loop, [repeating, ticks] {
            if (++*ticks == 3)
                repeating->stop();
        });
        repeating->start(5);
        QTimer::singleShot(120, &loop, [ticks, &loop] { loop.exit(*ticks == 3 ? 0 : 2); });
    }));
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        // A loop run inside a timer's own event does not fire it again.
        auto* timer = new QTimer(&loop);
        auto entered = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, &loop, [timer, entered, &loop] {
            if (++*entered > 1) {
                loop.exit(2);
                return;
            }
            QEventLoop inner;
            QTimer::singleShot(40, &inner, &QEventLoop::quit);
            inner.exec();
            timer->stop();
            loop.exit(0);
        });
        timer->start(1);
    }));
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        auto pair = std::make_shared<SocketPair>();
        auto* zero = new QTimer(&loop);
        QObject::connect(zero, &QTimer::timeout, &loop, [] {});
        zero->start(0);
        auto* readable = new QSocketNotifier(pair->fds[1], QSocketNotifier::Read, &loop);
        QObject::connect(readable, &QSocketNotifier::activated, &loop, [pair, &loop] { loop.exit(0); });
        EXPECT_EQ(::write(pair->fds[0], "x", 1), 1);
    }));
}

// Socket notifiers follow their socket while they are enabled, and one
// removed or disabled by another's handler is not called after.
TEST(EpollEventDispatcher, SocketNotifiersFollowTheirSocketWhileEnabled)
{
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        auto pair = std::make_shared<SocketPair>();
        auto* readable = new QSocketNotifier(pair->fds[1], QSocketNotifier::Read, &loop);
        auto reads = std::make_shared<int>(0);
        QObject::connect(readable, &QSocketNotifier::activated, &loop, [pair, reads, readable, &loop] {
            char c;
            while (::read(pair->fds[1], &c, 1) == 1)
                ++*reads;
            if (*reads == 1) {
                // Off, written to, on again: what came meanwhile is seen.
                readable->setEnabled(false);
                EXPECT_EQ(::write(pair->fds[0], "y", 1), 1);
                QTimer::singleShot(20, readable, [readable] { readable->setEnabled(true); });
            } else if (*reads == 2) {
                loop.exit(0);
            }
        });
        EXPECT_EQ(::write(pair->fds[0], "x", 1), 1);
    }));
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        // Two sockets ready at once; the first one's handler deletes the
        // other's notifier, which is then not called.
        auto a = std::make_shared<SocketPair>();
        auto b = std::make_shared<SocketPair>();
        auto* first = new QSocketNotifier(a->fds[1], QSocketNotifier::Read, &loop);
        auto* second = new QSocketNotifier(b->fds[1], QSocketNotifier::Read, &loop);
        auto called = std::make_shared<int>(0);
        const auto onEither = [called, first, second, a, b, &loop](QSocketNotifier* self) {
            ++*called;
            delete (self == first ? second : first);
            delete self;
            QTimer::singleShot(30, &loop, [called, &loop] { loop.exit(*called == 1 ? 0 : 2); });
        };
        QObject::connect(first, &QSocketNotifier::activated, &loop, [onEither, first] { onEither(first); });
        QObject::connect(second, &QSocketNotifier::activated, &loop, [onEither, second] { onEither(second); });
        EXPECT_EQ(::write(a->fds[0], "x", 1), 1);
        EXPECT_EQ(::write(b->fds[0], "x", 1), 1);
    }));
    EXPECT_TRUE(onEpollThread([](QEventLoop& loop) {
        // A socket the loop watched, closed with its notifier, and another
        // made in its place with the same number within one turn: the new
        // one is watched (its connection would otherwise hang).
        auto first = std::make_shared<std::unique_ptr<SocketPair>>(std::make_unique<SocketPair>());
        auto* old = new QSocketNotifier((*first)->fds[1], QSocketNotifier::Read, &loop);
        QTimer::singleShot(20, &loop, [first, old, &loop] {
            const int number = (*first)->fds[1];
            delete old;
            first->reset();
            auto second = std::make_shared<SocketPair>();
            EXPECT_EQ(second->fds[1], number) << "no number was given again";
            auto* fresh = new QSocketNotifier(second->fds[1], QSocketNotifier::Read, &loop);
            QObject::connect(fresh, &QSocketNotifier::activated, &loop, [second, &loop] { loop.exit(0); });
            EXPECT_EQ(::write(second->fds[0], "x", 1), 1);
        });
    }));
}
