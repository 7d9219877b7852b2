// Connections that never present a key, by the thousand, against one server
// process on loopback: real sockets that stay idle or connect and drop at
// once, while clients that presented their key keep clocking.
#include "server_fixture.h"

#include "platform/async/report_failures.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TCP connection to the server from a loopback address of its own
// (127.0.0.x), or -1.
int connectFrom(int lastOctet, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | unsigned(lastOctet));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset, as a client that vanishes does, leaving nothing in
// TIME_WAIT.
void drop(int fd)
{
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// Whether the server closed the connection (end of file or reset).
bool closedByServer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

int countClosed(const std::vector<int>& fds)
{
    return int(std::count_if(fds.begin(), fds.end(), [](int fd) { return closedByServer(fd); }));
}

// This process holds a thousand idle sockets besides its clients.
void raiseOpenFiles()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// One clock event of one client: a transaction that reads its counter and
// writes an event beside it.
QCoro::Task<> clockOnce(std::shared_ptr<cloud::Database> db, int client, std::shared_ptr<qint64> tookMs,
                        std::shared_ptr<QString> error)
{
    QElapsedTimer took;
    took.start();
    try {
        const cloud::DocumentReference counter = db->doc(QStringLiteral("clocks/c%1").arg(client));
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [db, counter](cloud::Transaction& tx) -> QCoro::Task<> {
            const cloud::DocumentSnapshot s = co_await tx.get(counter);
            const qint64 n = s.value(QStringLiteral("n")).toLongLong() + 1;
            tx.set(counter, {{QStringLiteral("n"), QVariant::fromValue<qint64>(n)}});
            tx.set(db->doc(counter.path() + QStringLiteral("/events/e%1").arg(n)),
                   {{QStringLiteral("at"), QDateTime::currentDateTimeUtc()}});
        };
        co_await db->runTransaction(body);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    *tookMs = took.elapsed();
}

}  // namespace

// 1,000 idle sockets and 5,000 connect-and-drop attempts, from 41 loopback
// addresses, while 20 clients that presented their key clock in rounds:
// every request of theirs is answered, the idle sockets past the limits are
// closed at once and the rest when their time is over, and afterwards a new
// client is served at once.
TEST_F(ServerTest, IdleAndDroppedConnectionsDoNotKeepSignedInClientsWaiting)
{
    raiseOpenFiles();
    // The limits as shipped, with a shorter time to present the key, so the
    // test waits for it; on several threads, whatever the machine, so that
    // the limits are seen to hold for the process, not for each thread.
    auto server = startServer({QStringLiteral("--unauthenticated-ms"), QStringLiteral("3000"),
                               QStringLiteral("--threads"), QStringLiteral("4")});
    const quint16 port = server->port();

    std::vector<std::shared_ptr<cloud::Database>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(cloud::Database::create(remoteAt(server->url())));
        run(clients.back()->doc(QStringLiteral("clocks/c%1").arg(i)).set({{QStringLiteral("n"), i64(0)}}));
    }

    // From one address, no more than 32 wait for their key: the rest are
    // closed as soon as they are taken.
    std::vector<int> oneAddress;
    for (int i = 0; i < 40; ++i)
        oneAddress.push_back(connectFrom(200, port));
    ASSERT_EQ(std::count(oneAddress.begin(), oneAddress.end(), -1), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return countClosed(oneAddress) >= 8; }));
    EXPECT_EQ(countClosed(oneAddress), 8);
    for (int fd : oneAddress)
        drop(fd);
    // Those let in were released as their connections went.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const int fd = connectFrom(200, port);
        const bool open = fd >= 0 && !testsupport::waitUntil([&] { return closedByServer(fd); }, 200);
        if (fd >= 0)
            drop(fd);
        return open;
    }));

    // One round: every client clocks once, all at the same time; false when
    // one of them is not answered.
    QStringList errors;
    const auto clockRound = [&](std::vector<qint64>& latencies) {
        std::vector<std::shared_ptr<qint64>> took;
        std::vector<std::shared_ptr<QString>> failed;
        for (int i = 0; i < 20; ++i) {
            took.push_back(std::make_shared<qint64>(-1));
            failed.push_back(std::make_shared<QString>());
            async::reportingFailures(clockOnce(clients[size_t(i)], i, took.back(), failed.back()));
        }
        if (!testsupport::waitUntil(
                [&] { return std::all_of(took.begin(), took.end(), [](const auto& t) { return *t >= 0; }); }))
            return false;
        for (int i = 0; i < 20; ++i) {
            latencies.push_back(*took[size_t(i)]);
            if (!failed[size_t(i)]->isEmpty())
                errors << *failed[size_t(i)];
        }
        return true;
    };
    const auto p99Of = [](std::vector<qint64> all) {
        std::sort(all.begin(), all.end());
        return all[std::min(all.size() - 1, all.size() * 99 / 100)];
    };
    // The same rounds before the flood, for a figure to set the flood's
    // beside.
    std::vector<qint64> quiet;
    for (int round = 0; round < 5; ++round)
        ASSERT_TRUE(clockRound(quiet));
    const qint64 quietP99 = p99Of(quiet);

    std::atomic<bool> flooding{true};
    std::atomic<int> failedConnects{0};
    std::vector<int> idle;
    std::thread flood([&] {
        // 25 idle sockets from each of 40 addresses: under the limit of one
        // address, over the limit of all.
        for (int a = 0; a < 40; ++a)
            for (int i = 0; i < 25; ++i) {
                const int fd = connectFrom(10 + a, port);
                if (fd < 0)
                    ++failedConnects;
                else
                    idle.push_back(fd);
            }
        for (int i = 0; i < 5000; ++i) {
            const int fd = connectFrom(100, port);
            if (fd < 0)
                ++failedConnects;
            else
                drop(fd);
        }
        flooding = false;
    });

    std::vector<qint64> latencies;
    int rounds = 0;
    bool answered = true;
    while (answered && (flooding || rounds < 5)) {
        answered = clockRound(latencies);
        rounds += answered ? 1 : 0;
    }
    flood.join();
    ASSERT_TRUE(answered) << "a signed-in client was not answered";
    EXPECT_EQ(failedConnects.load(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const qint64 p99 = p99Of(latencies);
    const qint64 worst = *std::max_element(latencies.begin(), latencies.end());
    RecordProperty("clock_requests", int(latencies.size()));
    RecordProperty("clock_p99_ms", int(p99));
    std::printf("flood: %zu clock transactions in %d rounds, p99 %lld ms, worst %lld ms; without it p99 %lld ms\n",
                latencies.size(), rounds, static_cast<long long>(p99), static_cast<long long>(worst),
                static_cast<long long>(quietP99));

    // At most 512 wait for their key in all: the rest of the thousand were
    // closed when taken, and the 512 when their time was over.
    ASSERT_EQ(idle.size(), 1000u);
    EXPECT_GE(countClosed(idle), 1000 - 512);
    EXPECT_TRUE(testsupport::waitUntil([&] { return countClosed(idle) == 1000; }, 15000)) << countClosed(idle);
    for (int fd : idle)
        drop(fd);

    // A new client is served at once, and the old ones go on.
    QElapsedTimer fresh;
    fresh.start();
    auto late = cloud::Database::create(remoteAt(server->url()));
    EXPECT_EQ(run(late->doc(QStringLiteral("clocks/c0")).get()).exists(), true);
    std::printf("flood: a new client after it was answered in %lld ms\n", static_cast<long long>(fresh.elapsed()));
    RecordProperty("new_client_ms", int(fresh.elapsed()));
    qint64 events = 0;
    for (int i = 0; i < 20; ++i)
        events += run(clients[size_t(i)]->doc(QStringLiteral("clocks/c%1").arg(i)).get())
                      .value(QStringLiteral("n"))
                      .toLongLong();
    EXPECT_EQ(events, qint64(rounds + 5) * 20);
    EXPECT_TRUE(server->running()) << server->errors().toStdString();
}
