#pragma once

#include "platform/store/document_backend.h"
#include "platform/store/remote_channel.h"
#include "platform/store/remote_settings.h"

#include <QByteArray>

#include <QCborMap>

#include <functional>
#include <memory>

namespace platform {
class PluginRegistrar;
}

namespace cloud {

class RemoteSession;

// The engine that keeps the data on kalvento-server (src/server): every call
// is a request over one connection (remote_protocol.h), answered in order.
//
// The connection is made at the first call and made again by itself after
// it drops, with growing pauses. While the server cannot be reached, reads
// and transactions fail at once with "unavailable"; plain writes (sets,
// updates, batches) wait on the device (in RemoteSettings::pendingFile) and
// are delivered once, in order, when it answers again, as are the commits
// that were under way when it dropped. Each commit carries an id the server
// remembers, so one sent again after a lost answer is not applied twice.
// Live lists follow the server's change sequence and, after a break, resume
// from the last change they saw.
class RemoteDocumentStore final : public DocumentBackend {
public:
    // What the device presents after the access key: its device token and
    // the session token of its last sign-in ("" for none).
    struct Credentials {
        QString device;
        QString token;
    };
    struct Options {
        RemoteSettings settings;
        // The access key, asked for at every connection.
        std::function<QCoro::Task<QByteArray>()> accessKey;
        // Asked for at every connection; none: the connection is nobody.
        std::function<QCoro::Task<Credentials>()> credentials;
        // The server did not take the session token (expired, revoked):
        // the keeper of the token forgets it; the engine connects again
        // without it.
        std::function<void(QString token)> sessionRefused;
        // Makes the connection; by default the WebSocket of the module
        // kalvento_remote.
        RemoteChannelFactory channelFactory;
        // The pauses between attempts to connect: the first, doubled up to
        // the last.
        int firstRetryMs = 100;
        int lastRetryMs = 5000;
        // Starts the pause before the next attempt; `due` is called when it
        // is over (a later pause or a connection made meanwhile makes an
        // earlier `due` do nothing). By default a timer of the event loop.
        std::function<void(int ms, std::function<void()> due)> retryPause;
        // How long a transaction whose answer was lost with the connection
        // waits for the connection to come back before it fails.
        int transactionPatienceMs = 20000;
        // The keeper of the device's session tokens, for the services that
        // sign in through the server; none: the connection stays nobody.
        std::shared_ptr<RemoteSession> session;
    };

    explicit RemoteDocumentStore(Options options);
    ~RemoteDocumentStore() override;

    // Loads the writes still waiting from an earlier run and starts to
    // connect; never waits for the server.
    QCoro::Task<> open() override;
    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override;
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override;
    QCoro::Task<qint64> runCount(QuerySpec query) override;
    QCoro::Task<> commit(QList<WriteOp> writes, QList<ReadVersion> reads) override;
    // A live query's listen carries its query, judged by the server as the
    // list is added; its answer holds the first results.
    void watchQuery(const QuerySpec& query, bool watching) override;
    QCoro::Task<std::any> runWatchedQueryShaped(QuerySpec query, RowShaper shape) override;
    void setChangeHandler(std::function<void(const ChangeNotice&)> handler) override;
    void setWatchingExternalChanges(bool watching) override;
    // Disabled, the engine stays away from the server as if it could not be
    // reached; enabled again, it connects at once.
    QCoro::Task<> disableNetwork() override;
    QCoro::Task<> enableNetwork() override;
    // Waits until every waiting write has reached the server; "unavailable"
    // when it cannot be reached now or the connection drops meanwhile.
    QCoro::Task<> waitForPendingWrites() override;
    bool hasPendingWrites() const override;
    // The transaction turn is the server's ("turn" in PROTOCOL.md): a
    // retried transaction asks for it, and the first attempts of other
    // clients wait at their commit while it is held.
    QCoro::Task<bool> awaitTransactionTurn(int waitMs) override;
    void releaseTransactionTurn() override;

    // Whether the server answers now.
    bool reachable() const;
    // Why the last attempt to connect failed, while none has succeeded
    // since; none when connected or not tried yet.
    std::optional<RemoteSetupProblem> setupProblem() const;
    QUrl address() const;
    // Waits for the first attempt to connect and raises StoreError
    // "failed-precondition" with the setup problem (remoteSetupMessage) when
    // it failed for a reason the device's set-up must mend; a server that is
    // only down (or not there yet) is no such reason.
    QCoro::Task<> checkSetup();
    // Called on the owner thread each time the server becomes reachable or
    // stops being so. Returns a handle for removeReachabilityObserver.
    int addReachabilityObserver(std::function<void(bool)> observer);
    void removeReachabilityObserver(int handle);
    // The last change sequence a live list received (tests, diagnostics).
    qint64 lastSeenSequence() const;

    // One of the server's identity operations (sign-in, PIN login ...),
    // answered on the connection; raises StoreError as the store's calls.
    // Its result's "identity" becomes the connection's.
    QCoro::Task<QCborMap> call(QString op, QCborMap body);
    // Who the server says speaks on the connection now: "uid" and "email"
    // of an account, or "empresaId" and "workerId" of a worker session;
    // empty for nobody.
    QCborMap identity() const;
    // The keeper given in the options (none when it was not).
    std::shared_ptr<RemoteSession> session() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

}  // namespace cloud

namespace platform {
class SecretStore;

// The engine a data folder's server.ini asks for, with the access key and
// session kept in `secrets`: the remote engine (also in `remote`); or, when
// server.ini is wrong, an engine whose every call (the start's open first)
// fails with the setup problem; nothing without server.ini.
struct ConfiguredRemote {
    std::shared_ptr<cloud::DocumentBackend> backend;
    std::shared_ptr<cloud::RemoteDocumentStore> remote;
};
ConfiguredRemote makeConfiguredRemote(const QString& dataFolder, std::shared_ptr<SecretStore> secrets);

// Provides cloud::Database over kalvento-server when the data folder holds a
// server.ini; returns false (and provides nothing) when it does not.
bool registerRemoteDocumentStoreIfConfigured(PluginRegistrar& registrar);
}  // namespace platform
