#include "document_server.h"

#include "admin_operations.h"
#include "change_feed.h"
#include "pg_document_engine.h"
#include "pg_json.h"
#include "pin_admin_operations.h"
#include "request_reader.h"
#include "server_auth.h"
#include "server_operations.h"
#include "server_rules.h"
#include "server_websocket.h"

#include "platform/async/report_failures.h"
#include "platform/clock/clock.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/websocket_frame.h"

#include <qcoro/qcorotimer.h>

#include <QCborArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcServer, "kalvento.server")

namespace kvserver {

using namespace cloud;
namespace remote = cloud::remote;

namespace {
// Requests a client may have waiting at once; beyond, it is not reading
// its answers or is flooding us.
constexpr int kMaxQueuedRequests = 256;
// Answers and changes waiting to be written to one client at most.
constexpr qint64 kMaxUnsentBytes = 64 * 1024 * 1024;
// Writes in one commit at most.
constexpr qsizetype kMaxWrites = 10000;
// Log rows read at once for a client catching up.
constexpr int kCatchUpBatch = 500;
// Commit ids are random 16 bytes; a little room for another client.
constexpr qsizetype kMaxCommitIdBytes = 64;
// How long a commit id is remembered: a client resends within its
// reconnection, which is seconds; a day covers a device kept offline.
constexpr int kCommitIdAgeSeconds = 86400;
// The transaction turn: how long one holder keeps it at most, how long a
// retried transaction may wait for it, and how long another client's
// transaction waits at its commit while it is held.
constexpr int kTurnLeaseMs = 2000;
constexpr int kTurnMaxWaitMs = 1000;
constexpr int kTurnCommitWaitMs = 500;

constexpr QLatin1StringView kUnauthenticated("unauthenticated");

// Who speaks on a connection: what it proved, and the device whose token it
// presented even with nobody signed in (a shared clock-in device).
ServerIdentity speakerOf(const ConnectionAuth& auth)
{
    ServerIdentity who = auth.identity;
    if (who.deviceId.isEmpty() && !auth.device.isEmpty())
        who.deviceId = ServerAuth::deviceDigest(auth.device);
    return who;
}

// A connection's peer, "address port".
QString peerKey(const ServerWebSocket& socket)
{
    return socket.peerAddress().toString() + QLatin1Char(' ') + QString::number(socket.peerPort());
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A stored file's path: slash-separated segments the store would take as
// ids, none empty, "." or "..".
QString checkedFilePath(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (path.size() > 1024 || segments.size() < 2)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Ruta de archivo no válida"));
    for (const QString& segment : segments)
        paths::checkSegment(segment);
    return path;
}

// The content type of an image from its first bytes; the server stores
// images only, whatever a client calls them.
QString imageType(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("El archivo no es una imagen"));
}

// The files directly in `folder` and its sub-folders, from every path
// under it.
QCborMap fileListing(const QString& folder, const QStringList& paths)
{
    QCborArray items;
    QStringList prefixes;
    for (const QString& path : paths) {
        const QString rest = path.mid(folder.size() + 1);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            items.append(path);
        else if (const QString prefix = folder + QLatin1Char('/') + rest.left(slash); !prefixes.contains(prefix))
            prefixes.append(prefix);
    }
    QCborMap out;
    out.insert(QLatin1StringView("items"), items);
    out.insert(QLatin1StringView("prefixes"), QCborArray::fromStringList(prefixes));
    return out;
}

// Every document leaves the server through here.
QCborMap outgoing(const StoredDocument& doc)
{
    return remote::encodeDocument(ServerAuth::withoutSecrets(doc));
}

// The same as outgoing(doc)'s CBOR, with "seq" added when given.
QByteArray outgoingBytes(const StoredDocument& doc, std::optional<qint64> seq = std::nullopt)
{
    return remote::encodeDocumentBytes(ServerAuth::withoutSecrets(doc), seq);
}

// The CBOR of a read's document (outgoingBytes of it, redacted where
// `redacting`): straight from the row's text unless the way out may change
// the document; `doc` is the row decoded, or is decoded here.
QByteArray rowBytes(const PgDocumentEngine::StoredRow& row, std::optional<StoredDocument>& doc, bool redacting)
{
    if (!ServerRules::redacts(row.path) && !ServerAuth::isWorkerDocument(row.path)) {
        QByteArray straight =
            pgjson::wireDocument(row.path, row.version, row.updateTimeMicros, row.json(), row.jsonSize());
        if (!straight.isEmpty())
            return straight;
    }
    if (!doc)
        doc = row.document();
    if (redacting)
        ServerRules::redact(*doc);
    return outgoingBytes(*doc);
}

// A request's result: a map, or its fields written as CBOR already (the
// documents of reads and commits).
struct Answer {
    Answer() = default;
    Answer(QCborMap m) : map(std::move(m)) {}
    QCborMap map;
    std::vector<std::pair<QLatin1StringView, QByteArray>> written;
};

// The message of a batch of changes up to `seq`, its entries (each
// outgoingBytes with its "seq") given as CBOR.
QByteArray changesMessage(const QList<QByteArray>& entries, qint64 seq)
{
    static const QByteArray changesOp = QCborValue(QStringLiteral("changes")).toCbor();
    return remote::encodeMessageBytes({{QLatin1StringView("op"), changesOp},
                                       {QLatin1StringView("docs"), remote::encodeArrayBytes(entries)},
                                       {QLatin1StringView("seq"), remote::encodeIntegerBytes(seq)}});
}
}  // namespace

// Takes every TCP connection itself and hands it to the server at once, so
// the listening socket never fills with connections that wait for their TLS
// or WebSocket handshake. When the process runs out of descriptors it pauses
// for a moment and takes connections again.
class Acceptor : public QTcpServer {
public:
    explicit Acceptor(DocumentServer* server) : server_(server)
    {
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            qCWarning(lcServer) << "cannot take a connection now:" << error << errorString();
            pauseAccepting();
            QTimer::singleShot(100, this, [this] { resumeAccepting(); });
        });
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        server_->accept(descriptor);
    }

