/*
 * Runs a separate server process for the access tests and offers three ways to reach its data. A
 * trusted store on the shared server writes the world, per-actor connections carry the program's
 * own requests through a recording channel, and hand-driven clients send recorded requests again
 * under another actor's key. Both servers work on one database cluster, so seed() has to wait
 * until the server under test has caught up. The actors must be described before the first
 * instance(), since the constructor writes their identities to the file the server is started
 * with.
 */
#include "server_world.h"

#include "support/async_test.h"
#include "support/server_test_env.h"

#include "platform/accounts/secret_store.h"
#include "platform/registry/on_demand_module.h"
#include "platform/storage/remote_file_storage.h"
#include "platform/store/remote_channel.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/remote_session.h"
#include "platform/store/write_batch.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QCborArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

namespace accesstest {

namespace {

// Kept outside ServerWorld because it is filled before the world exists. The constructor reads it
// once, so a later describe() does not reach a server already started.
QList<ServerWorld::Actor>& describedActors()
{
    static QList<ServerWorld::Actor> actors;
    return actors;
}

// Used both for the identities file and for the keys the clients present, so the two must keep
// coming from here: "owner" gives "matrix-key-owner".
QByteArray keyOfActor(const QString& actor)
{
    return QByteArrayLiteral("matrix-key-") + actor.toUtf8();
}

// A client that speaks the protocol by hand and waits for each answer by
// the event loop alone (the table sends thousands of requests).
class HostileClient {
public:
    // Returns once the socket is connected, has closed, or patience has run out; connected() tells
    // which of these it was.
    explicit HostileClient(const QUrl& url)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(testsupport::SharedTestServer::instance().credentials().caPem));
        socket_.setSslConfiguration(tls);
        // Quitting the loop only wakes waitFor(), which then tests its own condition again, so an
        // unrelated message does no harm.
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
            received_.append(QCborValue::fromCbor(bytes).toMap());
            loop_.quit();
        });
        QObject::connect(&socket_, &QWebSocket::connected, [this] { loop_.quit(); });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
            closed_ = true;
            loop_.quit();
        });
        socket_.open(url);
        waitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState || closed_; });
    }

    ~HostileClient()
    {
        // The handlers are cut off first, so that the signals of abort() run none of them during
        // destruction.
        QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
        socket_.abort();
    }

    bool connected() const
    {
        return socket_.state() == QAbstractSocket::ConnectedState && !closed_;
    }
    // Sends one request and waits for its answer (empty when none came).
    QCborMap ask(const QString& op, QCborMap body)
    {
        // Ids start at 1. A message without an id reads as 0 below and so cannot be mistaken for
        // an answer.
        const qint64 id = ++nextId_;
        body.insert(QLatin1StringView("id"), id);
        body.insert(QLatin1StringView("op"), op);
        socket_.sendBinaryMessage(cloud::remote::encodeMessage(body));
        QCborMap found;
        // Messages with another id stay in the list for takeReceived(). The list is searched
        // before closed_ is looked at, so an answer that came just before the connection closed is
        // still found.
        waitFor([&] {
            for (qsizetype i = 0; i < received_.size(); ++i) {
                if (received_[i].value(QLatin1StringView("id")).toInteger() == id) {
                    found = received_.takeAt(i);
                    return true;
                }
            }
            return closed_;
        });
        return found;
    }
    // Pushes and other messages received without being asked for.
    QList<QCborMap> takeReceived()
    {
        return std::exchange(received_, {});
    }

private:
    template <class Done> void waitFor(Done done)
    {
        // One timer bounds the whole wait, however many messages wake the loop meanwhile. The
        // condition is tested before the loop is entered, since something already received would
        // bring no further signal.
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, &loop_, &QEventLoop::quit);
        patience.start(testsupport::kPatienceMs);
        while (!done() && patience.isActive())
            loop_.exec();
    }

    QEventLoop loop_;
    QList<QCborMap> received_;
    bool closed_ = false;
    qint64 nextId_ = 0;
    // Last, so gone first: its last signals find the rest still there.
    QWebSocket socket_;
};

