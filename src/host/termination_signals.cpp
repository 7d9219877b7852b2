#include "host/termination_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};

// The end the handler writes to; -1 while no instance listens.
std::atomic<int> g_writeEnd{-1};
struct sigaction g_previous[std::size(kHandled)];

void onTerminationSignal(int number)
{
    const int saved = errno;
    const int fd = g_writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // Non-blocking: with the socket full, the signals already waiting
        // will end the program all the same.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return;  // the signals keep their default: the process ends as before
    g_writeEnd.store(ends[1]);
    notifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // The handler is used once; the next such signal takes its default.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kHandled); ++i)
        ::sigaction(kHandled[i], &action, &g_previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    for (size_t i = 0; i < std::size(kHandled); ++i)
        ::sigaction(kHandled[i], &g_previous[i], nullptr);
    const int readEnd = int(notifier_->socket());
    delete notifier_;
    ::close(readEnd);
    ::close(g_writeEnd.exchange(-1));
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    ssize_t n = 0;
    while ((n = ::read(int(notifier_->socket()), numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit received(numbers[i]);
}