private:
    DocumentServer* server_;
};

// The time a connection has to present its access key, counted from when it
// was taken, and its place among the connections without one. Lives as long
// as the connection, or until the key is accepted; when the time is over,
// the connection is cut.
class KeyDeadline : public QObject {
public:
    KeyDeadline(DocumentServer* server, ServerWebSocket* socket, QString peer, QString address)
        : QObject(socket), server_(server), socket_(socket), peer_(std::move(peer)), address_(std::move(address))
    {
        server->deadlines_.insert(peer_, this);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const QPointer<ServerWebSocket> socket = socket_;
            release();
            if (socket)
                socket->abort();
        });
        timer_.start(server->config().unauthenticatedMs);
    }
    ~KeyDeadline() override
    {
        release();
    }

    // The connection no longer counts among those without a key.
    void release()
    {
        timer_.stop();
        if (released_ || !server_)
            return;
        released_ = true;
        {
            DocumentServer::Shared& shared = *server_->shared_;
            QMutexLocker lock(&shared.mutex);
            --shared.unauthenticated;
            const auto from = shared.unauthenticatedFrom.find(address_);
            if (from != shared.unauthenticatedFrom.end() && --from.value() <= 0)
                shared.unauthenticatedFrom.erase(from);
        }
        if (server_->deadlines_.value(peer_) == this)
            server_->deadlines_.remove(peer_);
    }

private:
    QPointer<DocumentServer> server_;
    QPointer<ServerWebSocket> socket_;
    QString peer_;
    QString address_;
    QTimer timer_;
    bool released_ = false;
};

// One client connection: its requests are answered one after the other, in
// the order they came, so that a client may send several and read the
// answers in order; once it listens, the changes of every commit follow.
class ClientSession : public QObject {
public:
    ClientSession(ServerWebSocket* socket, DocumentServer* server) : QObject(server), socket_(socket), server_(server)
    {
        socket->setParent(this);
        const qint64 limit = server->config().maxMessageBytes;
        socket->setLimits({limit, limit});
        socket->onBinaryMessage = [this](const QByteArray& bytes) { onMessage(bytes); };
        socket->onTextMessage = [this](const QByteArray&) {
            fatal(0, QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Los mensajes son CBOR binario"),
                  websocket::kCloseUnsupportedData);
        };
        socket->onDisconnected = [this] { finish(); };
        connect(server, &DocumentServer::changesArrived, this, &ClientSession::onChanges);
        connect(server, &DocumentServer::feedRestarted, this, &ClientSession::onRestarted);
        helloDeadline_.setSingleShot(true);
        connect(&helloDeadline_, &QTimer::timeout, this, [this] {
            fatal(0, QString(kUnauthenticated), QStringLiteral("Sin clave de acceso"),
                  websocket::kClosePolicyViolation);
        });
        helloDeadline_.start(server->config().unauthenticatedMs);
        ++server_->sessions_;
    }

    ~ClientSession() override
    {
        // A connection that closes gives its turn back.
        server_->giveBackTurn(this);
        setWatching(false);
        --server_->sessions_;
    }

private:
    void setWatching(bool watching)
    {
        if (watching == watching_)
            return;
        watching_ = watching;
        server_->sessionListens(watching);
    }

    void finish()
    {
        closing_ = true;
        inbox_.clear();
        deleteLater();
    }

    void onMessage(const QByteArray& bytes)
    {
        if (closing_)
            return;
        if (inbox_.size() >= kMaxQueuedRequests) {
            fatal(0, QStringLiteral("resource-exhausted"), QStringLiteral("Demasiadas peticiones sin respuesta"),
                  websocket::kClosePolicyViolation);
            return;
        }
        inbox_.append(bytes);
        if (!pumping_)
            async::reportingFailures(pump());
    }

    void send(QCborMap message)
    {
        if (closing_ || !socket_)
            return;
        sendBytes(remote::encodeMessage(std::move(message)));
    }

    void sendResult(qint64 id, const Answer& result)
    {
        if (closing_ || !socket_)
            return;
        if (!result.written.empty()) {
            sendBytes(remote::encodeAnswer(id, result.written));
            return;
        }
        sendBytes(remote::encodeMessage(QCborMap(),
                                        {{QLatin1StringView("id"), id}, {QLatin1StringView("result"), result.map}}));
    }

    void sendBytes(const QByteArray& message)
    {
        socket_->sendBinaryMessage(message);
        if (socket_->bytesToWrite() > kMaxUnsentBytes)
            fatal(0, QStringLiteral("resource-exhausted"), QStringLiteral("El cliente no lee sus respuestas"),
                  websocket::kClosePolicyViolation);
    }

    static QCborMap errorReply(qint64 id, const QString& code, const QString& message)
    {
        QCborMap error;
        error.insert(QLatin1StringView("code"), code);
        error.insert(QLatin1StringView("message"), message);
        QCborMap reply;
        reply.insert(QLatin1StringView("id"), id);
        reply.insert(QLatin1StringView("error"), error);
        return reply;
    }

    // Answers with the error and closes: what follows from this client
    // cannot be trusted to mean what it says.
    void fatal(qint64 id, const QString& code, const QString& message, websocket::CloseCode closeCode)
    {
        if (closing_ || !socket_)
            return;
        send(errorReply(id, code, message));
        closing_ = true;
        inbox_.clear();
        socket_->close(closeCode, message.left(100));
    }

    // The database failed a read the pushes depend on. Nothing may be
    // skipped, so the client resumes from what it saw on another connection
    // once the database is back.
    void closeDatabaseAway()
    {
        fatal(0, QString::fromLatin1(errc::Unavailable), QStringLiteral("La base de datos no responde"),
              websocket::kCloseGoingAway);
    }

