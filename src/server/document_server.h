#pragma once

#include "server_config.h"

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QHostAddress;
class QSslSocket;
class QTcpServer;
class QWebSocketServer;

namespace kvserver {

class Acceptor;
class KeyDeadline;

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
    ~DocumentServer() override;

    // Prepares the database, starts following its changes and listens.
    // Returns the error to report when any of it fails.
    QCoro::Task<std::optional<QString>> start();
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

    // Connections that have not presented a valid access key yet.
    int unauthenticated() const
    {
        return unauthenticated_;
    }

private:
    friend class Acceptor;
    friend class ClientSession;
    friend class KeyDeadline;
    // A TCP connection the acceptor took: refused at once past the limits
    // of connections without a key, else TLS, then the WebSocket upgrade.
    void accept(qintptr descriptor);
    void keyShown(const QString& peer);
    void onNewConnection();
    QCoro::Task<> prune();

    ServerConfig config_;
    std::unique_ptr<PgDocumentEngine> engine_;
    std::unique_ptr<ServerRules> rules_;
    std::unique_ptr<ChangeFeed> feed_;
    std::unique_ptr<ServerAuth> auth_;
    // Connections without a key yet, in all and by address, and the deadline
    // of each by its peer ("address port").
    int unauthenticated_ = 0;
    QHash<QString, int> unauthenticatedFrom_;
    QHash<QString, QPointer<KeyDeadline>> deadlines_;
    qint64 refused_ = 0;
    QElapsedTimer refusalNoted_;
    QSslConfiguration tls_;
    // The transaction turn of this process: the connection that holds it,
    // and since when. Free for `asker` when nobody else holds it or the
    // holder's lease ran out.
    QPointer<QObject> turnHolder_;
    QElapsedTimer turnTaken_;
    bool turnFreeFor(const QObject* asker) const;
    std::unique_ptr<Acceptor> acceptor_;
    // Upgrades the connections that finished TLS; it listens on nothing.
    std::unique_ptr<QWebSocketServer> server_;
    // The last batch of changes as a message, with the sequence it ends at.
    std::pair<qint64, QByteArray> pushCache_{-1, {}};
    QTimer pruneTimer_;
    bool pruning_ = false;
    int sessions_ = 0;
};

}  // namespace kvserver
