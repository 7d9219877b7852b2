#pragma once

#include "platform/store/document_backend.h"
#include "platform/store/remote_channel.h"
#include "platform/store/remote_settings.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace platform {
class PluginRegistrar;
}

namespace cloud {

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
    struct Options {
        RemoteSettings settings;
        // The access key, asked for at every connection.
        std::function<QCoro::Task<QByteArray>()> accessKey;
        // Makes the connection; by default the WebSocket of the module
        // kalvento_remote.
        RemoteChannelFactory channelFactory;
        // The pauses between attempts to connect: the first, doubled up to
        // the last.
        int firstRetryMs = 100;
        int lastRetryMs = 5000;
        // How long a transaction whose answer was lost with the connection
        // waits for the connection to come back before it fails.
        int transactionPatienceMs = 20000;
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

    // Whether the server answers now.
    bool reachable() const;
    // Called on the owner thread each time the server becomes reachable or
    // stops being so. Returns a handle for removeReachabilityObserver.
    int addReachabilityObserver(std::function<void(bool)> observer);
    void removeReachabilityObserver(int handle);
    // The last change sequence a live list received (tests, diagnostics).
    qint64 lastSeenSequence() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

}  // namespace cloud

namespace platform {
// Provides cloud::Database over kalvento-server when the data folder holds a
// server.ini; returns false (and provides nothing) when it does not.
bool registerRemoteDocumentStoreIfConfigured(PluginRegistrar& registrar);
}  // namespace platform