    QCoro::Task<> pump()
    {
        pumping_ = true;
        QPointer<ClientSession> self(this);
        while (!inbox_.isEmpty() && !closing_) {
            const QByteArray bytes = inbox_.takeFirst();
            // Reads and commits as clients write them are read straight
            // from the bytes; the rest goes through the message's map.
            std::optional<QuickRequest> quick = readQuickRequest(bytes, {kMaxWrites, kMaxCommitIdBytes});
            QCborMap request;
            qint64 id = 0;
            QString op;
            if (quick) {
                id = quick->id;
                op = quick->op == QuickRequest::Op::Get ? QStringLiteral("get") : QStringLiteral("commit");
            } else {
                try {
                    request = remote::decodeMessage(bytes);
                } catch (const remote::ProtocolError& e) {
                    fatal(0, e.code(), e.message(),
                          e.code() == QLatin1String(errc::FailedPrecondition) ? websocket::kCloseProtocolError
                                                                              : websocket::kCloseWrongDatatype);
                    break;
                }
                const QCborValue idValue = request.value(QLatin1StringView("id"));
                if (!idValue.isInteger() || idValue.toInteger() <= 0) {
                    fatal(0, QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Petición sin número"),
                          websocket::kCloseProtocolError);
                    break;
                }
                id = idValue.toInteger();
                op = request.value(QLatin1StringView("op")).toString();
            }
            if (!authenticated_ && op != QLatin1String("hello")) {
                fatal(id, QString(kUnauthenticated), QStringLiteral("Petición antes de presentar la clave de acceso"),
                      websocket::kClosePolicyViolation);
                break;
            }
            Answer result;
            QString errorCode;
            QString errorMessage;
            // A session seen holding a moment ago needs no database: only
            // a recheck that is due is awaited.
            if (op != QLatin1String("hello") && !sessionSeenHolding()) {
                const std::optional<bool> holds = co_await sessionStillHolds();
                if (!self)
                    co_return;
                if (holds && !*holds) {
                    endSession(id);
                    break;
                }
                if (!holds) {
                    send(errorReply(id, QString::fromLatin1(errc::Unavailable),
                                    QStringLiteral("La base de datos no responde")));
                    continue;
                }
            }
            try {
                if (!quick) {
                    Answer answered = co_await answer(op, request);
                    result = std::move(answered);
                } else if (quick->op == QuickRequest::Op::Get) {
                    Answer answered = co_await answerGet(std::move(quick->path));
                    result = std::move(answered);
                } else {
                    Answer answered = co_await answerCommit(std::move(*quick));
                    result = std::move(answered);
                }
            } catch (const StoreError& e) {
                errorCode = e.code();
                errorMessage = e.message();
            } catch (const std::exception& e) {
                errorCode = QString::fromLatin1(errc::Internal);
                errorMessage = QString::fromUtf8(e.what());
            }
            if (!self)
                co_return;
            if (!errorCode.isEmpty()) {
                if (op == QLatin1String("hello")) {
                    fatal(id, errorCode, errorMessage, websocket::kClosePolicyViolation);
                    break;
                }
                send(errorReply(id, errorCode, errorMessage));
                continue;
            }
            sendResult(id, result);
            if (op == QLatin1String("listen")) {
                co_await catchUp();
                if (!self)
                    co_return;
            }
        }
        pumping_ = false;
    }

    // Whether the session this connection speaks for still holds, checked
    // at each request and before each push: a revoked or expired session
    // stops on connections already open, on every server process. Without
    // a session there is nothing to end. Empty when the database did not
    // answer.
    //
    // Asking the database costs a round trip, as much as the request
    // itself, so a session seen holding is trusted for a short while:
    // until this process revokes any session (a sign-out here ends at
    // once), or the recheck interval passes (a revocation by another
    // process, or the expiry, is seen within it).
    QCoro::Task<std::optional<bool>> sessionStillHolds()
    {
        if (sessionSeenHolding())
            co_return true;
        DocumentServer* server = server_;
        ServerAuth& auth = server->auth();
        const quint64 revocations = auth.revocations();
        const QByteArray hash = auth_.tokenHash;
        QPointer<ClientSession> self(this);
        // Counted from the question, not the answer: whatever was revoked
        // before it was asked is seen, so nothing revoked is trusted longer
        // than the interval however slow the database answers.
        QElapsedTimer asked;
        asked.start();
        std::optional<bool> holds;
        try {
            const bool answered = co_await auth.sessionHolds(hash);
            holds = answered;
        } catch (const StoreError&) {}
        if (self && holds && *holds) {
            heldHash_ = hash;
            heldRevocations_ = revocations;
            held_ = asked;
        }
        co_return holds;
    }

    // Whether the session holds without asking the database: there is
    // none, or it was seen holding within the recheck interval and nothing
    // was revoked here since.
    bool sessionSeenHolding() const
    {
        if (auth_.tokenHash.isEmpty())
            return true;
        const ServerAuth& auth = server_->auth();
        return heldHash_ == auth_.tokenHash && heldRevocations_ == ServerAuth::revocations() && held_.isValid()
               && !held_.hasExpired(auth.sessionRecheckMs());
    }

    // The session is over: the client hears so, as at a hello with the same
    // token, and signs in again on a new connection.
    void endSession(qint64 id)
    {
        fatal(id, QString(kUnauthenticated), QString::fromLatin1(remote::kSessionRefused),
              websocket::kClosePolicyViolation);
    }

