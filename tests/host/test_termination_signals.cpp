// The program asked to end by a signal (the session ending at logout or
// shutdown sends SIGTERM, a terminal SIGINT or SIGHUP) ends as when its window
// closes: everything written is in the data file and no write-ahead log is
// left for the next start to look at.
#include "platform/store/database.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

TEST(TerminationSignals, TheProgramEndsLeavingItsDataInTheFileAndNoLog)
{
    const struct {
        const char* name;
        int number;
    } asked[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& s : asked) {
        SCOPED_TRACE(s.name);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        const QString file = data.filePath(QStringLiteral("kalvento.db"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KALVENTO_DATA_DIR"), data.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(KV_KALVENTO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(30'000));

        // The program has its database open once SQLite's shared index is there.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(file + QStringLiteral("-shm")) && waited.elapsed() < 60'000)
            QThread::msleep(20);
        ASSERT_TRUE(QFile::exists(file + QStringLiteral("-shm")));

        // Another connection writes beside it and goes: its changes stay in
        // the log the program shares, which only the program's end copies.
        {
            auto db = cloud::Database::openFile(file);
            for (int i = 0; i < 20; ++i)
                testsupport::run(db->doc(QStringLiteral("empresas/e1/registros/r%1").arg(i))
                                     .set({{QStringLiteral("n"), qint64(i)}}));
        }
        ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);

        ::kill(pid_t(program.processId()), s.number);
        ASSERT_TRUE(program.waitForFinished(60'000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-shm")));
        auto db = cloud::Database::openFile(file);
        EXPECT_EQ(testsupport::run(db->collection(QStringLiteral("empresas/e1/registros")).count()), 20);
    }
}
