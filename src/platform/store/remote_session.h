#pragma once

#include "platform/store/remote_document_store.h"

#include <qcoro/qcorotask.h>

#include <QCborMap>
#include <QString>

#include <memory>

namespace platform {
class SecretStore;
}

namespace cloud {

// The device's standing with kalvento-server, kept in the system keychain as
// sessions are kept today: a device token made once, and the session token
// of the last sign-in or PIN login, presented at every connection. Signing
// in goes through the server; the token is written only once the server
// gave it, and forgotten when the server no longer takes it.
class RemoteSession {
public:
    explicit RemoteSession(std::shared_ptr<platform::SecretStore> secrets);

    // Fills in the engine's credentials and what to do when its session
    // token is refused.
    void attachTo(RemoteDocumentStore::Options& options) const;
    // The same, and the engine hands the keeper to the services that sign
    // in through the server.
    static void attach(std::shared_ptr<RemoteSession> session, RemoteDocumentStore::Options& options);

    // An identity operation that opens a session (signIn, signUp, pinLogin,
    // biometricLogin): its result, the token kept when the server gave one.
    QCoro::Task<QCborMap> open(RemoteDocumentStore& store, QString op, QCborMap body);
    // Revokes the session on the server and forgets it here.
    QCoro::Task<> signOut(RemoteDocumentStore& store);

    QCoro::Task<RemoteDocumentStore::Credentials> credentials() const;

    static inline const QString kDeviceEntry = QStringLiteral("server-device-token");
    static inline const QString kSessionEntry = QStringLiteral("server-session-token");

private:
    std::shared_ptr<platform::SecretStore> secrets_;
};

}  // namespace cloud
