/*
 * Merges the device's network state and the data server's reachability into one connectivity
 * answer. A change on either side runs announce(), which asks checkConnectivity() afresh and emits
 * the result.
 */
#include "platform/store/remote_connectivity.h"

#include "platform/async/report_failures.h"

#include "platform/store/remote_document_store.h"

#include <QPointer>

namespace cloud {

ServerAwareConnectivity::ServerAwareConnectivity(std::shared_ptr<platform::Connectivity> device,
                                                 std::shared_ptr<RemoteDocumentStore> store, QObject* parent)
    : Connectivity(parent), device_(std::move(device)), store_(std::move(store))
{
    // The kinds the signal carries are ignored: a network gained while the server is unreachable
    // is still announced as none.
    connect(device_.get(), &Connectivity::connectivityChanged, this, [this] { async::reportingFailures(announce()); });
    QPointer<ServerAwareConnectivity> self(this);
    observer_ = store_->addReachabilityObserver([self](bool) {
        if (self)
            async::reportingFailures(self->announce());
    });
}

ServerAwareConnectivity::~ServerAwareConnectivity()
{
    // The shared store may outlive this object.
    store_->removeReachabilityObserver(observer_);
}

QCoro::Task<QList<platform::ConnectionKind>> ServerAwareConnectivity::checkConnectivity()
{
    // Local copies keep both alive if this object is destroyed during the co_await.
    std::shared_ptr<RemoteDocumentStore> store = store_;
    std::shared_ptr<platform::Connectivity> device = device_;
    if (!store->reachable())
        co_return QList<platform::ConnectionKind>{platform::ConnectionKind::none};
    QList<platform::ConnectionKind> kinds = co_await device->checkConnectivity();
    co_return kinds;
}

QCoro::Task<> ServerAwareConnectivity::announce()
{
    // Turns null if this object dies while waiting; nothing is emitted then.
    QPointer<ServerAwareConnectivity> self(this);
    const QList<platform::ConnectionKind> kinds = co_await checkConnectivity();
    if (self)
        emit self->connectivityChanged(kinds);
}

}  // namespace cloud
