#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace cloud {

// One connection to kalvento-server as the remote engine sees it: binary
// messages in both directions. The WebSocket implementation lives in the
// on-demand module kalvento_remote (Qt Network and OpenSSL are not
// loaded by a program that keeps its data in the embedded engine).
class RemoteChannel {
public:
    virtual ~RemoteChannel() = default;

    // Connects to `url` (wss://), trusting only the certificate authorities
    // in `caPem`. Exactly one of onConnected or onClosed follows.
    virtual void open(const QUrl& url, const QByteArray& caPem) = 0;
    virtual void send(const QByteArray& message) = 0;
    // Drops the connection; onClosed is not called for it.
    virtual void close() = 0;

    std::function<void()> onConnected;
    std::function<void(const QByteArray&)> onMessage;
    // After the messages that came in one read were handed on, when the
    // channel is done with them: what follows them may run here, a loop of
    // its own included, without waiting for another turn of the event loop.
    // Optional for a channel.
    std::function<void()> onDelivered;
    // The connection ended or could not be made; `why` is for logs.
    std::function<void(const QString& why)> onClosed;

    // What kept the connection from being made, as far as the channel can
    // tell; set before onClosed.
    enum class Failure {
        Other,
        Refused,  // nothing listens at the address
        HostNotFound,
        UntrustedCertificate,  // not issued by the authority the device trusts
        CertificateForAnotherHost,
        NotTls,  // what answered does not speak TLS
    };
    Failure failure = Failure::Other;
};

// Makes a channel; owned by the caller.
using RemoteChannelFactory = std::function<RemoteChannel*()>;

}  // namespace cloud

// The module's one entry point (module kalvento_remote, symbol
// "kalvento_remote_channel_create").
extern "C" {
using RemoteChannelModuleEntry = cloud::RemoteChannel* (*)();
}
