#pragma once

#include "support/async_test.h"
#include "support/server_test_env.h"

#include "platform/accounts/account_types.h"
#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/remote_session.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QTemporaryDir>
#include <QWebSocket>

#include <functional>
#include <memory>

inline QVariant i64(qint64 v)
{
    return QVariant::fromValue<qint64>(v);
}

// The account error an account operation fails with, or "" when it
// succeeds.
inline QString authErrorCode(const std::function<void()>& call)
{
    try {
        call();
    } catch (const platform::AuthException& e) {
        return e.code();
    }
    return QString();
}

// A query as the protocol carries it.
inline QCborMap queryOf(const QString& parent, const QString& collection, QCborArray filters = {}, bool group = false)
{
    QCborMap q;
    q.insert(QLatin1StringView("parent"), parent);
    q.insert(QLatin1StringView("collection"), collection);
    q.insert(QLatin1StringView("group"), group);
    if (!filters.isEmpty())
        q.insert(QLatin1StringView("filters"), filters);
    return q;
}

// Tests of kalvento-server: the shared test cluster, and server processes of
// the tests' own where one is killed or started differently.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared().wipe();
        ASSERT_TRUE(shared().cluster() && shared().cluster()->running());
    }

    void TearDown() override
    {
        EXPECT_TRUE(shared().serverAlive()) << shared().serverErrors().toStdString();
    }

    static testsupport::SharedTestServer& shared()
    {
        return testsupport::SharedTestServer::instance();
    }
    static testsupport::PostgresCluster& cluster()
    {
        return *shared().cluster();
    }

    // Another server process on the shared cluster, for a trusted client of
    // the engine as the shared one.
    std::unique_ptr<testsupport::ServerProcess> startServer(QStringList extra = {})
    {
        extra.prepend(QStringLiteral("--no-enforce-rules"));
        auto server = std::make_unique<testsupport::ServerProcess>(cluster().conninfo(), shared().credentials(),
                                                                   std::move(extra));
        EXPECT_TRUE(server->start()) << server->errors().toStdString();
        return server;
    }

    std::shared_ptr<cloud::RemoteDocumentStore> remoteAt(const QUrl& url, const QString& pendingFile = {})
    {
        return std::make_shared<cloud::RemoteDocumentStore>(
            testsupport::remoteOptions(url, shared().credentials(), pendingFile));
    }

    // A client of the shared server.
    std::shared_ptr<cloud::Database> openRemote()
    {
        return cloud::Database::create(remoteAt(shared().url()));
    }

    // Written through a client the shared server trusts by its key.
    void seed(const QString& path, const QVariantMap& data)
    {
        auto db = openRemote();
        run(db->doc(path).set(data));
    }

    // The PIN value as the database holds it.
    QString storedPin(const QString& path)
    {
        return cluster()
            .sql(QStringLiteral("SELECT data->>'pin' FROM kv_documents WHERE path = '%1'").arg(path))
            .trimmed();
    }

    template <class T> static T run(QCoro::Task<T> task)
    {
        return testsupport::run(std::move(task));
    }
    static void run(QCoro::Task<> task)
    {
        testsupport::run(std::move(task));
    }

    // The error code an operation fails with, or "" when it succeeds.
    template <class Fn> static QString errorCode(Fn&& fn)
    {
        try {
            fn();
        } catch (const cloud::StoreError& e) {
            return e.code();
        }
        return {};
    }
};

// One copy of the program talking to a server, as a device holds it: its
// keychain, its connection and its account service.
struct ProgramCopy {
    std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<cloud::RemoteSession> session = std::make_shared<cloud::RemoteSession>(keychain);
    std::shared_ptr<cloud::RemoteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<platform::ServerAccountService> accounts;

    // What the device's keychain holds under `entry`.
    QString kept(const QString& entry) const
    {
        return QString::fromLatin1(testsupport::run(keychain->read(entry)).value_or(QByteArray()));
    }
};