// The program's own WebSocket channel, with what it sends noted down.
class RecordingChannel final : public cloud::RemoteChannel {
public:
    // Both pointers lead into ServerWorld::Impl, which has to outlive the channel; the flag is
    // read at each send, so recording can be switched while the connection is open.
    RecordingChannel(bool* recording, QList<QCborMap>* sent) : recording_(recording), sent_(sent)
    {
        static platform::OnDemandModule module(QStringLiteral("kalvento_remote"), QStringLiteral("tests"));
        inner_.reset(module.entry<RemoteChannelModuleEntry>("kalvento_remote_channel_create")());
        // The forwarders look up the outer callback when they fire, so one assigned after
        // construction is still used.
        inner_->onConnected = [this] {
            if (onConnected)
                onConnected();
        };
        inner_->onMessage = [this](const QByteArray& m) {
            if (onMessage)
                onMessage(m);
        };
        inner_->onClosed = [this](const QString& why) {
            if (onClosed)
                onClosed(why);
        };
    }
    void open(const QUrl& url, const QByteArray& caPem) override
    {
        inner_->open(url, caPem);
    }
    void send(const QByteArray& message) override
    {
        // The hello is left out because it carries the recorded actor's key, while a replaying
        // client has already introduced itself with its own.
        if (*recording_) {
            const QCborMap m = cloud::remote::decodeMessage(message);
            if (m.value(QLatin1StringView("op")).toString() != QLatin1String("hello"))
                sent_->append(m);
        }
        inner_->send(message);
    }
    void close() override
    {
        inner_->close();
    }

private:
    std::unique_ptr<cloud::RemoteChannel> inner_;
    bool* recording_;
    QList<QCborMap>* sent_;
};

}  // namespace

// Members go in reverse order of declaration: the connections, whose channels point at recording
// and recorded, are gone before those two, and the server object before the directory with its
// identities file.
struct ServerWorld::Impl {
    ~Impl()
    {
        if (pg)
            PQfinish(pg);
    }
    // One statement on the test cluster, over a connection kept open (the
    // table asks after every cell).
    QString sql(const QString& statement)
    {
        // Connected on first use, so a run that asks nothing of the database opens no connection.
        if (!pg) {
            pg = PQconnectdb(testsupport::SharedTestServer::instance().cluster()->conninfo().toUtf8().constData());
            if (PQstatus(pg) != CONNECTION_OK)
                ADD_FAILURE() << "cannot connect to the test cluster: " << PQerrorMessage(pg);
        }
        // Several statements in one string run as a single transaction, and the result is that of
        // the last one.
        PGresult* r = PQexec(pg, statement.toUtf8().constData());
        QString out;
        const ExecStatusType status = PQresultStatus(r);
        // Only the first column of the first row is returned; a command without rows, or a failed
        // one, gives an empty string.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            ADD_FAILURE() << statement.toStdString() << ": " << PQresultErrorMessage(r);
        else if (PQntuples(r) > 0 && PQnfields(r) > 0)
            out = QString::fromUtf8(PQgetvalue(r, 0, 0));
        // The value was copied into out above, so the result can be released here.
        PQclear(r);
        return out;
    }
    // A hostile client with the actor's key; `seq` gets the newest change
    // the server has heard of.
    std::unique_ptr<HostileClient> connect(const QString& actor, qint64* seq = nullptr)
    {
        auto client = std::make_unique<HostileClient>(server->url());
        QCborMap hello;
        hello.insert(QLatin1StringView("key"), QString::fromUtf8(keyOfActor(actor)));
        hello.insert(QLatin1StringView("device"), QStringLiteral("hostile-device-of-") + actor);
        const QCborMap welcome = client->ask(QStringLiteral("hello"), hello);
        if (!welcome.contains(QLatin1StringView("result")))
            ADD_FAILURE() << actor.toStdString() << "'s hostile client was not let in";
        // Stays 0 when the welcome held no result, which seed() takes as not caught up yet.
        if (seq)
            *seq = welcome.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("seq")).toInteger();
        return client;
    }
    // Reuses the actor's client while it is connected and otherwise replaces it. These clients are
    // kept apart from the program's connections, and forgetConnections() leaves them open.
    HostileClient& hostile(const QString& actor)
    {
        auto found = hostiles.find(actor);
        if (found != hostiles.end() && found->second->connected())
            return *found->second;
        auto client = connect(actor);
        // The reference is taken before the pointer moves into the map; the client itself stays at
        // the same address.
        HostileClient& out = *client;
        hostiles[actor] = std::move(client);
        return out;
    }

    PGconn* pg = nullptr;
    std::map<QString, std::unique_ptr<HostileClient>> hostiles;
    bool recording = false;
    QList<QCborMap> recorded;
    QTemporaryDir dir;
    std::unique_ptr<testsupport::ServerProcess> server;
    std::shared_ptr<cloud::RemoteDocumentStore> trustedStore;
    std::shared_ptr<cloud::Database> trusted;
    struct Connection {
        std::shared_ptr<cloud::RemoteDocumentStore> store;
        std::shared_ptr<cloud::Database> db;
        std::shared_ptr<platform::FileStorage> files;
    };
    std::map<QString, Connection> connections;

    // Opens the actor's connection on first use and returns the same one until it is forgotten.
    // The reference holds while other actors are added, but not after this actor's entry is
    // erased.
    Connection& connection(const QString& actor)
    {
        auto found = connections.find(actor);
        if (found != connections.end())
            return found->second;
        cloud::RemoteDocumentStore::Options options =
            testsupport::remoteOptions(server->url(), testsupport::SharedTestServer::instance().credentials());
        const QByteArray key = keyOfActor(actor);
        options.accessKey = [key]() -> QCoro::Task<QByteArray> { co_return key; };
        // Captures this, so the store may not make a channel once Impl is gone.
        options.channelFactory = [this]() -> cloud::RemoteChannel* {
            return new RecordingChannel(&recording, &recorded);
        };
        // A device of its own, as the program has: PIN checks need its token.
        auto session = std::make_shared<cloud::RemoteSession>(std::make_shared<platform::MemorySecretStore>());
        // Has to come before the options are moved into the store on the next lines.
        cloud::RemoteSession::attach(session, options);
        Connection c;
        c.store = std::make_shared<cloud::RemoteDocumentStore>(std::move(options));
        c.db = cloud::Database::create(c.store);
        // Opened before it enters the map: if opening throws, nothing is remembered and the next
        // call tries again.
        testsupport::run(c.store->open());
        c.files = std::make_shared<platform::RemoteFileStorage>(c.store);
        return connections.emplace(actor, std::move(c)).first->second;
    }
};

