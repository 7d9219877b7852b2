#pragma once

#include "platform/connectivity/connectivity.h"

#include <memory>

namespace cloud {

class RemoteDocumentStore;

// The connection as the program must see it when its data is on a server:
// the device's network, and the server answering. A device with a network
// but no server is offline for the clock's queue, which marks what it
// writes as pending and sends the queue again when the server is back.
class ServerAwareConnectivity final : public platform::Connectivity {
    Q_OBJECT
public:
    ServerAwareConnectivity(std::shared_ptr<platform::Connectivity> device, std::shared_ptr<RemoteDocumentStore> store,
                            QObject* parent = nullptr);
    ~ServerAwareConnectivity() override;

    QCoro::Task<QList<platform::ConnectionKind>> checkConnectivity() override;

private:
    QCoro::Task<> announce();

    std::shared_ptr<platform::Connectivity> device_;
    std::shared_ptr<RemoteDocumentStore> store_;
    int observer_ = 0;
};

}  // namespace cloud
