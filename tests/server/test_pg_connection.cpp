#include "server_fixture.h"

#include "pg_connection.h"

#include "support/async_test.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QString>

#include <cstring>
#include <functional>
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

// A kept statement is prepared once per text and parameter types, and
// found again by them alone: a text written where another one lay, the same
// text with other types, and a text whose preparation failed each run as
// what they are.
TEST_F(ServerTest, KeptStatementsRunAsTheirOwnTextAndTypesWhereverTheTextLies)
{
    PgConnection connection(cluster().conninfo().toUtf8());
    testsupport::run(connection.open());
    const auto answer = [&connection](const QByteArray& sql, QList<kvserver::PgParam> params = {}) {
        QList<PgStatement> one;
        one.append(PgStatement{sql, std::move(params), true});
        const QList<PgResult> results = testsupport::run(connection.run(std::move(one)));
        const PgResult& r = results.constFirst();
        return r.ok() ? r.text(0, 0) : QStringLiteral("error ") + QString::fromLatin1(r.sqlState());
    };
    // One buffer, its text rewritten in place between runs.
    char buffer[] = "SELECT 'uno'::text";
    const QByteArray inBuffer = QByteArray::fromRawData(buffer, qsizetype(sizeof buffer - 1));
    const QByteArray typed("SELECT pg_typeof($1)::text");
    const QByteArray later("SELECT count(*)::text FROM kv_kept_later");
    const struct {
        const char* what;
        std::function<QString()> act;
        QString expected;
    } steps[] = {
        {"a text", [&] { return answer(inBuffer); }, "uno"},
        {"the same again", [&] { return answer(inBuffer); }, "uno"},
        {"another text where it lay",
         [&] {
             std::memcpy(buffer, "SELECT 'dos'::text", sizeof buffer);
             return answer(inBuffer);
         },
         "dos"},
        {"the same text in a buffer of its own", [&] { return answer(QByteArray("SELECT 'dos'::text")); }, "dos"},
        {"a text with a parameter", [&] { return answer(typed, {kvserver::PgParam::text(QStringLiteral("x"))}); },
         "text"},
        {"the same text with a parameter of another type",
         [&] { return answer(typed, {kvserver::PgParam::integer(3)}); }, "bigint"},
        {"the first type again", [&] { return answer(typed, {kvserver::PgParam::text(QStringLiteral("y"))}); }, "text"},
        {"a text its database cannot prepare yet", [&] { return answer(later); }, "error 42P01"},
        {"the same once it can",
         [&] {
             const PgResult made = testsupport::run(connection.exec("CREATE TEMPORARY TABLE kv_kept_later (n int)"));
             EXPECT_TRUE(made.ok()) << made.error().toStdString();
             return answer(later);
         },
         "0"},
        {"and again", [&] { return answer(later); }, "0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act().toStdString(), step.expected.toStdString());
    }
    connection.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
