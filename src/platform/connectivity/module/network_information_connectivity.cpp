/*
 * Answers which kind of network the device uses, reading it from Qt's QNetworkInformation and
 * loading that backend only on demand. Direct questions and a queued call from connectNotify both
 * end in ensureBackend, which does its work once and ties the backend's change signals to
 * connectivityChanged. currentKinds then turns reachability and transport medium into a list of
 * one kind, the same list that checkConnectivity returns and the signal carries.
 */
#include "platform/connectivity/module/network_information_connectivity.h"

#include <QMetaMethod>
#include <QNetworkInformation>

namespace platform {

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject* parent) : Connectivity(parent) {}

void NetworkInformationConnectivity::ensureBackend() const
{
    // Loading a backend loads its plug-in and asks the system bus; nothing on
    // the first screen needs it, so it happens on the first question or the
    // first listener.
    if (backendChecked_)
        return;
    // Set before the attempt, so a failed load is remembered too: later calls return at once and
    // currentKinds goes on answering other.
    backendChecked_ = true;
    backend_ = QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend();
    if (!backend_)
        backend_ = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!backend_)
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    // The lazy load runs behind const methods, but emitting the signal needs a non-const object.
    auto* self = const_cast<NetworkInformationConnectivity*>(this);
    const auto changed = [self] { emit self->connectivityChanged(self->currentKinds()); };
    // Both signals are needed: a move from WiFi to Ethernet while online can change the medium
    // alone.
    connect(info, &QNetworkInformation::reachabilityChanged, self, changed);
    connect(info, &QNetworkInformation::transportMediumChanged, self, changed);
}

bool NetworkInformationConnectivity::hasBackend() const
{
    ensureBackend();
    return backend_;
}

void NetworkInformationConnectivity::connectNotify(const QMetaMethod& signal)
{
    Connectivity::connectNotify(signal);
    // Queued, so connect() returns before the backend loads; the call is dropped if this object is
    // destroyed first.
    if (signal == QMetaMethod::fromSignal(&Connectivity::connectivityChanged))
        QMetaObject::invokeMethod(this, [this] { ensureBackend(); }, Qt::QueuedConnection);
}

QList<ConnectionKind> NetworkInformationConnectivity::currentKinds() const
{
    ensureBackend();
    QNetworkInformation* info = backend_ ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return {ConnectionKind::other};
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {ConnectionKind::none};
    case QNetworkInformation::Reachability::Unknown:
        return {ConnectionKind::other};
    // Local, Site and Online all go on to the medium, so reaching only the local network over WiFi
    // still gives {wifi}.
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
    default:
        return {ConnectionKind::other};
    }
}

QCoro::Task<QList<ConnectionKind>> NetworkInformationConnectivity::checkConnectivity()
{
    co_return currentKinds();
}

}  // namespace platform
