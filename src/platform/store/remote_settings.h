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

// Why a device cannot use its server: each is told to the person in its own
// words (what is wrong, what to do). The first four are found in the files,
// the others when the device connects.
enum class RemoteSetupProblem {
    MissingFile,  // the authority's certificate named by server.ini is not there
    UnreadableCertificate,  // it cannot be read, or is no PEM certificate
    Garbage,  // server.ini cannot be read, or names no usable address
    PlainWebSocket,  // the address is ws://, without TLS
    WrongAuthority,  // the server's certificate is not from that authority
    WrongHost,  // the host does not exist, or the certificate is for another
    WrongPort,  // something that is not the server answers on the port
    ServerDown,  // nothing answers at the address
    MissingKey,  // the keychain holds no access key
    WrongKey,  // the server does not take the access key
};

// A setup problem as a store error carries it: "failed-precondition" with
// the message "server.ini [tag] subject", the subject being the file or the
// address concerned; and back.
QString remoteSetupMessage(RemoteSetupProblem problem, const QString& subject);
struct RemoteSetupFailure {
    RemoteSetupProblem problem;
    QString subject;
};
std::optional<RemoteSetupFailure> remoteSetupFailure(const QString& message);

// What server.ini in `dataFolder` says: nullopt when there is no such file
// (the embedded engine is used). Raises StoreError "failed-precondition"
// with a setup problem when the file is there but wrong, so that the
// program says so at start instead of quietly keeping the data on the
// device.
std::optional<RemoteSettings> readRemoteSettings(const QString& dataFolder);

// The keychain entry that holds the access key.
inline constexpr const char* kServerAccessKeyEntry = "server-access-key";

}  // namespace cloud
