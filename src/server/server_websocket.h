#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct ssl_ctx_st;
struct ssl_st;
class QSocketNotifier;

namespace kvserver {

// The server's side of TLS: its certificate chain and private key, TLS 1.2
// or later, no certificate asked of the client. One per listening server;
// every connection it takes is made from it.
class ServerTls {
public:
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    // From PEM texts: the certificate first, then its chain, and the key
    // (EC or RSA). Nothing and the reason when they do not make a pair.
    static std::unique_ptr<ServerTls> fromPem(const QByteArray& chainPem, const QByteArray& keyPem, QString* error);

    ssl_ctx_st* context() const
    {
        return ctx_;
    }

private:
    explicit ServerTls(ssl_ctx_st* ctx) : ctx_(ctx) {}
    ssl_ctx_st* ctx_;
};

// A client's connection as the server sees it: TLS on a taken TCP socket,
// the WebSocket upgrade, then binary messages both ways.
//
// Each request is a small message whose answer is awaited, so the path is
// kept short: an answer is one TLS record written at once, requests are read
// with as few calls as the records allow, and the event loop is woken only
// by the socket itself (its write notifier is on only while OpenSSL holds
// bytes the kernel did not take).
//
// The callbacks run on the connection's thread, from its socket's
// notifiers; any of them may close the connection or delete its owner
// later, but none may delete the connection while it runs.
class ServerWebSocket : public QObject {
public:
    // Limits on what a client sends: a whole message, and one frame of it.
    struct Limits {
        qint64 maxMessageBytes = 0;
        qint64 maxFrameBytes = 0;
    };

    // Takes `descriptor`, a connected socket, closed with this.
    explicit ServerWebSocket(qintptr descriptor, QObject* parent = nullptr);
    // Starts TLS; `tls` must outlive the connection.
    void start(const ServerTls& tls);
    ~ServerWebSocket() override;

    QHostAddress peerAddress() const
    {
        return peerAddress_;
    }
    quint16 peerPort() const
    {
        return peerPort_;
    }

    void setLimits(Limits limits)
    {
        limits_ = limits;
    }

    // The upgrade was answered: messages may flow.
    std::function<void()> onOpen;
    std::function<void(const QByteArray&)> onBinaryMessage;
    std::function<void(const QByteArray&)> onTextMessage;
    // Once, when the connection is over, whoever ended it; not after the
    // connection's destruction.
    std::function<void()> onDisconnected;

    bool isOpen() const
    {
        return stage_ == Stage::Open;
    }
    // One message, out now when the kernel takes it.
    void sendBinaryMessage(const QByteArray& message);
    // Bytes of messages the kernel has not taken yet.
    qint64 bytesToWrite() const
    {
        return out_.size() - outPos_;
    }
    // Ends the connection with a close frame (`reason` cut to what a control
    // frame holds); what was sent before it still leaves first. The socket
    // closes when the client answers, when it goes, or after a while.
    void close(quint16 code, const QString& reason = QString());
    // Drops the connection at once.
    void abort();

private:
    enum class Stage { Tls, Upgrading, Open, Closing, Refused, Gone };

    void readable();
    void writable();
    void handshake();
    // Reads what the socket has into in_; false when it ended.
    bool readSome(bool& ended);
    // The upgrade request, once whole: answered, or refused.
    void upgrade();
    void refuse(const QByteArray& status, const QByteArray& extraHeaders = {});
    // Takes the whole frames in in_ apart and hands the messages on.
    void frames();
    void sendFrame(unsigned char opcode, const char* data, qsizetype length);
    void queue(const char* data, qsizetype length);
    void flush();
    void gone();
    void enableWrite(bool on);

    Stage stage_ = Stage::Tls;
    int fd_ = -1;
    ssl_st* ssl_ = nullptr;
    QHostAddress peerAddress_;
    quint16 peerPort_ = 0;
    Limits limits_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    bool writeOn_ = false;
    bool readWantsWrite_ = false;
    bool writeWantsRead_ = false;
    // Cleared when the connection goes, for a callback that ends it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QTimer closeTimer_;

    QByteArray in_;
    qsizetype inPos_ = 0;
    QByteArray message_;
    bool inMessage_ = false;
    bool messageIsBinary_ = false;
    QByteArray out_;
    qsizetype outPos_ = 0;
    // After the close handshake or a refusal: the socket closes once the
    // last bytes are out.
    bool closeWhenFlushed_ = false;
};

}  // namespace kvserver
