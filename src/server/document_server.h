#pragma once

#include "server_config.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>

class QWebSocketServer;

namespace kvserver {

class ChangeFeed;
class ClientSession;
class PgDocumentEngine;
class ServerRules;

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
    bool acceptsKey(const QByteArray& key) const;
    // The identity a test key stands for (testing_main.cpp only).
    std::optional<ServerIdentity> testIdentityFor(const QByteArray& key) const;
    int sessions() const
    {
        return sessions_;
    }

private:
    friend class ClientSession;
    void onNewConnection();
    QCoro::Task<> prune();

    ServerConfig config_;
    std::unique_ptr<PgDocumentEngine> engine_;
    std::unique_ptr<ServerRules> rules_;
    std::unique_ptr<ChangeFeed> feed_;
    std::unique_ptr<QWebSocketServer> server_;
    // The last batch of changes as a message, with the sequence it ends at.
    std::pair<qint64, QByteArray> pushCache_{-1, {}};
    QTimer pruneTimer_;
    bool pruning_ = false;
    int sessions_ = 0;
};

}  // namespace kvserver
