#pragma once

#include <QString>

namespace kvserver {

// Who speaks on one connection, as the server itself established it: never
// taken from what a client says about itself. A connection that presented
// only the access key is nobody (no rights in any company) until it signs in
// with a session token or a worker's PIN is accepted on it.
struct ServerIdentity {
    // A signed-in account: its uid, and the address its provider verified.
    QString uid;
    QString email;
    bool emailVerified = false;
    // A worker session on a shared device: created by the server's PIN check
    // and bound to that device's token.
    QString empresaId;
    QString workerId;
    // The digest of the device token the connection presented at hello (a
    // worker session: the device it is bound to). With nobody signed in, a
    // connection with a device token is a shared clock-in device, which
    // reads what the clock-in road shows before a PIN is taken.
    QString deviceId;

    bool isNobody() const
    {
        return uid.isEmpty() && workerId.isEmpty();
    }
};

}  // namespace kvserver