bool ServerWorld::chosen()
{
    return testsupport::remoteEngineChosen();
}

void ServerWorld::describe(QList<Actor> actors)
{
    describedActors() = std::move(actors);
}

ServerWorld& ServerWorld::instance()
{
    static ServerWorld* world = nullptr;
    if (!world) {
        world = new ServerWorld();
        // Stopped before the shared server, while the event loop machinery
        // the process uses still exists.
        qAddPostRoutine([] {
            delete world;
            world = nullptr;
        });
    }
    return *world;
}

ServerWorld::ServerWorld() : d(std::make_unique<Impl>())
{
    auto& shared = testsupport::SharedTestServer::instance();
    QJsonObject keys;
    for (const Actor& a : describedActors()) {
        QJsonObject who;
        who.insert(QLatin1String("uid"), a.uid);
        who.insert(QLatin1String("email"), a.email);
        who.insert(QLatin1String("emailVerified"), a.verified);
        who.insert(QLatin1String("empresaId"), a.empresaId);
        who.insert(QLatin1String("workerId"), a.workerId);
        keys.insert(QString::fromUtf8(keyOfActor(a.name)), who);
    }
    const QString file = d->dir.filePath(QStringLiteral("identities.json"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "cannot write " << file.toStdString();
    out.write(QJsonDocument(keys).toJson());
    // Closed before the server starts, so that the buffered text is in the file when the process
    // reads it.
    out.close();
    d->server = std::make_unique<testsupport::ServerProcess>(shared.cluster()->conninfo(), shared.credentials(),
                                                             QStringList{QStringLiteral("--test-identities"), file,
                                                                         // The top-level categories' one writer.
                                                                         QStringLiteral("--category-writers"),
                                                                         QStringLiteral("legacy@x.com")});
    d->server->setProgram(testsupport::testingServerProgram());
    if (!d->server->start())
        ADD_FAILURE() << d->server->errors().toStdString();
    // Goes to the shared server's address, not to the process started above, so seeding is not
    // judged by the rules under test.
    d->trustedStore =
        std::make_shared<cloud::RemoteDocumentStore>(testsupport::remoteOptions(shared.url(), shared.credentials()));
    d->trusted = cloud::Database::create(d->trustedStore);
}

void ServerWorld::seed(const QList<QPair<QString, QVariantMap>>& docs, const QMap<QString, QByteArray>& files)
{
    // The actors' connections to the previous world are dropped before its contents are deleted.
    forgetConnections();
    // kv_changes is not in this list: the wait below compares against its highest sequence number.
    d->sql(QStringLiteral("DELETE FROM kv_documents; DELETE FROM kv_files; DELETE FROM kv_commits; "
                          "DELETE FROM kv_device_workers; DELETE FROM kv_auth_throttles"));
    // All documents go in one commit, so the new world does not appear half written.
    cloud::WriteBatch batch = d->trusted->batch();
    for (const auto& [path, data] : docs)
        batch.set(d->trusted->doc(path), data);
    testsupport::run(batch.commit());
    platform::RemoteFileStorage storage(d->trustedStore);
    for (auto it = files.begin(); it != files.end(); ++it)
        testsupport::run(storage.upload(it.key(), it.value(), QString(), {}));
    // Read after the last upload, so the number covers the files as well as the documents.
    const qint64 written = changes();
    bool heard = false;
    // The server tells its position only in the welcome, so each round connects anew. If written
    // is 42, a welcome with 40 means another round and one with 42 ends the wait; after 3000
    // rounds the test fails.
    for (int i = 0; i < 3000 && !heard; ++i) {
        qint64 seq = 0;
        // Needs an actor named "owner" among those described, or there is no such key to be let in
        // with.
        d->connect(QStringLiteral("owner"), &seq);
        heard = seq >= written;
    }
    if (!heard)
        ADD_FAILURE() << "the server under test did not hear of the world";
}

std::shared_ptr<cloud::Database> ServerWorld::database(const QString& actor)
{
    return d->connection(actor).db;
}

std::shared_ptr<platform::FileStorage> ServerWorld::storage(const QString& actor)
{
    return d->connection(actor).files;
}

// Only the map's entry goes: a database or storage handed out earlier lives on for as long as its
// holder keeps it. The next request for this actor opens a new connection.
void ServerWorld::forgetConnection(const QString& actor)
{
    d->connections.erase(actor);
}

void ServerWorld::forgetConnections()
{
    d->connections.clear();
}

void ServerWorld::startRecording()
{
    d->recorded.clear();
    d->recording = true;
}

QList<QCborMap> ServerWorld::stopRecording()
{
    d->recording = false;
    // Hands over the list and leaves an empty one, which open channels go on pointing at.
    return std::exchange(d->recorded, {});
}

ServerWorld::Replay ServerWorld::replay(const QString& actor, const QList<QCborMap>& requests)
{
    Replay out;
    HostileClient& client = d->hostile(actor);
    // Drops what earlier exchanges left behind, so the pushes returned belong to this replay.
    client.takeReceived();
    // Works on a copy, so the caller can replay the same recording as the next actor.
    for (QCborMap request : requests) {
        const QString op = request.value(QLatin1StringView("op")).toString();
        request.remove(QLatin1StringView("id"));
        request.remove(QLatin1StringView("op"));
        request.remove(QLatin1StringView("v"));
        if (op == QLatin1String("commit")) {
            // The bytes are uninitialised until the loop below fills all 16. The recorded read
            // versions are replaced by an empty list, as they stem from another actor's run.
            QByteArray cid(16, Qt::Uninitialized);
            for (char& c : cid)
                c = char(QRandomGenerator::global()->bounded(256));
            request.insert(QLatin1StringView("cid"), cid);
            request.insert(QLatin1StringView("reads"), QCborArray());
        }
        // The request and its answer are added in the same round, so equal indexes belong
        // together; a request that got no answer has an empty map in its place.
        QCborMap sent = request;
        sent.insert(QLatin1StringView("op"), op);
        out.requests.append(sent);
        out.answers.append(client.ask(op, request));
    }
    // What a listen brought, then quiet again for the next replay.
    client.ask(QStringLiteral("unlisten"), {});
    // A message with an id is a late answer, not a push, and is left out.
    for (const QCborMap& m : client.takeReceived())
        if (!m.contains(QLatin1StringView("id")))
            out.pushes.append(m);
    return out;
}

// An empty change log gives 0, and so does a failed query, which has already been reported as a
// test failure.
qint64 ServerWorld::changes()
{
    return d->sql(QStringLiteral("SELECT coalesce(max(seq), 0) FROM kv_changes")).trimmed().toLongLong();
}

// Sorted by path with a digest beside each, so comparing two lists shows an added, removed or
// altered file. Skipping empty parts makes a store without files an empty list instead of one
// blank entry.
QStringList ServerWorld::storedFiles()
{
    const QString listed = d->sql(QStringLiteral(
        "SELECT coalesce(string_agg(path || ' ' || md5(bytes), E'\\n' ORDER BY path), '') FROM kv_files"));
    return listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace accesstest
