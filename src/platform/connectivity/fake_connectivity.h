#pragma once

#include "platform/connectivity/connectivity.h"

namespace platform {

// Connectivity a test switches by hand; each change is announced like a
// real one.
class FakeConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit FakeConnectivity(QList<ConnectionKind> kinds = {ConnectionKind::wifi}, QObject* parent = nullptr)
        : Connectivity(parent), kinds_(std::move(kinds))
    {
    }

    QCoro::Task<QList<ConnectionKind>> checkConnectivity() override
    {
        ++checks;
        co_return QList<ConnectionKind>(kinds_);  // a copy: co_return would move from the member
    }

    void setKinds(QList<ConnectionKind> kinds)
    {
        kinds_ = std::move(kinds);
        emit connectivityChanged(kinds_);
    }
    void setOnline(bool online) { setKinds({online ? ConnectionKind::wifi : ConnectionKind::none}); }

    int checks = 0;

private:
    QList<ConnectionKind> kinds_;
};

}  // namespace platform
