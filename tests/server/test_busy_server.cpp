#include "server_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace cloud;

namespace {

// Reads its own document over and over until `stop`, counting answers.
QCoro::Task<> keepReading(std::shared_ptr<Database> db, QString path, const bool* stop, qint64* answered)
{
    while (!*stop) {
        co_await db->doc(path).get();
        ++*answered;
    }
}

// Reads `rounds` times, one after the other; for each read, how many of the
// others' reads were answered while it waited. The most of those.
QCoro::Task<qint64> mostAnsweredMeanwhile(std::shared_ptr<Database> db, QString path, const qint64* answered,
                                          int rounds)
{
    qint64 most = 0;
    for (int i = 0; i < rounds; ++i) {
        const qint64 before = *answered;
        co_await db->doc(path).get();
        most = std::max(most, *answered - before);
    }
    co_return most;
}

QCoro::Task<> allOf(std::vector<QCoro::Task<>> tasks)
{
    for (QCoro::Task<>& t : tasks)
        co_await t;
}

}  // namespace

// One connection to PostgreSQL for many clients that each wait for their
// last answer before asking again: a request waits at most for those that
// were there before it (about one of each other client), however fast the
// others come back.
TEST_F(ServerTest, ARequestWaitingForTheDatabaseIsNotOvertakenByLaterOnes)
{
    auto server = startServer({QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--pool"),
                               QStringLiteral("1")});
    constexpr int kOthers = 40;
    std::vector<std::shared_ptr<Database>> others;
    for (int i = 0; i < kOthers; ++i) {
        others.push_back(Database::create(remoteAt(server->url())));
        run(others.back()->doc(QStringLiteral("busy/c%1").arg(i)).get());
    }
    auto watched = Database::create(remoteAt(server->url()));
    run(watched->doc(QStringLiteral("busy/watched")).get());

    bool stop = false;
    qint64 answered = 0;
    std::vector<QCoro::Task<>> reading;
    for (int i = 0; i < kOthers; ++i)
        reading.push_back(keepReading(others[size_t(i)], QStringLiteral("busy/c%1").arg(i), &stop, &answered));
    const qint64 most = run(mostAnsweredMeanwhile(watched, QStringLiteral("busy/watched"), &answered, 200));
    stop = true;
    run(allOf(std::move(reading)));

    EXPECT_GT(answered, 1000);
    // Those ahead of it, and those that arrived while its request was on
    // the way: a request that can be overtaken is overtaken hundreds of
    // times by clients this eager.
    EXPECT_LE(most, 3 * kOthers);
    RecordProperty("most_answered_meanwhile", int(most));
    std::printf("most answered meanwhile: %lld of %lld\n", static_cast<long long>(most),
                static_cast<long long>(answered));
}

namespace {

// Reads `path` and writes it again in one transaction; `name` joins
// `finished` when it is done.
QCoro::Task<> rewrite(std::shared_ptr<Database> db, QString path, QString name, QStringList* finished)
{
    const DocumentReference ref = db->doc(path);
    std::function<QCoro::Task<>(Transaction&)> bump = [ref](Transaction& tx) -> QCoro::Task<> {
        const DocumentSnapshot s = co_await tx.get(ref);
        tx.update(ref, {{QStringLiteral("n"), i64(s.value(QStringLiteral("n")).toLongLong() + 1)}});
    };
    co_await db->runTransaction(bump);
    finished->append(name);
}

}  // namespace

// A client whose transaction lost once holds the turn while it tries again:
// a transaction writing what it read waits, and one of another company does
// not wait behind it.
TEST_F(ServerTest, ATransactionTriedAgainHoldsBackOnlyWritesToWhatItRead)
{
    auto server = startServer({QStringLiteral("--threads"), QStringLiteral("2")});
    const QString mine = QStringLiteral("empresas/e1/turnosAbiertos/w1");
    const QString elsewhere = QStringLiteral("empresas/e2/turnosAbiertos/w2");
    auto holderStore = remoteAt(server->url());
    auto holder = Database::create(holderStore);
    run(holder->doc(mine).set({{QStringLiteral("n"), i64(0)}}));
    run(holder->doc(elsewhere).set({{QStringLiteral("n"), i64(0)}}));
    auto sameCompany = Database::create(remoteAt(server->url()));
    auto otherCompany = Database::create(remoteAt(server->url()));
    run(sameCompany->doc(mine).get());
    run(otherCompany->doc(elsewhere).get());

    ASSERT_TRUE(run(holderStore->awaitTransactionTurn(500)));
    run(holder->doc(mine).get());
    QStringList finished;
    // The one that would overtake the holder starts first.
    QCoro::Task<> blocked = rewrite(sameCompany, mine, QStringLiteral("same"), &finished);
    run(rewrite(otherCompany, elsewhere, QStringLiteral("other"), &finished));
    EXPECT_EQ(finished, QStringList{QStringLiteral("other")});
    holderStore->releaseTransactionTurn();
    run(std::move(blocked));
    EXPECT_EQ(finished, (QStringList{QStringLiteral("other"), QStringLiteral("same")}));
    EXPECT_EQ(run(holder->doc(mine).get()).value(QStringLiteral("n")).toLongLong(), 1);
}
