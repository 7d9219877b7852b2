#include "run_server.h"

#include "document_server.h"
#include "epoll_event_dispatcher.h"
#include "platform/async/report_failures.h"
#include "platform/mail/smtp_transfer.h"
#include "platform/registry/on_demand_module.h"
#include "platform/signin/rs256_verify.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// The SMTP module's entry, linked into the server (CMakeLists.txt).
extern "C" bool kalvento_mail_send(const platform::SmtpTransfer& transfer, long* status, QString* error);
extern "C" bool kalvento_verify_rs256(const QByteArray& modulus, const QByteArray& exponent,
                                      const QByteArray& signingInput, const QByteArray& signature);

namespace kvserver {

namespace {

// Threads serving clients when the command line does not say.
constexpr int kMostDefaultThreads = 8;
// Connections waiting to be taken on each listening socket: room for a
// burst while the event loop is busy.
constexpr int kListenBacklog = 1024;

void announce(const DocumentServer& server)
{
    // Whoever started us (a script, a test) reads the address from here.
    std::printf("listening on %s\n", qPrintable(server.address()));
    if (!server.config().enforceRules)
        std::printf("WARNING: the access rules are off (--no-enforce-rules): every holder of an access key "
                    "reads and writes the whole database. For the store's own tests only.\n");
    std::fflush(stdout);
}

void failStart(const QString& error)
{
    std::fprintf(stderr, "kalvento-server: %s\n", qPrintable(error));
    QCoreApplication::exit(1);
}

QCoro::Task<> startServer(DocumentServer* server)
{
    const std::optional<QString> error = co_await server->start();
    if (error) {
        failStart(*error);
        co_return;
    }
    announce(*server);
}

// A socket listening on `address` and `port` that other sockets of this
// process listen beside (SO_REUSEPORT): the kernel spreads the new
// connections over them. -1 and `error` when it cannot be made.
int sharedListeningSocket(const QHostAddress& address, quint16 port, QString* error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool any = address == QHostAddress(QHostAddress::Any);
    const bool v6 = any || address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (!any) {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&a->sin6_addr, bytes.c, sizeof bytes.c);
        }
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *a;
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int on = 1;
    // Any address takes IPv4 too, as Qt's listen does.
    const int v6only = any ? 0 : 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
        || (v6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0)
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0
        || ::listen(fd, kListenBacklog) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

// The servers of one process, one per thread: the first on the main
// thread, the others each on a thread of its own, all taking connections on
// one port. The address is printed once every one takes connections.
class ServerThreads {
public:
    ServerThreads(ServerConfig config, int count) : config_(std::move(config)), count_(count) {}

    ~ServerThreads()
    {
        for (const auto& thread : threads_) {
            thread->quit();
            thread->wait();
        }
        threads_.clear();
        primary_.reset();
    }

    QCoro::Task<> start()
    {
        std::vector<int> sockets;
        QString error;
        quint16 port = config_.port;
        for (int i = 0; i < count_; ++i) {
            const int fd = sharedListeningSocket(config_.address, port, &error);
            if (fd < 0) {
                for (const int open : sockets)
                    ::close(open);
                failStart(QStringLiteral("cannot listen on %1:%2: %3")
                              .arg(config_.address.toString())
                              .arg(port)
                              .arg(error));
                co_return;
            }
            sockets.push_back(fd);
            port = portOf(fd);
        }
        primary_ = std::make_unique<DocumentServer>(config_);
        const std::optional<QString> failed = co_await primary_->start(sockets.front());
        if (failed) {
            for (size_t i = 1; i < sockets.size(); ++i)
                ::close(sockets[i]);
            failStart(*failed);
            co_return;
        }
        waiting_ = count_ - 1;
        DocumentServer* primary = primary_.get();
        for (size_t i = 1; i < sockets.size(); ++i) {
            const int fd = sockets[i];
            threads_.emplace_back(QThread::create([this, primary, fd] {
                DocumentServer server(config_, *primary);
                QEventLoop loop;
                async::reportingFailures(startOther(&server, fd));
                loop.exec();
            }));
            threads_.back()->setEventDispatcher(new EpollEventDispatcher);
            threads_.back()->start();
        }
        if (waiting_ == 0)
            announce(*primary_);
    }

private:
    QCoro::Task<> startOther(DocumentServer* server, int fd)
    {
        const std::optional<QString> failed = co_await server->start(fd);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, failed] {
                if (failed) {
                    failStart(*failed);
                } else if (--waiting_ == 0) {
                    announce(*primary_);
                }
            },
            Qt::QueuedConnection);
    }

    const ServerConfig config_;
    const int count_;
    std::unique_ptr<DocumentServer> primary_;
    std::vector<std::unique_ptr<QThread>> threads_;
    int waiting_ = 0;
};

// Every connection is a descriptor, those still without a key included:
// the soft limit (often 1024) would be reached long before the server's own
// limits, so it is raised to what the system allows.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int runServer(int argc, char** argv, const ConfigAdjust& adjust)
{
    raiseDescriptorLimit();
    // The server has no GLib sources to serve, and each request crosses the
    // loop several times.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    platform::OnDemandModule::provideLinkedIn(QStringLiteral("kalvento_mail"), "kalvento_mail_send",
                                              reinterpret_cast<void (*)()>(&kalvento_mail_send));
    platform::OnDemandModule::provideLinkedIn(QStringLiteral("kalvento_rs256"), "kalvento_verify_rs256",
                                              reinterpret_cast<void (*)()>(&kalvento_verify_rs256));
    QCoreApplication::setApplicationName(QStringLiteral("kalvento-server"));
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("%s", qPrintable(usage()));
        return 0;
    }
    ServerConfig config;
    std::optional<QString> error;
    if (adjust)
        error = adjust(arguments, config);
    if (!error)
        error = parseArguments(arguments, config);
    if (error) {
        std::fprintf(stderr, "kalvento-server: %s\n", qPrintable(*error));
        return 2;
    }
    // One thread's event loop serves its clients one after the other: the
    // others take their own share of the connections, each with its own
    // connections to the database.
    const int threads =
        config.threads > 0 ? config.threads : std::clamp(QThread::idealThreadCount(), 1, kMostDefaultThreads);
    if (threads == 1) {
        DocumentServer server(std::move(config));
        async::reportingFailures(startServer(&server));
        return app.exec();
    }
    ServerThreads servers(std::move(config), threads);
    async::reportingFailures(servers.start());
    return app.exec();
}

}  // namespace kvserver
