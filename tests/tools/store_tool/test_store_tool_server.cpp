#include "support/async_test.h"
#include "support/server_test_env.h"

#include "platform/store/remote_document_store.h"
#include "platform/store/write_batch.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

#include <csignal>
#include <memory>

namespace {

struct ServerToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The operator's tool reading through kalvento-server as scripts/server.sh
// leaves it: the client folder with server.ini and the authority, the access
// key typed on standard input.
class StoreToolThroughServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SharedTestServer& shared = testsupport::SharedTestServer::instance();
        shared.wipe();
        // Written by a trusted client of the shared server, which keeps no
        // rules, so that the tool's server has something to refuse.
        auto writer = std::make_shared<cloud::RemoteDocumentStore>(
            testsupport::remoteOptions(shared.url(), shared.credentials()));
        testsupport::run(writer->open());
        testsupport::run(
            writer->commit({cloud::WriteOp{cloud::WriteOp::Kind::Set, QStringLiteral("app_config/versioning"),
                                           QVariantMap{{QStringLiteral("minimo"), QVariant::fromValue<qint64>(3)}}},
                            cloud::WriteOp{cloud::WriteOp::Kind::Set, QStringLiteral("empresas/e1"),
                                           QVariantMap{{QStringLiteral("nombre"), QStringLiteral("Talleres Norte")}}}},
                           {}));
        testsupport::run(writer->waitForPendingWrites());
        server = std::make_unique<testsupport::ServerProcess>(shared.cluster()->conninfo(), shared.credentials());
        ASSERT_TRUE(server->start()) << server->errors().toStdString();
        QFile ini(client.filePath(QStringLiteral("server.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[server]\naddress=" + server->url().toString().toUtf8() + "\nca=ca.pem\n");
        ini.close();
        ASSERT_TRUE(QFile::copy(shared.credentials().caFile, client.filePath(QStringLiteral("ca.pem"))));
    }

    ServerToolRun tool(const QStringList& args, const QByteArray& typedKey) const
    {
        QProcess p;
        // As an operator starts it: without the folder of modules the tests
        // name for themselves.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KALVENTO_MODULE_DIR"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KV_STORE_TOOL), QStringList{QStringLiteral("--server"), client.path()} + args);
        EXPECT_TRUE(p.waitForStarted(30'000));
        p.write(typedKey + "\n");
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60'000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    QByteArray key() const
    {
        return testsupport::SharedTestServer::instance().credentials().accessKey;
    }

    QTemporaryDir client;
    std::unique_ptr<testsupport::ServerProcess> server;
};

// The server answers the tool what a device with nobody signed in may read,
// and nothing without the right key; nothing is waited for when the server
// is gone.
TEST_F(StoreToolThroughServer, ReadsWhatTheServerLetsNobodyReadWithTheTypedKey)
{
    struct Case {
        const char* name;
        QStringList args;
        bool rightKey;
        int exitCode;
        QByteArray out;  // standard output, whole
        const char* errorHas;  // in standard error ("" for nothing)
    };
    const Case cases[] = {
        {"a document of app_config",
         {QStringLiteral("get"), QStringLiteral("app_config/versioning")},
         true,
         0,
         "{\"minimo\":3}\n",
         ""},
        {"a query of app_config",
         {QStringLiteral("query"), QStringLiteral("app_config"), QStringLiteral("--where"), QStringLiteral("minimo"),
          QStringLiteral("=="), QStringLiteral("3")},
         true,
         0,
         "\"app_config/versioning\": {\"minimo\":3}\n",
         ""},
        {"a count of app_config", {QStringLiteral("count"), QStringLiteral("app_config")}, true, 0, "1\n", ""},
        {"a document missing",
         {QStringLiteral("get"), QStringLiteral("app_config/nada")},
         true,
         2,
         "",
         "not found: app_config/nada"},
        {"a company, which nobody may read",
         {QStringLiteral("get"), QStringLiteral("empresas/e1")},
         true,
         1,
         "",
         "permission-denied"},
        // The server closes the connection at once; the engine tells no
        // refused key from a server it cannot reach.
        {"another key", {QStringLiteral("get"), QStringLiteral("app_config/versioning")}, false, 1, "", "unavailable"},
        {"a write, which the tool does not send",
         {QStringLiteral("delete"), QStringLiteral("app_config/versioning")},
         true,
         64,
         "",
         "--server FOLDER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerToolRun r =
            tool(c.args, c.rightKey ? key() : QByteArray("0123456789abcdefghijklmnopqrstuvwxyzABCDEFG"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.contains(c.errorHas)) << r.err.toStdString();
    }
    EXPECT_EQ(tool({QStringLiteral("get"), QStringLiteral("app_config/versioning")}, key()).out, "{\"minimo\":3}\n")
        << "the delete above reached the server";

    server->kill(SIGTERM);
    const ServerToolRun gone = tool({QStringLiteral("count"), QStringLiteral("app_config")}, key());
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.err.contains("unavailable")) << gone.err.toStdString();
}

}  // namespace