// A suite whose tests speak to a server process of its own on the shared
// database, started once for the suite (startOwnServer in SetUpTestSuite).
class OwnServerTest : public ServerTest {
protected:
    // Starts `server`, configured by the suite, as the suite's server.
    static void startOwnServer(testsupport::ServerProcess* server)
    {
        server_ = server;
        ASSERT_TRUE(server_->start()) << server_->errors().toStdString();
    }
    static void startOwnServer(QStringList args)
    {
        startOwnServer(
            new testsupport::ServerProcess(shared().cluster()->conninfo(), shared().credentials(), std::move(args)));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(server_ && server_->running());
    }
    void TearDown() override
    {
        EXPECT_TRUE(server_ && server_->running()) << (server_ ? server_->errors().toStdString() : std::string());
        ServerTest::TearDown();
    }

    // A copy of the program on the suite's server, or on `url`; with
    // `keychain`, a later start of the device that kept it.
    template <class Copy = ProgramCopy>
    static std::unique_ptr<Copy> openCopy(std::shared_ptr<platform::MemorySecretStore> keychain = {}, QUrl url = {})
    {
        auto out = std::make_unique<Copy>();
        if (keychain) {
            out->keychain = keychain;
            out->session = std::make_shared<cloud::RemoteSession>(keychain);
        }
        cloud::RemoteDocumentStore::Options options =
            testsupport::remoteOptions(url.isEmpty() ? server_->url() : url, shared().credentials());
        cloud::RemoteSession::attach(out->session, options);
        out->store = std::make_shared<cloud::RemoteDocumentStore>(std::move(options));
        out->db = cloud::Database::create(out->store);
        run(out->store->open());
        out->accounts = std::make_shared<platform::ServerAccountService>(out->store, out->session);
        run(out->accounts->restoreSession());
        return out;
    }

    inline static testsupport::ServerProcess* server_ = nullptr;
};

// A client that speaks the protocol by hand, to send what the engine never
// would.
class RawClient {
public:
    explicit RawClient(const QUrl& url)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(testsupport::SharedTestServer::instance().credentials().caPem));
        socket_.setSslConfiguration(tls);
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
            QCborMap m = QCborValue::fromCbor(bytes).toMap();
            received_.append(m);
        });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
            closed_ = true;
            closeCode_ = socket_.closeCode();
        });
        socket_.open(url);
        connected_ =
            testsupport::waitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState || closed_; });
    }

    bool connected() const
    {
        return connected_ && !closed_;
    }
    QWebSocket& socket()
    {
        return socket_;
    }

    void send(const QByteArray& bytes)
    {
        socket_.sendBinaryMessage(bytes);
    }
    // A request with the version and an id.
    qint64 request(const QString& op, QCborMap body = {})
    {
        const qint64 id = ++nextId_;
        body.insert(QLatin1StringView("id"), id);
        body.insert(QLatin1StringView("op"), op);
        send(cloud::remote::encodeMessage(body));
        return id;
    }
    bool hello(const QByteArray& key)
    {
        QCborMap body;
        body.insert(QLatin1StringView("key"), QString::fromUtf8(key));
        const QCborMap answer = reply(request(QStringLiteral("hello"), body));
        return answer.contains(QLatin1StringView("result"));
    }
    // The answer to `id` (id 0: the first message), or an empty map.
    QCborMap reply(qint64 id)
    {
        QCborMap found;
        testsupport::waitUntil([&] {
            for (qsizetype i = 0; i < received_.size(); ++i) {
                if (id == 0 || received_[i].value(QLatin1StringView("id")).toInteger() == id) {
                    found = received_.takeAt(i);
                    return true;
                }
            }
            return closed_;
        });
        return found;
    }
    static QString errorOf(const QCborMap& answer)
    {
        return answer.value(QLatin1StringView("error")).toMap().value(QLatin1StringView("code")).toString();
    }
    bool waitClosed()
    {
        return testsupport::waitUntil([this] { return closed_; });
    }
    bool closed() const
    {
        return closed_;
    }
    QWebSocketProtocol::CloseCode closeCode() const
    {
        return closeCode_;
    }
    QList<QCborMap>& received()
    {
        return received_;
    }

private:
    QWebSocket socket_;
    QList<QCborMap> received_;
    bool connected_ = false;
    bool closed_ = false;
    QWebSocketProtocol::CloseCode closeCode_ = QWebSocketProtocol::CloseCodeNormal;
    qint64 nextId_ = 0;
};
