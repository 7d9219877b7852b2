/*
 * Gives a test program a throwaway PostgreSQL cluster, TLS files with an access key, a server
 * process and document stores connected to it. The parts go up in a fixed order: credentials and
 * cluster first, then the server, which takes the certificate paths and the cluster's connection
 * string and prints the URL that the remote stores use. One shared instance keeps them for the
 * whole program, while a child process reads URL, CA file and key from its environment. Setup
 * failures are reported through gtest or a false return, and the program goes on.
 */
#include "support/server_test_env.h"

#include "platform/store/sqlite_document_store.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool asRoot()
{
    return ::geteuid() == 0;
}

void giveToPostgres(const QString& path)
{
    // Without root the cluster runs as the test's own user, who already owns the folder. The
    // ASSERTs below leave only this function, so its caller goes on after a failure.
    if (!asRoot())
        return;
    const passwd* pw = ::getpwnam("postgres");
    ASSERT_NE(pw, nullptr) << "no postgres system user (Debian's postgresql package makes it)";
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid), 0) << path.toStdString();
}

QString postgresBin()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compared as numbers, because sorted as text "9" would come after "16" and pass for the
    // newest. With 9, 14 and 16 installed, last() is 16; 15 is taken whenever it is there.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    if (versions.contains(QStringLiteral("15")))
        return root.filePath(QStringLiteral("15/bin"));
    return versions.isEmpty() ? QString() : root.filePath(versions.last() + QStringLiteral("/bin"));
}

quint16 freePort()
{
    // Port 0 lets the system pick. The probe closes on return, so another process can take the
    // port before PostgreSQL does; start() tries again with a new one for that case.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The key is taken by value, so the coroutine's frame holds its own copy and doesn't depend on the
// caller's variable.
QCoro::Task<QByteArray> fixedKey(QByteArray key)
{
    co_return key;
}

}  // namespace

// ---- PostgresCluster ----

PostgresCluster::PostgresCluster()
{
    bin_ = postgresBin();
    if (bin_.isEmpty()) {
        ADD_FAILURE() << "PostgreSQL is not installed (scripts/install-deps.sh installs postgresql-15)";
        return;
    }
    // The postgres user must reach its folder inside ours.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
    // Under root, initdb runs as the postgres user and creates data_ itself, so this folder has to
    // exist and be handed over before the call.
    const QString home = dir_.filePath(QStringLiteral("pg"));
    QDir().mkpath(home);
    giveToPostgres(home);
    data_ = home + QStringLiteral("/data");
    QString output;
    // The trust authentication and the superuser name given here are what let conninfo() connect
    // without a password.
    const int rc = runTool(QStringLiteral("initdb"),
                           {QStringLiteral("-D"), data_, QStringLiteral("-U"), QStringLiteral("kalvento"),
                            QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                            QStringLiteral("--locale=C"), QStringLiteral("-N")},
                           &output);
    EXPECT_EQ(rc, 0) << output.toStdString();
}

PostgresCluster::~PostgresCluster()
{
    // No clean shutdown is needed, as the data goes away with dir_. That member is destroyed only
    // after this body, when the server has left the folder.
    if (running_)
        stop("immediate");
}

// Returns the whole command, program first. As root it goes through runuser, where "--" ends
// runuser's own options so that "-D" and the like reach the PostgreSQL tool.
QStringList PostgresCluster::asPostgres(const QString& program, const QStringList& args) const
{
    const QString path = bin_ + QLatin1Char('/') + program;
    if (!asRoot())
        return QStringList{path} + args;
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                       QStringLiteral("--"), path}
           + args;
}

