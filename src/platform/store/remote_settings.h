#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace cloud {

// Where a device keeps its data when it works against kalvento-server: the
// file server.ini in the data folder.
//
//   [server]
//   address=wss://host:port
//   ca=ca.pem          the server's certificate authority (PEM); a relative
//                      path is taken from the data folder
//
// The access key is a secret: it lives in the system keychain (entry
// "server-access-key" of the service Kalvento), never in the file.
struct RemoteSettings {
    QUrl address;
    QByteArray caPem;
    // Writes made while the server cannot be reached wait here.
    QString pendingFile;
};

// What server.ini in `dataFolder` says: nullopt when there is no such file
// (the embedded engine is used). Raises StoreError "failed-precondition"
// with the reason when the file is there but wrong, so that the program
// says so at start instead of quietly keeping the data on the device.
std::optional<RemoteSettings> readRemoteSettings(const QString& dataFolder);

// The keychain entry that holds the access key.
inline constexpr const char* kServerAccessKeyEntry = "server-access-key";

}  // namespace cloud
