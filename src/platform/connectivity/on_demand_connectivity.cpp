/*
 * Stands in for the network module's connectivity and loads that module when first needed.
 * Questions and the queued call from connectNotify go through source(), which makes the real
 * object once, owns it and passes its signal on. The registration function wraps this object in a
 * server-aware one when a remote document store is registered.
 */
#include "platform/connectivity/on_demand_connectivity.h"

#include "platform/net/network_module.h"
#include "platform/registry/on_demand_module.h"
#include "platform/registry/plugin_registry.h"
#include "platform/store/remote_connectivity.h"
#include "platform/store/remote_document_store.h"

#include <QMetaMethod>

namespace platform {

OnDemandConnectivity::OnDemandConnectivity(QObject* parent) : Connectivity(parent) {}

OnDemandConnectivity::~OnDemandConnectivity() = default;

Connectivity* OnDemandConnectivity::source()
{
    if (tried_)
        return source_;
    // Set before loading, so a module that failed to load is not tried again and source_ stays
    // null.
    tried_ = true;
    try {
        Connectivity* made = networkModule().makeConnectivity();
        // As its parent, this object deletes the module's one on destruction.
        made->setParent(this);
        source_ = made;
        // Signal to signal: listeners here receive the module's list unchanged.
        connect(made, &Connectivity::connectivityChanged, this, &Connectivity::connectivityChanged);
    } catch (const ModuleUnavailable& e) {
        qWarning("kalvento_network: %s", qPrintable(e.detail()));
    }
    return source_;
}

QCoro::Task<QList<ConnectionKind>> OnDemandConnectivity::checkConnectivity()
{
    QPointer<Connectivity> from = source();
    if (!from)
        co_return QList<ConnectionKind>{ConnectionKind::other};
    QList<ConnectionKind> kinds = co_await from->checkConnectivity();
    co_return kinds;
}

void OnDemandConnectivity::connectNotify(const QMetaMethod& signal)
{
    Connectivity::connectNotify(signal);
    // Loading the module and its backend is not for the first screen: it
    // happens once the event loop is free.
    if (signal == QMetaMethod::fromSignal(&Connectivity::connectivityChanged))
        QMetaObject::invokeMethod(this, [this] { source(); }, Qt::QueuedConnection);
}

void registerNetworkInformationConnectivity(PluginRegistrar& registrar)
{
    std::shared_ptr<Connectivity> device = std::make_shared<OnDemandConnectivity>();
    // With the data on a server, a device that cannot reach it is offline.
    if (auto store = ServiceLocator::shared<cloud::RemoteDocumentStore>())
        device = std::make_shared<cloud::ServerAwareConnectivity>(device, store);
    // Only the outermost object is registered, so callers cannot tell whether the server is taken
    // into account.
    registrar.provide<Connectivity>(device);
}

}  // namespace platform
