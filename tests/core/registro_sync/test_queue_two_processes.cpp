/*
 * Starts two copies of the test program on one database file and checks that no queued entry is
 * lost when both write at once. The parent seeds a company and a worker, then runs each child with
 * the file's path and its own id prefix in the environment. A child opens the file, takes on the
 * worker's session and queues its 200 records. When both have exited, the parent reads the queue
 * and looks for each expected id.
 */
#include "support/ids.h"
#include "services/registro_sync_service.h"

#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "session/auth_provider.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kPerProcess = 200;
const char* const kDbVariable = "KV_QUEUE_CHILD_DB";
const char* const kPrefixVariable = "KV_QUEUE_CHILD_PREFIX";

// What each copy of the program does: queue its clock events on the shared
// data folder's database, as fast as it can.
TEST(QueueChildProcess, QueuesWhenStartedAsAChild)
{
    // Without the variable this is an ordinary run of the whole suite, where the test has no
    // database to work on and skips itself.
    const QString dbPath = qEnvironmentVariable(kDbVariable);
    if (dbPath.isEmpty())
        GTEST_SKIP() << "only as the child of QueueAcrossProcesses";
    const QString prefix = qEnvironmentVariable(kPrefixVariable);
    auto db = cloud::Database::openFile(dbPath);
    platform::ScopedService<cloud::Database> registered{db};
    // The worker w1 clocks on this device.
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");
    RegistroSyncService service(db);
    // The prefix keeps the children's ids apart: one queues a0 to a199, the other b0 to b199. Each
    // entry is awaited before the next, so the competition is between processes and not within
    // one.
    for (int i = 0; i < kPerProcess; ++i)
        testsupport::run(
            service.enqueuePendingRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::recordId(prefix + QString::number(i)), testsupport::workerId(QStringLiteral("w1"))));
    AuthProvider::resetForTesting();
}

// Two running copies of the program on one data folder queue at the same
// time; every entry of both is kept.
TEST(QueueAcrossProcesses, TwoProcessesQueueingAtOnceLoseNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dbPath = dir.filePath(QStringLiteral("kalvento.db"));
    auto db = cloud::Database::openFile(dbPath);
    // Written before any child starts, so both find the company and the active worker for whom
    // they queue.
    testsupport::run(db->doc(QStringLiteral("empresas/e1")).set({{QStringLiteral("nombre"), QStringLiteral("E1")}}));
    testsupport::run(db->doc(QStringLiteral("empresas/e1/trabajadores/w1")).set({{QStringLiteral("activo"), true}}));

    std::unique_ptr<QProcess> children[2];
    const char* prefixes[2] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        children[i] = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDbVariable), dbPath);
        env.insert(QString::fromLatin1(kPrefixVariable), QString::fromLatin1(prefixes[i]));
        children[i]->setProcessEnvironment(env);
        // A child's error output appears in the parent's, so a failure there can be read.
        children[i]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        children[i]->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--gtest_filter=QueueChildProcess.QueuesWhenStartedAsAChild")});
    }
    for (auto& child : children) {
        // Both are already running; waiting for one after the other does not put their work in
        // sequence.
        ASSERT_TRUE(child->waitForFinished(120'000)) << "child did not finish";
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
    }

    const cloud::QuerySnapshot rows = testsupport::run(db->collection(RegistroSyncService::kQueueCollection).get());
    QSet<QString> ids;
    for (const cloud::DocumentSnapshot& doc : rows.docs())
        ids.insert(doc.value(QStringLiteral("registroId")).toString());
    // A set counts an id once, so 2 × 200 = 400 means that many distinct records and not repeated
    // rows.
    EXPECT_EQ(ids.size(), 2 * kPerProcess);
    // Names the missing ids, which the count alone would not.
    for (const char* prefix : prefixes)
        for (int i = 0; i < kPerProcess; ++i)
            EXPECT_TRUE(ids.contains(QString::fromLatin1(prefix) + QString::number(i))) << prefix << i;
}

}  // namespace