    // Each answer is built from the request alone once the engine has
    // answered: the session may be gone by then.
    QCoro::Task<Answer> answer(QString op, QCborMap request)
    {
        DocumentServer* server = server_;
        // Rules decide for the identity as it was when the request came.
        ServerRules* rules = server->config().enforceRules ? &server->rules() : nullptr;
        const ServerIdentity who = identity_;
        QPointer<ClientSession> self(this);
        if (op == QLatin1String("hello")) {
            if (authenticated_)
                throw StoreError(QString::fromLatin1(errc::FailedPrecondition), QStringLiteral("Ya presentado"));
            const QCborValue key = request.value(QLatin1StringView("key"));
            if (!key.isString() || !server->acceptsKey(key.toString().toUtf8()))
                throw StoreError(QString(kUnauthenticated), QStringLiteral("Clave de acceso no válida"));
            // The device token and the session token are optional: without
            // them the connection is nobody until it signs in.
            const QCborValue device = request.value(QLatin1StringView("device"));
            const QCborValue token = request.value(QLatin1StringView("token"));
            if (!device.isUndefined() && (!device.isString() || !ServerAuth::validDeviceToken(device.toString())))
                throw StoreError(QString(kUnauthenticated), QStringLiteral("Token de dispositivo no válido"));
            if (!token.isUndefined() && !token.isString())
                throw StoreError(QString(kUnauthenticated), QString::fromLatin1(remote::kSessionRefused));
            ConnectionAuth proved;
            proved.device = device.toString();
            const QString peer = socket_ ? socket_->peerAddress().toString() : QString();
            if (token.isString()) {
                ConnectionAuth resumed = co_await server->auth().resumeSession(token.toString(), proved.device);
                proved = std::move(resumed);
            }
            QStringList ways;
            if (!proved.identity.uid.isEmpty()) {
                QStringList read = co_await server->auth().waysIn(proved.identity.uid);
                ways = std::move(read);
            }
            proved.peer = peer;
            if (!self)
                co_return QCborMap();
            auth_ = std::move(proved);
            identity_ = speakerOf(auth_);
            authenticated_ = true;
            helloDeadline_.stop();
            if (socket_)
                server->keyShown(peerKey(*socket_));
            // A test key stands for a proved session: the identity
            // operations (PIN change, sign-out) see it as the rules do.
            if (const auto tested = server->testIdentityFor(key.toString().toUtf8())) {
                auth_.identity = *tested;
                identity_ = *tested;
                ways.clear();
            }
            QCborMap out;
            out.insert(QLatin1StringView("seq"), server->feed().lastSeq());
            out.insert(QLatin1StringView("maxMessageBytes"), server->config().maxMessageBytes);
            if (!auth_.identity.isNobody())
                out.insert(QLatin1StringView("identity"), identityMap(auth_.identity, ways));
            co_return out;
        }
        if (ServerAuth::handles(op)) {
            AuthAnswer answered = co_await server->auth().answer(op, request, auth_);
            QStringList ways;
            if (answered.auth && !answered.auth->identity.uid.isEmpty()) {
                QStringList read = co_await server->auth().waysIn(answered.auth->identity.uid);
                ways = std::move(read);
            }
            if (self && answered.auth) {
                auth_ = std::move(*answered.auth);
                identity_ = speakerOf(auth_);
                if (!auth_.identity.isNobody())
                    answered.result.insert(QLatin1StringView("identity"), identityMap(auth_.identity, ways));
            }
            co_return answered.result;
        }
        if (ServerOperations::handles(op)) {
            ServerOperations operations(server->engine(), server->rules());
            QCborMap answered = co_await operations.answer(op, request, who);
            co_return answered;
        }
        if (AdminOperations::handles(op)) {
            AdminOperations operations(server->engine(), server->rules(), rules != nullptr);
            QCborMap answered = co_await operations.answer(op, request, who);
            co_return answered;
        }
        if (PinAdminOperations::handles(op)) {
            PinAdminOperations operations(server->engine(), server->rules(), rules != nullptr);
            QCborMap answered = co_await operations.answer(op, request, who);
            co_return answered;
        }
        if (op == QLatin1String("get")) {
            Answer out = co_await answerGet(remote::requireText(request, QLatin1StringView("path")));
            co_return out;
        }
        if (op == QLatin1String("query")) {
            const QuerySpec query = remote::decodeQuery(request.value(QLatin1StringView("query")));
            const QList<StoredDocument> docs = co_await judgedDocs(who, query);
            QList<QByteArray> list;
            list.reserve(docs.size());
            for (const StoredDocument& d : docs)
                list.append(outgoingBytes(d));
            Answer out;
            out.written.emplace_back(QLatin1StringView("docs"), remote::encodeArrayBytes(list));
            co_return out;
        }
        if (op == QLatin1String("count")) {
            const QuerySpec query = remote::decodeQuery(request.value(QLatin1StringView("query")));
            refuseSecretQueries(query);
            qint64 n = 0;
            if (rules) {
                co_await rules->checkQuery(who, query);
                // A count tells about every document it counts.
                const QList<StoredDocument> docs = co_await server->engine().query(query);
                co_await rules->checkReads(who, docs);
                n = docs.size();
            } else {
                n = co_await server->engine().count(query);
            }
            QCborMap out;
            out.insert(QLatin1StringView("count"), n);
            co_return out;
        }
        if (op == QLatin1String("commit")) {
            Answer out = co_await answerCommit(commitFromMap(request, {kMaxWrites, kMaxCommitIdBytes}));
            co_return out;
        }
        if (op == QLatin1String("listen")) {
            // Without "from", the changes from now on.
            qint64 from = server->feed().lastSeq();
            if (request.contains(QLatin1StringView("from"))) {
                from = remote::requireInteger(request, QLatin1StringView("from"));
                if (from < 0)
                    throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Secuencia negativa"));
            }
            QCborMap out;
            if (request.contains(QLatin1StringView("query"))) {
                // A live list is judged as its query, before anything is
                // pushed to it, and answered with its first results.
                const QuerySpec query = remote::decodeQuery(request.value(QLatin1StringView("query")));
                QCborArray list = co_await judgedQuery(who, query);
                out.insert(QLatin1StringView("docs"), list);
                if (!self)
                    co_return out;
            }
            // A list added on a connection already listening goes on from
            // where its pushes are: the client's other lists miss nothing.
            const bool keepPlace = watching_ && request.contains(QLatin1StringView("query"))
                                   && !request.contains(QLatin1StringView("from"));
            if (!keepPlace)
                sentSeq_ = from;
            setWatching(true);
            out.insert(QLatin1StringView("seq"), server->feed().lastSeq());
            co_return out;
        }
        if (op == QLatin1String("turn")) {
            if (!request.value(QLatin1StringView("take")).toBool()) {
                server->giveBackTurn(this);
                holdsTurn_ = false;
                co_return QCborMap();
            }
            const qint64 waitMs =
                std::clamp<qint64>(request.value(QLatin1StringView("waitMs")).toInteger(), 0, kTurnMaxWaitMs);
            const bool alive = co_await waitForTurn(waitMs);
            if (!alive)
                co_return QCborMap();
            const bool held = server->takeTurn(this);
            holdsTurn_ = held;
            QCborMap out;
            out.insert(QLatin1StringView("held"), held);
            co_return out;
        }
        if (op == QLatin1String("unlisten")) {
            setWatching(false);
            co_return QCborMap();
        }
        if (op == QLatin1String("getFile") || op == QLatin1String("putFile") || op == QLatin1String("removeFile")
            || op == QLatin1String("statFile")) {
            const QString path = checkedFilePath(remote::requireText(request, QLatin1StringView("path")));
            const bool write = op == QLatin1String("putFile") || op == QLatin1String("removeFile");
            QByteArray bytes;
            QString type;
            if (op == QLatin1String("putFile")) {
                const QCborValue b = request.value(QLatin1StringView("bytes"));
                if (!b.isByteArray())
                    throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Archivo sin bytes"));
                bytes = b.toByteArray();
                type = imageType(bytes);
            }
            if (rules)
                co_await rules->checkFile(who, path, write);
            QCborMap out;
            if (op == QLatin1String("putFile")) {
                co_await server->engine().putFile(path, bytes, type, platform::Clock::current().nowMicros());
                out.insert(QLatin1StringView("contentType"), type);
                out.insert(QLatin1StringView("size"), bytes.size());
            } else if (op == QLatin1String("removeFile")) {
                co_await server->engine().removeFile(path);
            } else {
                const bool whole = op == QLatin1String("getFile");
                std::optional<PgDocumentEngine::StoredFile> file;
                if (whole)
                    file = co_await server->engine().getFile(path);
                else
                    file = co_await server->engine().statFile(path);
                QCborMap found;
                if (file) {
                    found.insert(QLatin1StringView("contentType"), file->contentType);
                    if (whole)
                        found.insert(QLatin1StringView("bytes"), file->bytes);
                    found.insert(QLatin1StringView("size"), file->size);
                    found.insert(QLatin1StringView("time"), file->updateTimeMicros);
                }
                out.insert(QLatin1StringView("file"), file ? QCborValue(found) : QCborValue(nullptr));
            }
            co_return out;
        }
        if (op == QLatin1String("listFiles")) {
            const QString folder = checkedFilePath(remote::requireText(request, QLatin1StringView("folder")));
            if (rules)
                co_await rules->checkListing(who, folder);
            const QStringList paths = co_await server->engine().listFiles(folder);
            co_return fileListing(folder, paths);
        }
        if (op == QLatin1String("ping"))
            co_return QCborMap();
        throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                         QStringLiteral("Operación desconocida: \"%1\"").arg(op));
    }

    // A read, as answer() and the quick way both have it.
    QCoro::Task<Answer> answerGet(QString path)
    {
        DocumentServer* server = server_;
        ServerRules* rules = server->config().enforceRules ? &server->rules() : nullptr;
        const ServerIdentity who = identity_;
        if (holdsTurn_)
            server->turnHolderReads(this, path);
        const std::optional<PgDocumentEngine::StoredRow> row = co_await server->engine().getRow(path);
        // The rules judge the document decoded; the answer is written from
        // its row where it leaves as stored.
        std::optional<StoredDocument> doc;
        if (rules) {
            if (row)
                doc = row->document();
            co_await rules->checkRead(who, path, doc);
        }
        Answer out;
        out.written.emplace_back(QLatin1StringView("doc"),
                                 row ? rowBytes(*row, doc, rules != nullptr) : QCborValue(nullptr).toCbor());
        co_return out;
    }

    QCoro::Task<Answer> answerCommit(QuickRequest commit)
    {
        DocumentServer* server = server_;
        ServerRules* rules = server->config().enforceRules ? &server->rules() : nullptr;
        const ServerIdentity who = identity_;
        if (rules)
            PinAdminOperations::refuseDirectPinWrites(commit.writes);
        QList<WriteOp> writes = std::move(commit.writes);
        if (ServerAuth::holdsPinReferences(writes))
            writes = co_await server->auth().resolvePinReferences(std::move(writes));
        // A transaction waits while another client's retried one holds
        // the turn and has read what it writes: that one is not
        // overtaken for ever. Nobody holds it nearly always: only then
        // are the written paths gathered and the wait begun.
        if (!commit.reads.isEmpty() && !server->turnFreeFor(this)) {
            QSet<QString> written;
            for (const WriteOp& w : std::as_const(writes))
                written.insert(w.path);
            const bool alive = co_await waitForTurn(kTurnCommitWaitMs, &written);
            if (!alive)
                co_return QCborMap();
        }
        qint64 now = platform::Clock::current().nowMicros();
        if (server->config().clientClock && commit.clientNow)
            now = *commit.clientNow;
        if (rules) {
            ServerRules::stampCloseRunHolders(who, writes);
            co_await rules->checkCommit(who, writes, now);
        }
        const PgDocumentEngine::CommitResult committed =
            co_await server->engine().commit(commit.commitId, std::move(writes), std::move(commit.reads), now);
        // Before the answer: the next request of any connection here
        // is judged with what this commit changed.
        server->rules().written(committed.documents);
        QList<QByteArray> docs;
        docs.reserve(committed.documents.size());
        qint64 seq = committed.lastSeq - committed.documents.size();
        for (StoredDocument d : committed.documents) {
            if (rules)
                ServerRules::redact(d);
            docs.append(outgoingBytes(d, ++seq));
        }
        Answer out;
        out.written.reserve(2);
        out.written.emplace_back(QLatin1StringView("docs"), remote::encodeArrayBytes(docs));
        out.written.emplace_back(QLatin1StringView("seq"), remote::encodeIntegerBytes(committed.lastSeq));
        co_return out;
    }

    // Waits up to `ms` while another connection holds the transaction turn

    // (with `writes`, while it holds it for one of them); false when this
    // session went meanwhile.
    QCoro::Task<bool> waitForTurn(qint64 ms, const QSet<QString>* writes = nullptr)
    {
        QPointer<ClientSession> self(this);
        DocumentServer* server = server_;
        QElapsedTimer waited;
        waited.start();
        while (!server->turnFreeFor(this, writes) && !waited.hasExpired(ms)) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (!self)
                co_return false;
        }
        co_return true;
    }

    static QCborMap identityMap(const ServerIdentity& identity, const QStringList& ways)
    {
        QCborMap out;
        if (!identity.uid.isEmpty()) {
            out.insert(QLatin1StringView("uid"), identity.uid);
            out.insert(QLatin1StringView("email"), identity.email);
            out.insert(QLatin1StringView("emailVerified"), identity.emailVerified);
            if (!ways.isEmpty())
                out.insert(QLatin1StringView("providers"), QCborArray::fromStringList(ways));
        }
        if (!identity.workerId.isEmpty()) {
            out.insert(QLatin1StringView("empresaId"), identity.empresaId);
            out.insert(QLatin1StringView("workerId"), identity.workerId);
        }
        return out;
    }

    // A query's documents as `who` may have them: refused whole, before or
    // after it runs, when it could return one he may not read.
    QCoro::Task<QCborArray> judgedQuery(ServerIdentity who, QuerySpec query)
    {
        const QList<StoredDocument> docs = co_await judgedDocs(std::move(who), std::move(query));
        QCborArray list;
        for (const StoredDocument& d : docs)
            list.append(outgoing(d));
        co_return list;
    }

    QCoro::Task<QList<StoredDocument>> judgedDocs(ServerIdentity who, QuerySpec query)
    {
        DocumentServer* server = server_;
        ServerRules* rules = server->config().enforceRules ? &server->rules() : nullptr;
        refuseSecretQueries(query);
        if (rules)
            co_await rules->checkQuery(who, query);
        QList<StoredDocument> docs = co_await server->engine().query(query);
        if (rules) {
            co_await rules->checkReads(who, docs);
            for (StoredDocument& d : docs)
                ServerRules::redact(d);
        }
        co_return docs;
    }

    static void refuseSecretQueries(const QuerySpec& query)
    {
        if (ServerAuth::queryTouchesSecrets(query))
            throw StoreError(QString::fromLatin1(errc::PermissionDenied),
                             QStringLiteral("No se puede consultar por el PIN"));
    }

    // `upTo`: the batch went that far, even where the rules kept changes
    // back from this client.
    void sendChanges(const QList<PgDocumentEngine::Change>& changes, qint64 upTo = 0)
    {
        QList<QByteArray> entries;
        for (const PgDocumentEngine::Change& c : changes) {
            if (c.seq <= sentSeq_)
                continue;
            entries.append(outgoingBytes(c.document, c.seq));
            sentSeq_ = c.seq;
        }
        const bool any = !entries.isEmpty();
        sentSeq_ = std::max(sentSeq_, upTo);
        if (!any || closing_ || !socket_)
            return;
        sendBytes(changesMessage(entries, sentSeq_));
    }

    void sendRestart(qint64 seq)
    {
        sentSeq_ = seq;
        QCborMap push;
        push.insert(QLatin1StringView("op"), QStringLiteral("reset"));
        push.insert(QLatin1StringView("seq"), sentSeq_);
        send(push);
    }

    // Sends what the client missed since the sequence it named, from the
    // log, until it has reached the live feed.
    QCoro::Task<> catchUp()
    {
        catchingUp_ = true;
        QPointer<ClientSession> self(this);
        DocumentServer* server = server_;
        bool failedRead = false;
        while (sentSeq_ < server->feed().lastSeq() && !closing_) {
            const qint64 from = sentSeq_;
            PgDocumentEngine::ChangeBatch batch;
            try {
                PgDocumentEngine::ChangeBatch read = co_await server->engine().changesAfter(from, kCatchUpBatch);
                batch = std::move(read);
            } catch (const StoreError&) {
                failedRead = true;
            }
            if (!self)
                co_return;
            if (failedRead) {
                closeDatabaseAway();
                break;
            }
            if (batch.pruned > from) {
                sendRestart(server->feed().lastSeq());
                break;
            }
            if (batch.changes.isEmpty())
                break;
            if (server->config().enforceRules) {
                const qint64 upTo = batch.changes.constLast().seq;
                std::optional<QList<PgDocumentEngine::Change>> seen = co_await visibleOrClose(batch.changes);
                if (!self)
                    co_return;
                if (!seen)
                    break;
                sendChanges(*seen, upTo);
                continue;
            }
            sendChanges(batch.changes);
        }
        catchingUp_ = false;
    }

    void onChanges(const QList<PgDocumentEngine::Change>& changes)
    {
        if (!watching_ || catchingUp_ || closing_ || changes.isEmpty())
            return;
        if (server_->config().enforceRules) {
            // Each identity sees what it may read, in commit order.
            pushQueue_.append(changes);
            if (!filtering_)
                async::reportingFailures(pushVisible());
            return;
        }
        // Every client that has seen all before these gets the same
        // message: it is made once for all of them.
        if (sentSeq_ < changes.constFirst().seq && server_->pushCache_.first == changes.constLast().seq) {
            socket_->sendBinaryMessage(server_->pushCache_.second);
            sentSeq_ = changes.constLast().seq;
            if (socket_->bytesToWrite() > kMaxUnsentBytes)
                fatal(0, QStringLiteral("resource-exhausted"), QStringLiteral("El cliente no lee sus respuestas"),
                      websocket::kClosePolicyViolation);
            return;
        }
        if (sentSeq_ < changes.constFirst().seq) {
            QList<QByteArray> entries;
            entries.reserve(changes.size());
            for (const PgDocumentEngine::Change& c : changes)
                entries.append(outgoingBytes(c.document, c.seq));
            server_->pushCache_ = {changes.constLast().seq, changesMessage(entries, changes.constLast().seq)};
            onChanges(changes);
            return;
        }
        sendChanges(changes);
    }

    // The changes this connection's identity may read, or nothing when the
    // database failed the read: the connection is then closed.
    QCoro::Task<std::optional<QList<PgDocumentEngine::Change>>> visibleOrClose(QList<PgDocumentEngine::Change> changes)
    {
        QPointer<ClientSession> self(this);
        DocumentServer* server = server_;
        const ServerIdentity who = identity_;
        std::optional<QList<PgDocumentEngine::Change>> seen;
        const std::optional<bool> holds = co_await sessionStillHolds();
        if (!self)
            co_return seen;
        if (holds && !*holds) {
            endSession(0);
            co_return seen;
        }
        try {
            QList<PgDocumentEngine::Change> allowed = co_await server->rules().visible(who, changes);
            seen = std::move(allowed);
        } catch (const StoreError&) {
            // Nothing seen: the connection closes below.
        }
        if (self && !seen)
            closeDatabaseAway();
        co_return seen;
    }

    QCoro::Task<> pushVisible()
    {
        filtering_ = true;
        QPointer<ClientSession> self(this);
        while (!pushQueue_.isEmpty() && !closing_) {
            const QList<PgDocumentEngine::Change> changes = pushQueue_.takeFirst();
            std::optional<QList<PgDocumentEngine::Change>> seen = co_await visibleOrClose(changes);
            if (!self)
                co_return;
            if (!seen)
                break;
            sendChanges(*seen, changes.constLast().seq);
        }
        filtering_ = false;
    }

    void onRestarted(qint64 seq)
    {
        if (watching_)
            sendRestart(seq);
    }

    QPointer<ServerWebSocket> socket_;
    DocumentServer* server_;
    QList<QByteArray> inbox_;
    QTimer helloDeadline_;
    // The last time the session was seen holding, and what it was seen with.
    QElapsedTimer held_;
    QByteArray heldHash_;
    quint64 heldRevocations_ = 0;
    bool pumping_ = false;
    bool closing_ = false;
    bool authenticated_ = false;
    bool watching_ = false;
    // Whether this session took the transaction turn (it may have lapsed).
    bool holdsTurn_ = false;
    bool catchingUp_ = false;
    qint64 sentSeq_ = 0;
    // Who speaks here, as the server established it.
    ServerIdentity identity_;
    ConnectionAuth auth_;
    QList<QList<PgDocumentEngine::Change>> pushQueue_;
    bool filtering_ = false;
};

