// The remote engine's connection over WebSocket with TLS, in its own module
// so that Qt Network and Qt WebSockets are loaded only by a program that
// keeps its data on a server.
#include "platform/store/remote_channel.h"

#include <QAbstractSocket>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QWebSocket>

#include <utility>

namespace {

// A connection that does not come up in this time is given up.
constexpr int kConnectTimeoutMs = 10000;
// A ping every so often; a connection that leaves one unanswered for the
// same time is taken as dead (a server machine that vanished sends nothing).
constexpr int kPingIntervalMs = 15000;

class WebSocketChannel final : public cloud::RemoteChannel {
public:
    WebSocketChannel()
    {
        connectTimer_.setSingleShot(true);
        QObject::connect(&connectTimer_, &QTimer::timeout, &socket_,
                         [this] { fail(QStringLiteral("timed out connecting")); });
        pingTimer_.setInterval(kPingIntervalMs);
        QObject::connect(&pingTimer_, &QTimer::timeout, &socket_, [this] {
            if (awaitingPong_) {
                fail(QStringLiteral("the server stopped answering"));
                return;
            }
            awaitingPong_ = true;
            socket_.ping();
        });
        QObject::connect(&socket_, &QWebSocket::pong, &socket_, [this] { awaitingPong_ = false; });
        QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this] {
            // Each request is a small message whose answer is awaited: its
            // segments go at once, not after the previous one's
            // acknowledgement.
            if (auto* tcp = socket_.findChild<QAbstractSocket*>())
                tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connectTimer_.stop();
            open_ = true;
            awaitingPong_ = false;
            pingTimer_.start();
            if (onConnected)
                onConnected();
        });
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, &socket_, [this](const QByteArray& m) {
            if (onMessage)
                onMessage(m);
        });
        QObject::connect(&socket_, &QWebSocket::sslErrors, &socket_,
                         [this](const QList<QSslError>& errors) { sslErrors_ += errors; });
        QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] { fail(socket_.errorString()); });
    }

    ~WebSocketChannel() override
    {
        closing_ = true;
        socket_.abort();
    }

    void open(const QUrl& url, const QByteArray& caPem) override
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(caPem, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        socket_.setSslConfiguration(tls);
        closing_ = false;
        reported_ = false;
        sslErrors_.clear();
        failure = Failure::Other;
        connectTimer_.start(kConnectTimeoutMs);
        socket_.open(url);
    }

    void send(const QByteArray& message) override
    {
        if (open_) {
            socket_.sendBinaryMessage(message);
            // Out now, not at the next turn of the event loop.
            socket_.flush();
        }
    }

    void close() override
    {
        closing_ = true;
        open_ = false;
        pingTimer_.stop();
        connectTimer_.stop();
        socket_.abort();
    }

private:
    void fail(const QString& why)
    {
        const bool wasOpen = std::exchange(open_, false);
        pingTimer_.stop();
        connectTimer_.stop();
        if (closing_ || reported_)
            return;
        reported_ = true;
        if (!wasOpen)
            failure = classified();
        socket_.abort();
        if (onClosed)
            onClosed(why);
    }

    // Why the connection could not be made, from the socket's error and
    // the certificate checks.
    Failure classified() const
    {
        for (const QSslError& e : sslErrors_)
            if (e.error() == QSslError::HostNameMismatch)
                return Failure::CertificateForAnotherHost;
        if (!sslErrors_.isEmpty())
            return Failure::UntrustedCertificate;
        switch (socket_.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return Failure::Refused;
        case QAbstractSocket::HostNotFoundError:
            return Failure::HostNotFound;
        // What answered closed, or spoke something else, before TLS was
        // agreed: another service on the port.
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::RemoteHostClosedError:
            return Failure::NotTls;
        default:
            return Failure::Other;
        }
    }

    QWebSocket socket_;
    QTimer connectTimer_;
    QTimer pingTimer_;
    bool open_ = false;
    bool closing_ = false;
    bool reported_ = false;
    bool awaitingPong_ = false;
    QList<QSslError> sslErrors_;
};

}  // namespace

extern "C" Q_DECL_EXPORT cloud::RemoteChannel* kalvento_remote_channel_create()
{
    return new WebSocketChannel;
}
