#pragma once

#include "pg_document_engine.h"
#include "server_config.h"

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QHostAddress;
class QTcpServer;

namespace kvserver {

class Acceptor;
class KeyDeadline;
class ServerTls;

class ChangeFeed;
class ClientSession;
class PgDocumentEngine;
class ServerRules;
class ServerAuth;

// The store's calls for clients over WebSocket with TLS (src/server/
// PROTOCOL.md), on PostgreSQL. Keeps nothing of its own between runs:
// everything is in the database, so another process can take over.
class DocumentServer : public QObject {
    Q_OBJECT
public:
    explicit DocumentServer(ServerConfig config, QObject* parent = nullptr);
    // One more server of the same process, serving clients on another
    // thread with connections to the database of its own: it follows the
    // changes through `primary`'s feed, and leaves preparing the database
    // and pruning the log to `primary`, which outlives it.
    DocumentServer(ServerConfig config, DocumentServer& primary);
    ~DocumentServer() override;

    // Prepares the database, starts following its changes and listens, on
    // `listening` when it is a listening socket made for it (-1: on the
    // configured address). Returns the error to report when any of it fails.
    QCoro::Task<std::optional<QString>> start(qintptr listening = -1);
    QString address() const;

    const ServerConfig& config() const
    {
        return config_;
    }
    PgDocumentEngine& engine()
    {
        return *engine_;
    }
    ChangeFeed& feed()
    {
        return *feed_;
    }
    // The port it takes connections on.
    quint16 port() const;
    ServerRules& rules()
    {
        return *rules_;
    }
    ServerAuth& auth()
    {
        return *auth_;
    }
    bool acceptsKey(const QByteArray& key) const;
    // The identity a test key stands for (testing_main.cpp only).
    std::optional<ServerIdentity> testIdentityFor(const QByteArray& key) const;
    int sessions() const
    {
        return sessions_;
    }

    // Connections that have not presented a valid access key yet, on every
    // thread of this process.
    int unauthenticated() const;

signals:
    // The feed's changes and restarts, on this server's thread, while one of
    // its sessions listens: a thread none of whose clients listens is not
    // woken for them.
    void changesArrived(const QList<kvserver::PgDocumentEngine::Change>& changes);
    void feedRestarted(qint64 seq);

private:
    friend class Acceptor;
    friend class ClientSession;
    friend class KeyDeadline;
    void setUp();
    // A session starts or stops listening.
    void sessionListens(bool listening);
    // A TCP connection the acceptor took: refused at once past the limits
    // of connections without a key, else TLS, then the WebSocket upgrade.
    void accept(qintptr descriptor);
    void keyShown(const QString& peer);
    QCoro::Task<> prune();

    ServerConfig config_;
    std::unique_ptr<PgDocumentEngine> engine_;
    std::unique_ptr<ServerRules> rules_;
    std::unique_ptr<ChangeFeed> ownFeed_;  // none: the primary's
    ChangeFeed* feed_ = nullptr;
    std::unique_ptr<ServerAuth> auth_;
    // What the threads of this process share: the connections without a key
    // yet, in all and by address, and the transaction turn (the session that
    // holds it, since when, and the documents it has read since). The
    // primary's; the others point to it.
    struct Shared {
        QMutex mutex;
        int unauthenticated = 0;
        QHash<QString, int> unauthenticatedFrom;
        qint64 refused = 0;
        QElapsedTimer refusalNoted;
        const void* turnHolder = nullptr;
        QElapsedTimer turnTaken;
        QSet<QString> turnReads;
    };
    std::unique_ptr<Shared> ownShared_;
    Shared* shared_ = nullptr;
    // The deadline of each connection of this thread without a key yet, by
    // its peer ("address port").
    QHash<QString, QPointer<KeyDeadline>> deadlines_;
    // The certificate and key every connection's TLS is made from.
    std::unique_ptr<ServerTls> tls_;
    // The turn is free for `asker` when nobody else holds it or the holder's
    // lease ran out; with `writes`, also when none of them is a document the
    // holder has read while holding it: only a write there would make its
    // transaction lose again, and other documents and companies go on.
    // Taking it, noting what its holder reads, and giving it back.
    bool turnFreeFor(const void* asker, const QSet<QString>* writes = nullptr) const;
    bool takeTurn(const void* asker);
    void turnHolderReads(const void* asker, const QString& path);
    void giveBackTurn(const void* asker);
    std::unique_ptr<Acceptor> acceptor_;
    // The last batch of changes as a message, with the sequence it ends at.
    std::pair<qint64, QByteArray> pushCache_{-1, {}};
    QTimer pruneTimer_;
    bool pruning_ = false;
    int sessions_ = 0;
    int listeners_ = 0;
    QMetaObject::Connection relayChanges_;
    QMetaObject::Connection relayRestarts_;
};

}  // namespace kvserver
