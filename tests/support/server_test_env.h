#pragma once

#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// PostgreSQL and kalvento-server for tests, started by the tests themselves
// on loopback: a cluster in a temporary folder on a free port (as the
// postgres system user when the tests run as root, since PostgreSQL refuses
// to run as root), TLS made by scripts/server-certs.sh, and the server
// program of this build.
namespace testsupport {

// A PostgreSQL cluster of its own.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Server settings beyond the tests' own ("-c name=value ..."), for the
    // next start.
    void setExtraOptions(QString options)
    {
        extraOptions_ = std::move(options);
    }
    void start();
    // "fast" shuts down cleanly; "immediate" as a crash would.
    void stop(const char* mode = "fast");
    bool running() const
    {
        return running_;
    }
    quint16 port() const
    {
        return port_;
    }
    QString conninfo() const;
    // Runs one statement (its first row's first column back, "" if none);
    // fails the test on an error.
    QString sql(const QString& statement) const;

private:
    QStringList asPostgres(const QString& program, const QStringList& args) const;
    int runTool(const QString& program, const QStringList& args, QString* output = nullptr) const;

    QTemporaryDir dir_;
    QString bin_;
    QString data_;
    QString extraOptions_;
    quint16 port_ = 0;
    bool running_ = false;
};

// TLS material and an access key for one test server.
struct ServerCredentials {
    QString folder;
    QString caFile;
    QByteArray caPem;
    QString certificateFile;
    QString keyFile;
    QByteArray accessKey;
    QString accessKeysFile;  // the key's hash, as the server reads it
};
ServerCredentials makeServerCredentials(const QString& folder);

// One kalvento-server process.
class ServerProcess {
public:
    ServerProcess(const QString& conninfo, const ServerCredentials& credentials, QStringList extraArguments = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts (again) and waits until it takes connections; false when it
    // could not start (its output is printed).
    bool start(quint16 port = 0);
    const QUrl& url() const
    {
        return url_;
    }
    quint16 port() const
    {
        return quint16(url_.port());
    }
    qint64 pid() const
    {
        return process_.processId();
    }
    bool running() const
    {
        return process_.state() == QProcess::Running;
    }
    // Sends the signal and waits for the end.
    void kill(int signal);
    // Another build of the server to start (testingServerProgram()).
    void setProgram(const QString& program)
    {
        program_ = program;
    }
    // What it printed on its standard error so far.
    QString errors();

private:
    QString conninfo_;
    ServerCredentials credentials_;
    QStringList extra_;
    QString program_;
    QProcess process_;
    QUrl url_;
    QByteArray errors_;
};

// The path of the server program of this build.
QString serverProgram();
// The same server with per-key test identities (--test-identities).
QString testingServerProgram();

// The remote engine's options for a server at `url` with these credentials
// (the WebSocket channel of the module, quick reconnections for tests).
cloud::RemoteDocumentStore::Options remoteOptions(const QUrl& url, const ServerCredentials& credentials,
                                                  const QString& pendingFile = {});

// The shared test server of a test program: one cluster and one server,
// started on first use and stopped when the program ends. A child process
// started by a test reaches its parent's server through the environment
// (childEnvironment()).
class SharedTestServer {
public:
    static SharedTestServer& instance();

    const QUrl& url() const
    {
        return url_;
    }
    const ServerCredentials& credentials() const
    {
        return credentials_;
    }
    PostgresCluster* cluster()
    {
        return cluster_.get();
    }
    // Empties the store (between tests); the change sequence goes on.
    void wipe();
    // Whether the server process is still there (a crash is a failure of the
    // test that caused it), and what it printed when it is not.
    bool serverAlive() const
    {
        return !server_ || server_->running();
    }
    QString serverErrors()
    {
        return server_ ? server_->errors() : QString();
    }
    // KALVENTO_TEST_SERVER_* for a child process.
    QStringList childEnvironment() const;

private:
    SharedTestServer();

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<PostgresCluster> cluster_;
    std::unique_ptr<ServerProcess> server_;
    ServerCredentials credentials_;
    QUrl url_;
};

// Whether this test program runs the store's tests against the server
// (KALVENTO_TEST_STORE_ENGINE=remote) rather than the embedded engine.
bool remoteEngineChosen();
// The engine the store's tests run against: the embedded one in memory, or
// a fresh connection to the (emptied) shared test server.
std::shared_ptr<cloud::DocumentBackend> makeTestBackend();
std::shared_ptr<cloud::Database> openTestDatabase();

// Every document in an answer or a push of the server's protocol.
QList<QCborMap> documentsIn(const QCborMap& message);

}  // namespace testsupport