int PostgresCluster::runTool(const QString& program, const QStringList& args, QString* output) const
{
    QStringList command = asPostgres(program, args);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // pg_ctl's server keeps the standard output open: it goes to the log.
    p.start(command.takeFirst(), command);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    // A tool that crashed or was killed at the time limit gives -1, so it can't pass for a
    // success.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void PostgresCluster::start()
{
    if (running_ || bin_.isEmpty())
        return;
    const QString home = dir_.filePath(QStringLiteral("pg"));
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        // The port survives a stop() and start(), so a conninfo() handed out earlier stays right.
        // It changes only after a failed attempt.
        if (port_ == 0 || attempt > 0)
            port_ = freePort();
        // The socket goes in the cluster's own folder, as the default one may not be writable for
        // this user. With synchronous_commit off, the last commits before an "immediate" stop may
        // be missing afterwards. extraOptions_ come last, where a repeated -c setting wins, and
        // are joined after arg(), so a % in them stays as typed.
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                               "-c synchronous_commit=off -c full_page_writes=off "
                                               "-c max_connections=200")
                                    .arg(port_)
                                    .arg(home)
                                + (extraOptions_.isEmpty() ? QString() : QLatin1Char(' ') + extraOptions_);
        QString output;
        const int rc = runTool(QStringLiteral("pg_ctl"),
                               {QStringLiteral("-D"), data_, QStringLiteral("-l"), home + QStringLiteral("/log"),
                                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-o"),
                                options, QStringLiteral("start")},
                               &output);
        running_ = rc == 0;
        if (!running_) {
            QFile log(home + QStringLiteral("/log"));
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "pg_ctl start: %s\n%s\n", qPrintable(output), log.readAll().right(2000).constData());
        }
    }
    ASSERT_TRUE(running_) << "PostgreSQL did not start";
}

void PostgresCluster::stop(const char* mode)
{
    if (!running_)
        return;
    // With -w, pg_ctl waits for the server's end, so a start() right after finds data folder and
    // port released.
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data_, QStringLiteral("-m"), QString::fromLatin1(mode),
                                       QStringLiteral("-w"), QStringLiteral("stop")});
    running_ = false;
}

QString PostgresCluster::conninfo() const
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=kalvento dbname=postgres connect_timeout=10").arg(port_);
}

