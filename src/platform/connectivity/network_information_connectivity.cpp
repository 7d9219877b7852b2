/*
 * Reports the device's kind of connection from QNetworkInformation and registers that service. The
 * constructor loads the backend and subscribes to its changes, so the object is ready once built.
 * Each question or change signal then reads the current state afresh through currentKinds; nothing
 * but the backend flag is stored.
 */
#include "platform/connectivity/network_information_connectivity.h"

#include "platform/registry/plugin_registry.h"

#include <QNetworkInformation>

namespace platform {

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject* parent) : Connectivity(parent)
{
    backend_ = QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend();
    // The default backend may be missing; any other that can at least report reachability will do,
    // even if it knows no medium.
    if (!backend_)
        backend_ = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!backend_)
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto changed = [this] { emit connectivityChanged(currentKinds()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, changed);
    connect(info, &QNetworkInformation::transportMediumChanged, this, changed);
}

QList<ConnectionKind> NetworkInformationConnectivity::currentKinds() const
{
    // Without a backend the answer is other rather than none, so callers still try the network.
    QNetworkInformation* info = backend_ ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return {ConnectionKind::other};
    // Reachability is judged first: a disconnected device gives {none} whatever medium is
    // reported.
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {ConnectionKind::none};
    case QNetworkInformation::Reachability::Unknown:
        return {ConnectionKind::other};
    default:
        break;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectionKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectionKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectionKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectionKind::bluetooth};
    // Reachable over a medium with no kind of its own, or an unknown one, still counts as a
    // connection.
    default:
        return {ConnectionKind::other};
    }
}

QCoro::Task<QList<ConnectionKind>> NetworkInformationConnectivity::checkConnectivity()
{
    co_return currentKinds();
}

void registerNetworkInformationConnectivity(PluginRegistrar& registrar)
{
    registrar.provide<Connectivity>(std::make_shared<NetworkInformationConnectivity>());
}

}  // namespace platform
