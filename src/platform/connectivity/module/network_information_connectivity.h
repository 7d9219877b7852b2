#pragma once

#include "platform/connectivity/connectivity.h"

namespace platform {

// Connectivity from QNetworkInformation (NetworkManager or GLib on Linux,
// the system framework on macOS). Without any backend the state cannot be
// known, and the device is taken as connected: the cloud client then finds
// out for itself, rather than the program refusing to try.
class NetworkInformationConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit NetworkInformationConnectivity(QObject* parent = nullptr);

    QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;

    bool hasBackend() const;
    QList<ConnectionKind> currentKinds() const;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void ensureBackend() const;

    mutable bool backendChecked_ = false;
    mutable bool backend_ = false;
};

}  // namespace platform