// Each call has its own connection, so no session state carries over. A result without rows and an
// SQL NULL both come back as an empty string, as do failures, which also fail the test.
QString PostgresCluster::sql(const QString& statement) const
{
    PGconn* conn = PQconnectdb(conninfo().toUtf8().constData());
    QString out;
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect to the test cluster: " << PQerrorMessage(conn);
    } else {
        PGresult* r = PQexec(conn, statement.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            ADD_FAILURE() << statement.toStdString() << ": " << PQresultErrorMessage(r);
        else if (PQntuples(r) > 0 && PQnfields(r) > 0)
            out = QString::fromUtf8(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    // libpq hands out a connection object even when connecting fails, so it is released on both
    // paths.
    PQfinish(conn);
    return out;
}

// ---- credentials ----

ServerCredentials makeServerCredentials(const QString& folder)
{
    ServerCredentials c;
    c.folder = folder;
    QProcess certs;
    certs.setProcessChannelMode(QProcess::MergedChannels);
    // Nothing here creates `folder`: the script has to, and has to leave ca.pem, server.pem and
    // server.key in it.
    certs.start(QStringLiteral("bash"), {QStringLiteral(KV_SOURCE_DIR "/scripts/server-certs.sh"), folder,
                                         QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    certs.waitForFinished(60000);
    EXPECT_EQ(certs.exitCode(), 0) << certs.readAll().toStdString();
    c.caFile = folder + QStringLiteral("/ca.pem");
    c.certificateFile = folder + QStringLiteral("/server.pem");
    c.keyFile = folder + QStringLiteral("/server.key");
    QFile ca(c.caFile);
    ca.open(QIODevice::ReadOnly);
    c.caPem = ca.readAll();
    QByteArray raw(32, '\0');
    // Eight 32-bit words fill the 32 bytes. Their Base64 has 44 characters, the last a padding
    // "=", so the key is 43 characters long.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 8);
    c.accessKey = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    c.accessKeysFile = folder + QStringLiteral("/access-keys");
    QFile keys(c.accessKeysFile);
    keys.open(QIODevice::WriteOnly);
    // The hash is taken over the key's 43-character text, not over the 32 bytes behind it.
    keys.write(QCryptographicHash::hash(c.accessKey, QCryptographicHash::Sha256).toHex() + '\n');
    return c;
}

// ---- ServerProcess ----

QString serverProgram()
{
    return QStringLiteral(KV_BINARY_DIR "/src/server/kalvento-server");
}

QString testingServerProgram()
{
    return QStringLiteral(KV_BINARY_DIR "/src/server/kalvento-server-testing");
}

ServerProcess::ServerProcess(const QString& conninfo, const ServerCredentials& credentials, QStringList extraArguments)
    : conninfo_(conninfo), credentials_(credentials), extra_(std::move(extraArguments)), program_(serverProgram())
{}

ServerProcess::~ServerProcess()
{
    if (running())
        kill(SIGTERM);
}

bool ServerProcess::start(quint16 port)
{
    // A running server is kept and `port` is then ignored, so a change of port or program needs a
    // kill() first.
    if (running())
        return true;
    errors_.clear();
    QStringList args{QStringLiteral("--listen"),      QStringLiteral("127.0.0.1:%1").arg(port),
                     QStringLiteral("--certificate"), credentials_.certificateFile,
                     QStringLiteral("--key"),         credentials_.keyFile,
                     QStringLiteral("--database"),    conninfo_,
                     QStringLiteral("--access-keys"), credentials_.accessKeysFile,
                     QStringLiteral("--pool"),        QStringLiteral("4"),
                     QStringLiteral("--client-clock")};
    args += extra_;
    process_.start(program_, args);
    if (!process_.waitForStarted(30000))
        return false;
    const QDeadlineTimer deadline(120000);
    QByteArray out;
    // Output can arrive in pieces, so the line counts only once its newline is there. The marker
    // is 13 characters long: found at 5, with the newline at 40, it leaves the 22 characters from
    // 18 as the URL. With port 0 this line is the only source of the real port.
    while (!deadline.hasExpired()) {
        process_.waitForReadyRead(200);
        errors_ += process_.readAllStandardError();
        out += process_.readAllStandardOutput();
        const qsizetype at = out.indexOf("listening on ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            const QByteArray line = out.mid(at + 13, out.indexOf('\n', at) - at - 13).trimmed();
            url_ = QUrl(QString::fromUtf8(line));
            return true;
        }
        if (process_.state() != QProcess::Running)
            break;
    }
    std::fprintf(stderr, "kalvento-server did not start:\n%s\n%s\n", out.constData(), errors_.constData());
    return false;
}

void ServerProcess::kill(int signal)
{
    // processId() is 0 once the process has ended, and ::kill(0, ...) would signal the test
    // program's own process group.
    if (!running())
        return;
    ::kill(pid_t(process_.processId()), signal);
    if (!process_.waitForFinished(60000)) {
        process_.kill();
        process_.waitForFinished();
    }
    errors_ += process_.readAllStandardError();
}

QString ServerProcess::errors()
{
    errors_ += process_.readAllStandardError();
    return QString::fromLocal8Bit(errors_);
}

// ---- the remote engine for tests ----

cloud::RemoteDocumentStore::Options remoteOptions(const QUrl& url, const ServerCredentials& credentials,
                                                  const QString& pendingFile)
{
    cloud::RemoteDocumentStore::Options options;
    options.settings.address = url;
    options.settings.caPem = credentials.caPem;
    options.settings.pendingFile = pendingFile;
    // The lambda keeps its own copy, as the store may ask for the key after `credentials` is gone.
    const QByteArray key = credentials.accessKey;
    options.accessKey = [key] { return fixedKey(key); };
    options.firstRetryMs = 50;
    options.lastRetryMs = 1000;
    return options;
}

SharedTestServer& SharedTestServer::instance()
{
    static SharedTestServer* server = nullptr;
    if (!server) {
        server = new SharedTestServer();
        // Stopped with the application, while the event loop machinery the
        // processes use still exists.
        qAddPostRoutine([] {
            // Members are destroyed in reverse order of declaration: the server first, then the
            // cluster it uses, then the folder with the certificates.
            delete server;
            server = nullptr;
        });
    }
    return *server;
}

SharedTestServer::SharedTestServer()
{
    const QString childUrl = qEnvironmentVariable("KALVENTO_TEST_SERVER_URL");
    // In a child, cluster_ and server_ stay null, so wipe() does nothing there and serverAlive()
    // is true.
    if (!childUrl.isEmpty()) {
        url_ = QUrl(childUrl);
        credentials_.caFile = qEnvironmentVariable("KALVENTO_TEST_SERVER_CA");
        QFile ca(credentials_.caFile);
        ca.open(QIODevice::ReadOnly);
        credentials_.caPem = ca.readAll();
        credentials_.accessKey = qEnvironmentVariable("KALVENTO_TEST_SERVER_KEY").toUtf8();
        return;
    }
    folder_ = std::make_unique<QTemporaryDir>();
    credentials_ = makeServerCredentials(folder_->filePath(QStringLiteral("tls")));
    cluster_ = std::make_unique<PostgresCluster>();
    cluster_->start();
    // The tests of the store, the wire and the faults speak raw paths as a
    // trusted client of the engine.
    server_ = std::make_unique<ServerProcess>(cluster_->conninfo(), credentials_,
                                              QStringList{QStringLiteral("--no-enforce-rules")});
    EXPECT_TRUE(server_->start()) << server_->errors().toStdString();
    url_ = server_->url();
}

void SharedTestServer::wipe()
{
    // One statement empties the named tables together. A table not named here would carry its rows
    // into the next test.
    if (cluster_)
        cluster_->sql(QStringLiteral("TRUNCATE kv_documents, kv_changes, kv_commits, kv_accounts, kv_sessions, "
                                     "kv_auth_throttles, kv_device_workers, kv_files, kv_known_devices"));
}

QStringList SharedTestServer::childEnvironment() const
{
    // The names must match those read by the constructor and remoteEngineChosen(). The CA goes as
    // a path, so the parent's folder must still exist when the child reads it.
    return {QStringLiteral("KALVENTO_TEST_SERVER_URL=") + url_.toString(),
            QStringLiteral("KALVENTO_TEST_SERVER_CA=") + credentials_.caFile,
            QStringLiteral("KALVENTO_TEST_SERVER_KEY=") + QString::fromUtf8(credentials_.accessKey),
            QStringLiteral("KALVENTO_TEST_STORE_ENGINE=remote")};
}

bool remoteEngineChosen()
{
    return qEnvironmentVariable("KALVENTO_TEST_STORE_ENGINE") == QLatin1String("remote");
}

std::shared_ptr<cloud::DocumentBackend> makeTestBackend()
{
    if (!remoteEngineChosen())
        return std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:"));
    SharedTestServer& server = SharedTestServer::instance();
    // The server is shared, so a second backend made in the same test also wipes what the first
    // one wrote. In-memory stores are separate from each other.
    server.wipe();
    return std::make_shared<cloud::RemoteDocumentStore>(remoteOptions(server.url(), server.credentials()));
}

std::shared_ptr<cloud::Database> openTestDatabase()
{
    return cloud::Database::create(makeTestBackend());
}

QList<QCborMap> documentsIn(const QCborMap& message)
{
    // Missing keys read as an empty map or array, so they need no check. A result with `doc` A and
    // `docs` B, C, in a message with its own `docs` D, gives A, B, C, D.
    QList<QCborMap> docs;
    const QCborMap result = message.value(QLatin1StringView("result")).toMap();
    const QCborValue doc = result.value(QLatin1StringView("doc"));
    if (doc.isMap())
        docs.append(doc.toMap());
    for (const QCborMap& holder : {result, message})
        for (const QCborValue& d : holder.value(QLatin1StringView("docs")).toArray())
            docs.append(d.toMap());
    return docs;
}

}  // namespace testsupport
