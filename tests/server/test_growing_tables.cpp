#include "server_fixture.h"

#include <QTest>

using namespace cloud;

// A database that starts empty and fills up while the server runs, as a new
// installation does. Each test has a cluster of its own, so that what
// PostgreSQL's autovacuum does to the tables is the test's alone.

namespace {

struct TableReads {
    qint64 wholeTableRows = 0;  // rows read by scans of the whole table
    qint64 keyLookups = 0;
};

TableReads documentReads(const testsupport::PostgresCluster& cluster)
{
    const QStringList v = cluster
                              .sql(QStringLiteral("SELECT seq_tup_read || ' ' || coalesce(idx_scan, 0) FROM "
                                                  "pg_stat_user_tables WHERE relname = 'kv_documents'"))
                              .split(QLatin1Char(' '));
    return {v.value(0).toLongLong(), v.value(1).toLongLong()};
}

// How many rows PostgreSQL's statistics of the table count; below zero
// while nothing has ever measured it.
double statisticsRows(const testsupport::PostgresCluster& cluster)
{
    return cluster.sql(QStringLiteral("SELECT reltuples FROM pg_class WHERE relname = 'kv_documents'")).toDouble();
}

void fill(const testsupport::PostgresCluster& cluster, const QString& prefix, int count)
{
    cluster.sql(QStringLiteral("INSERT INTO kv_documents (path, parent, collection, data, version, update_time) "
                               "SELECT '%1/g' || i, '', '%1', '{\"n\": 1}', 1, 0 FROM generate_series(1, %2) i")
                    .arg(prefix)
                    .arg(count));
}

}  // namespace

class GrowingTablesTest : public ServerTest {
protected:
    std::unique_ptr<testsupport::ServerProcess> serveOwnCluster(const QString& options, QStringList extra = {})
    {
        own_.setExtraOptions(options);
        own_.start();
        EXPECT_TRUE(own_.running());
        extra.prepend(QStringLiteral("--no-enforce-rules"));
        auto server = std::make_unique<testsupport::ServerProcess>(own_.conninfo(), shared().credentials(),
                                                                   std::move(extra));
        EXPECT_TRUE(server->start()) << server->errors().toStdString();
        return server;
    }

    testsupport::PostgresCluster own_;
};

// A connection plans a statement for good after a few runs. The check of a
// transaction's reads, planned while the documents were a handful, must
// still look each one up by its key when they are many: read whole, every
// commit would cost more than the last as the table grows.
TEST_F(GrowingTablesTest, ATransactionsReadCheckPlannedOnAFewDocumentsStillReadsByKeyWhenTheyAreMany)
{
    // Autovacuum off: the table is measured by nobody, as in a new
    // database's first minute.
    auto server = serveOwnCluster(QStringLiteral("-c autovacuum=off"),
                                  {QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--pool"),
                                   QStringLiteral("1")});
    ASSERT_TRUE(server->running());
    auto db = Database::create(remoteAt(server->url()));
    for (int i = 0; i < 20; ++i)
        run(db->doc(QStringLiteral("grow/d%1").arg(i)).set({{QStringLiteral("n"), i64(0)}}));
    const DocumentReference counter = db->doc(QStringLiteral("grow/d0"));
    std::function<QCoro::Task<>(Transaction&)> bump = [counter](Transaction& tx) -> QCoro::Task<> {
        const DocumentSnapshot s = co_await tx.get(counter);
        tx.set(counter, {{QStringLiteral("n"), i64(s.value(QStringLiteral("n")).toLongLong() + 1)}});
    };
    for (int i = 0; i < 10; ++i)
        run(db->runTransaction(bump));

    constexpr int kMany = 20000;
    fill(own_, QStringLiteral("grow"), kMany);
    const TableReads before = documentReads(own_);
    constexpr int kCommits = 20;
    for (int i = 0; i < kCommits; ++i)
        run(db->runTransaction(bump));
    // A connection's counts reach the statistics once a second at most, at
    // the end of a transaction: the server is kept reading until they do.
    TableReads after;
    testsupport::waitUntil(
        [&] {
            run(counter.get());
            after = documentReads(own_);
            return after.keyLookups - before.keyLookups >= kCommits;
        },
        20000);
    EXPECT_EQ(run(counter.get()).value(QStringLiteral("n")).toLongLong(), 10 + kCommits);
    ASSERT_GE(after.keyLookups - before.keyLookups, kCommits) << "the server's reads never reached the statistics";
    // One commit reading the whole table would read kMany rows.
    EXPECT_LT(after.wholeTableRows - before.wholeTableRows, kMany)
        << "commits read the whole table: " << (after.wholeTableRows - before.wholeTableRows) << " rows";
}

// Statistics taken of a table of a few dozen rows would make the plans kept
// from them read it whole once it is large. The autovacuum leaves the
// server's tables alone until a thousand rows have changed, and measures
// them once they have.
TEST_F(GrowingTablesTest, AutovacuumFirstMeasuresTheDocumentsOnceAThousandHaveChanged)
{
    auto server = serveOwnCluster(QStringLiteral("-c autovacuum_naptime=1"));
    ASSERT_TRUE(server->running());
    fill(own_, QStringLiteral("few"), 300);
    // Three of autovacuum's rounds: PostgreSQL's own threshold is 50 rows.
    QTest::qWait(3500);
    EXPECT_LT(statisticsRows(own_), 0) << "the table was measured with a few hundred rows";

    fill(own_, QStringLiteral("many"), 1500);
    testsupport::waitUntil([&] { return statisticsRows(own_) >= 0; }, 15000);
    EXPECT_GE(statisticsRows(own_), 1000);
}
