#include "server_fixture.h"

#include "pg_connection.h"

#include "support/async_test.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>

#include <memory>

namespace {

using kvserver::PgConnection;
using kvserver::PgResult;
using kvserver::PgStatement;

// A result owns its rows alone; a copy (which the pipeline itself never
// makes) holds its own rows, or the error, after every other copy is gone.
TEST_F(ServerTest, QueryResultsCopiedKeepTheirRowsAndErrorsWhenTheOriginalsAreGone)
{
    PgConnection connection(cluster().conninfo().toUtf8());
    testsupport::run(connection.open());
    QList<PgStatement> statements;
    statements.append(PgStatement{"SELECT 7::int8 AS n, 'uno' AS t UNION ALL SELECT 8, NULL ORDER BY n", {}});
    statements.append(PgStatement{"SELECT 1 / 0", {}});
    auto results = std::make_unique<QList<PgResult>>(testsupport::run(connection.run(std::move(statements))));
    ASSERT_EQ(results->size(), 2);

    const PgResult rows(results->at(0));
    PgResult error;
    error = results->at(1);
    const PgResult moved(std::move((*results)[0]));
    results.reset();

    for (const PgResult* r : {&rows, &moved}) {
        ASSERT_TRUE(r->ok());
        ASSERT_EQ(r->rows(), 2);
        ASSERT_EQ(r->columns(), 2);
        EXPECT_EQ(r->integer(0, 0), 7);
        EXPECT_EQ(r->text(0, 1), QStringLiteral("uno"));
        EXPECT_EQ(r->integer(1, 0), 8);
        EXPECT_TRUE(r->isNull(1, 1));
    }
    EXPECT_FALSE(error.ok());
    EXPECT_EQ(error.sqlState(), QByteArray("22012"));
    EXPECT_FALSE(error.message().isEmpty());
    EXPECT_EQ(error.rows(), 0);
    connection.close();
    // The socket's notifiers go once no event of theirs can be running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
