#pragma once

#include "platform/export.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>

namespace platform {

enum class ConnectionKind { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// The device's network connection: the kinds in use now and their changes.
// An empty list never comes out: no connection is reported as {none}.
class KALVENTO_EXPORT Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<QList<ConnectionKind>> checkConnectivity() = 0;

    // True when `kinds` holds any connection other than none.
    static bool hasRealConnection(const QList<ConnectionKind>& kinds);

    // The registered service; throws ServiceUnavailable when there is none.
    static Connectivity& instance();

signals:
    void connectivityChanged(const QList<ConnectionKind>& kinds);
};

}  // namespace platform