DocumentServer::DocumentServer(ServerConfig config, QObject* parent) : QObject(parent), config_(std::move(config))
{
    engine_ = std::make_unique<PgDocumentEngine>(config_.conninfo, config_.poolSize);
    rules_ = std::make_unique<ServerRules>(*engine_, config_.categoryWriters);
    ownFeed_ = std::make_unique<ChangeFeed>(engine_.get());
    if (config_.logReadMs > 0)
        ownFeed_->setIdleReadMs(config_.logReadMs);
    feed_ = ownFeed_.get();
    ownShared_ = std::make_unique<Shared>();
    shared_ = ownShared_.get();
    setUp();
}

DocumentServer::DocumentServer(ServerConfig config, DocumentServer& primary) : config_(std::move(config))
{
    engine_ = std::make_unique<PgDocumentEngine>(config_.conninfo, config_.poolSize);
    rules_ = std::make_unique<ServerRules>(*engine_, config_.categoryWriters);
    feed_ = primary.feed_;
    feed_->follow(engine_.get());
    shared_ = primary.shared_;
    setUp();
}

void DocumentServer::setUp()
{
    // Commits of the other server processes on the same database: what
    // rights they change is seen by every thread of this one from here.
    if (ownFeed_) {
        connect(feed_, &ChangeFeed::changed, this, [this](const QList<PgDocumentEngine::Change>& changes) {
            QList<StoredDocument> docs;
            for (const PgDocumentEngine::Change& change : changes)
                docs.append(change.document);
            rules_->written(docs);
        });
        connect(feed_, &ChangeFeed::restarted, this, [this](qint64) { rules_->written({}); });
    }
    AuthSettings authSettings;
    authSettings.mail = config_.mail;
    authSettings.providers = config_.idTokenProviders;
    auth_ = std::make_unique<ServerAuth>(*engine_, authSettings);
    if (ownFeed_)
        ServerAuth::setWithholdPins(config_.withholdPins || config_.enforceRules);
    connect(&pruneTimer_, &QTimer::timeout, this, [this] { async::reportingFailures(prune()); });
}

