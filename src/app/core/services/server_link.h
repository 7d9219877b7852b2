#pragma once

#include <qcoro/qcorotask.h>

#include <QCborMap>
#include <QString>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class RemoteDocumentStore;
class RemoteSession;
}  // namespace cloud

// kalvento-server's own identity operations (sign-in, PIN login, PIN change
// ...), when the data is on a server. With the embedded engine there is
// none, and the services check on the device as they always did: on a
// server the device never holds a PIN hash nor an account's password hash.
class ServerLink {
public:
    // None unless `db` keeps its data on kalvento-server.
    static std::optional<ServerLink> of(const std::shared_ptr<cloud::Database>& db);

    // An operation that opens a session: the token the server gives is kept
    // in the keychain and presented at every later connection.
    QCoro::Task<QCborMap> open(QString op, QCborMap body) const;
    QCoro::Task<QCborMap> call(QString op, QCborMap body) const;
    // Revokes the session on the server and forgets it on the device.
    QCoro::Task<> signOut() const;
    // Who the server says speaks on the connection now (empty for nobody).
    QCborMap identity() const;

private:
    ServerLink(std::shared_ptr<cloud::Database> db, cloud::RemoteDocumentStore* store);

    std::shared_ptr<cloud::Database> db_;  // keeps the engine alive
    cloud::RemoteDocumentStore* store_ = nullptr;
    std::shared_ptr<cloud::RemoteSession> session_;
};
