#pragma once

#include "platform/connectivity/connectivity.h"
#include "platform/export.h"

#include <QPointer>

namespace platform {

class PluginRegistrar;

// The connectivity the program registers: the system's network information
// is read by the network module, loaded on the first question or the first
// listener. Without the module the state cannot be known, and the device is
// taken as connected, as without a network information backend.
class OnDemandConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit OnDemandConnectivity(QObject* parent = nullptr);
    ~OnDemandConnectivity() override;

    QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    Connectivity* source();

    bool tried_ = false;
    QPointer<Connectivity> source_;
};

KALVENTO_EXPORT void registerNetworkInformationConnectivity(PluginRegistrar& registrar);

}  // namespace platform