void DocumentServer::sessionListens(bool listening)
{
    listeners_ += listening ? 1 : -1;
    if (listening && listeners_ == 1) {
        // Changes the feed hands on from now reach this thread; a session
        // reads what came before from the log.
        relayChanges_ = connect(feed_, &ChangeFeed::changed, this, &DocumentServer::changesArrived);
        relayRestarts_ = connect(feed_, &ChangeFeed::restarted, this, &DocumentServer::feedRestarted);
    } else if (!listening && listeners_ == 0) {
        disconnect(relayChanges_);
        disconnect(relayRestarts_);
    }
}

QCoro::Task<> DocumentServer::prune()
{
    if (pruning_)
        co_return;
    pruning_ = true;
    QPointer<DocumentServer> self(this);
    PgDocumentEngine* engine = engine_.get();
    ServerAuth* auth = auth_.get();
    const qint64 keep = config_.keepChanges;
    try {
        co_await engine->prune(keep, kCommitIdAgeSeconds);
        if (!self)
            co_return;
        co_await auth->prune();
    } catch (const StoreError& e) {
        qCWarning(lcServer) << "pruning the change log:" << e.what();
    }
    if (self)
        pruning_ = false;
}

DocumentServer::~DocumentServer()
{
    // The sessions go before the feed and the engine they use.
    const auto children = findChildren<ClientSession*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    acceptor_.reset();
}

bool DocumentServer::acceptsKey(const QByteArray& key) const
{
    const QByteArray hash = accessKeyHash(key);
    bool accepted = false;
    // Every stored hash is compared in full, found or not.
    for (const QByteArray& known : config_.accessKeyHashes)
        accepted = sameBytes(hash, known) || accepted;
    return accepted;
}

std::optional<ServerIdentity> DocumentServer::testIdentityFor(const QByteArray& key) const
{
    const auto it = config_.testIdentities.constFind(accessKeyHash(key));
    if (it == config_.testIdentities.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QString>> DocumentServer::start(qintptr listening)
{
    QFile certFile(config_.certificateFile);
    QFile keyFile(config_.keyFile);
    if (!certFile.open(QIODevice::ReadOnly))
        co_return QStringLiteral("cannot read %1").arg(config_.certificateFile);
    if (!keyFile.open(QIODevice::ReadOnly))
        co_return QStringLiteral("cannot read %1").arg(config_.keyFile);
    tls_ = ServerTls::fromPem(certFile.readAll(), keyFile.readAll(), nullptr);
    if (!tls_)
        co_return QStringLiteral("%1 and %2 must be a PEM certificate and its private key")
            .arg(config_.certificateFile, config_.keyFile);

    if (ownFeed_) {
        try {
            co_await engine_->prepare();
            co_await auth_->prepare();
            co_await feed_->start();
        } catch (const StoreError& e) {
            co_return QStringLiteral("database: %1").arg(e.message());
        }
    }

    acceptor_ = std::make_unique<Acceptor>(this);
    // Room for a burst of connections while the event loop is busy.
    acceptor_->setListenBacklogSize(1024);
    const bool taking =
        listening >= 0 ? acceptor_->setSocketDescriptor(listening) : acceptor_->listen(config_.address, config_.port);
    if (!taking)
        co_return QStringLiteral("cannot listen on %1:%2: %3")
            .arg(config_.address.toString())
            .arg(config_.port)
            .arg(acceptor_->errorString());
    // Requests and answers are small messages, each awaited: without this a
    // second segment of a message waits for the first one's acknowledgement.
    // Accepted connections take the option from the listening socket.
    const int noDelay = 1;
    ::setsockopt(int(acceptor_->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (!config_.enforceRules && ownFeed_)
        qCWarning(lcServer) << "the access rules are off (--no-enforce-rules): every holder of an access key reads "
                               "and writes the whole database; for the store's own tests only";
    if (ownFeed_)
        pruneTimer_.start(config_.pruneIntervalMs);
    co_return std::nullopt;
}

quint16 DocumentServer::port() const
{
    return acceptor_->serverPort();
}

QString DocumentServer::address() const
{
    QString host = acceptor_->serverAddress().toString();
    if (acceptor_->serverAddress().protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("wss://%1:%2").arg(host).arg(acceptor_->serverPort());
}

void DocumentServer::accept(qintptr descriptor)
{
    auto* socket = new ServerWebSocket(descriptor, acceptor_.get());
    const QString address = socket->peerAddress().toString();
    // Counted and checked at once: other threads take connections meanwhile.
    QMutexLocker lock(&shared_->mutex);
    int& from = shared_->unauthenticatedFrom[address];
    if (shared_->unauthenticated >= config_.maxUnauthenticated || from >= config_.maxUnauthenticatedPerAddress) {
        ++shared_->refused;
        if (!shared_->refusalNoted.isValid() || shared_->refusalNoted.hasExpired(10000)) {
            qCWarning(lcServer).noquote()
                << QStringLiteral("connections without an access key: %1 waiting, %2 from %3; "
                                  "%4 refused since start")
                       .arg(shared_->unauthenticated)
                       .arg(from)
                       .arg(address)
                       .arg(shared_->refused);
            shared_->refusalNoted.start();
        }
        if (from == 0)
            shared_->unauthenticatedFrom.remove(address);
        lock.unlock();
        delete socket;
        return;
    }
    ++shared_->unauthenticated;
    ++from;
    lock.unlock();
    new KeyDeadline(this, socket, peerKey(*socket), address);
    // Until its upgrade the connection is the acceptor's; a session takes
    // it then.
    socket->onDisconnected = [socket] { socket->deleteLater(); };
    socket->onOpen = [this, socket] { new ClientSession(socket, this); };
    socket->start(*tls_);
}

int DocumentServer::unauthenticated() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->unauthenticated;
}

bool DocumentServer::turnFreeFor(const void* asker, const QSet<QString>* writes) const
{
    QMutexLocker lock(&shared_->mutex);
    if (!shared_->turnHolder || shared_->turnHolder == asker || shared_->turnTaken.hasExpired(kTurnLeaseMs))
        return true;
    return writes && !writes->intersects(shared_->turnReads);
}

bool DocumentServer::takeTurn(const void* asker)
{
    QMutexLocker lock(&shared_->mutex);
    if (shared_->turnHolder && shared_->turnHolder != asker && !shared_->turnTaken.hasExpired(kTurnLeaseMs))
        return false;
    shared_->turnHolder = asker;
    shared_->turnTaken.start();
    shared_->turnReads.clear();
    return true;
}

void DocumentServer::turnHolderReads(const void* asker, const QString& path)
{
    QMutexLocker lock(&shared_->mutex);
    if (shared_->turnHolder == asker)
        shared_->turnReads.insert(path);
}

void DocumentServer::giveBackTurn(const void* asker)
{
    QMutexLocker lock(&shared_->mutex);
    if (shared_->turnHolder == asker) {
        shared_->turnHolder = nullptr;
        shared_->turnReads.clear();
    }
}

void DocumentServer::keyShown(const QString& peer)
{
    if (const QPointer<KeyDeadline> deadline = deadlines_.value(peer))
        deadline->release();
}

}  // namespace kvserver
