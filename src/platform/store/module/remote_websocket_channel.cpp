// The remote engine's connection: a WebSocket over TLS on a socket of its
// own, in its own module so that OpenSSL and Qt Network are loaded only by a
// program that keeps its data on a server.
//
// Each request is a small message whose answer is awaited, so the path is
// kept short: a send is one TLS record written at once, an answer is read
// with as few calls as the records allow, and the event loop is woken only
// by the socket itself (its write notifier is on only while OpenSSL holds
// bytes the kernel did not take).
#include "platform/store/remote_channel.h"
#include "platform/store/tls_socket_bio.h"
#include "platform/store/websocket_frame.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace {

// A connection that does not come up in this time is given up.
constexpr int kConnectTimeoutMs = 10000;
// A ping every so often; a connection that leaves one unanswered for the
// same time is taken as dead (a server machine that vanished sends nothing).
constexpr int kPingIntervalMs = 15000;
// The server drops a connection that leaves 64 MiB of its answers unsent,
// so no larger message can come whole; twice that leaves room for what the
// kernel took at once, and stops a peer from making the device hold more.
constexpr qsizetype kMaxMessageBytes = 128 * 1024 * 1024;
// The upgrade's answer is a handful of short headers.
constexpr qsizetype kMaxUpgradeAnswerBytes = 16 * 1024;
// One TLS record's worth of plain text is what SSL_read hands back at most.
constexpr int kReadChunk = 16 * 1024;
// What is kept of the room of the messages sent, for the next ones.
constexpr qsizetype kKeptBufferBytes = 1024 * 1024;

constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

using namespace cloud::websocket;

struct SslCtxFree {
    void operator()(SSL_CTX* c) const
    {
        SSL_CTX_free(c);
    }
};
struct SslFree {
    void operator()(SSL* s) const
    {
        SSL_free(s);
    }
};
struct X509Free {
    void operator()(X509* x) const
    {
        X509_free(x);
    }
};

using cloud::tls::clearErrors;
using cloud::tls::socketMethod;

// Whether `certificate` names `host` (a name, or an address in text).
bool namesHost(X509* certificate, const QByteArray& host, bool isAddress)
{
    if (isAddress)
        return X509_check_ip_asc(certificate, host.constData(), 0) == 1;
    return X509_check_host(certificate, host.constData(), size_t(host.size()), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                           nullptr)
           == 1;
}

class WebSocketChannel final : public cloud::RemoteChannel {
public:
    WebSocketChannel()
    {
        connectTimer_.setSingleShot(true);
        QObject::connect(&connectTimer_, &QTimer::timeout, &connectTimer_,
                         [this] { fail(QStringLiteral("timed out connecting"), Failure::Other); });
        pingTimer_.setInterval(kPingIntervalMs);
        QObject::connect(&pingTimer_, &QTimer::timeout, &pingTimer_, [this] {
            if (awaitingPong_) {
                fail(QStringLiteral("the server stopped answering"), Failure::Other);
                return;
            }
            awaitingPong_ = true;
            sendFrame(kPing, nullptr, 0);
        });
    }

    ~WebSocketChannel() override
    {
        closing_ = true;
        *alive_ = false;
        abort();
    }

    void open(const QUrl& url, const QByteArray& caPem) override
    {
        abort();
        closing_ = false;
        reported_ = false;
        open_ = false;
        failure = Failure::Other;
        url_ = url;
        caPem_ = caPem;
        lastConnectError_ = 0;
        attempt_ = std::make_unique<QObject>();
        connectTimer_.start(kConnectTimeoutMs);
        // Whatever happens is told from the event loop, never from inside
        // open().
        QMetaObject::invokeMethod(
            attempt_.get(), [this] { begin(); }, Qt::QueuedConnection);
    }

    void send(const QByteArray& message) override
    {
        if (open_)
            sendFrame(kBinary, message.constData(), message.size());
    }

    void close() override
    {
        closing_ = true;
        open_ = false;
        pingTimer_.stop();
        connectTimer_.stop();
        abort();
    }

private:
    enum class Stage { Idle, Resolving, Connecting, Handshaking, Upgrading, Open };

    void begin()
    {
        const QString host = url_.host();
        if (url_.scheme() != QLatin1String("wss") || host.isEmpty()) {
            fail(QStringLiteral("not a wss:// address"), Failure::Other);
            return;
        }
        QHostAddress literal;
        if (literal.setAddress(host)) {
            addresses_ = {literal};
            nextAddress_ = 0;
            connectNext();
            return;
        }
        stage_ = Stage::Resolving;
        // Looked up on Qt's own threads: the UI thread does not wait on DNS.
        QHostInfo::lookupHost(host, attempt_.get(), [this](const QHostInfo& info) {
            if (stage_ != Stage::Resolving)
                return;
            addresses_.clear();
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol || a.protocol() == QAbstractSocket::IPv6Protocol)
                    addresses_.append(a);
            // A name the resolver says does not exist is the address's
            // fault; one it could not ask about (offline) is not.
            if (info.error() == QHostInfo::HostNotFound
                || (info.error() == QHostInfo::NoError && addresses_.isEmpty())) {
                fail(QStringLiteral("host not found: %1").arg(url_.host()), Failure::HostNotFound);
                return;
            }
            if (info.error() != QHostInfo::NoError) {
                fail(QStringLiteral("the host's address could not be looked up: %1").arg(info.errorString()),
                     Failure::Other);
                return;
            }
            nextAddress_ = 0;
            connectNext();
        });
    }

    // Tries the resolved addresses in turn, as they came.
    void connectNext()
    {
        closeSocket();
        while (nextAddress_ < addresses_.size()) {
            const QHostAddress address = addresses_[nextAddress_++];
            sockaddr_storage storage{};
            socklen_t length = 0;
            int family = AF_INET;
            if (address.protocol() == QAbstractSocket::IPv6Protocol) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
                in6->sin6_family = AF_INET6;
                in6->sin6_port = htons(quint16(url_.port(443)));
                const Q_IPV6ADDR bytes = address.toIPv6Address();
                std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
                // A link-local address's zone comes as a number or as the
                // interface's name.
                bool numbered = false;
                in6->sin6_scope_id = address.scopeId().toUInt(&numbered);
                if (!numbered && !address.scopeId().isEmpty())
                    in6->sin6_scope_id = ::if_nametoindex(address.scopeId().toUtf8().constData());
                length = sizeof *in6;
                family = AF_INET6;
            } else {
                auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
                in4->sin_family = AF_INET;
                in4->sin_port = htons(quint16(url_.port(443)));
                in4->sin_addr.s_addr = htonl(address.toIPv4Address());
                length = sizeof *in4;
            }
            fd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd_ < 0) {
                lastConnectError_ = errno;
                continue;
            }
            // Each request is a small message whose answer is awaited: its
            // segments go at once, not after the previous one's
            // acknowledgement.
            const int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
                startTls();
                return;
            }
            if (errno == EINPROGRESS) {
                stage_ = Stage::Connecting;
                writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
                QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, writeNotifier_.get(),
                                 [this] { writable(); });
                return;
            }
            lastConnectError_ = errno;
            closeSocket();
        }
        fail(QStringLiteral("could not connect: %1").arg(QString::fromLocal8Bit(std::strerror(lastConnectError_))),
             lastConnectError_ == ECONNREFUSED ? Failure::Refused : Failure::Other);
    }

    void connectFinished()
    {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            lastConnectError_ = error;
            connectNext();
            return;
        }
        startTls();
    }

    void startTls()
    {
        stage_ = Stage::Handshaking;
        const QByteArray host = url_.host().toUtf8();
        const bool isAddress = !QHostAddress(url_.host()).isNull();
        ctx_.reset(SSL_CTX_new(TLS_client_method()));
        if (!ctx_ || !SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION)) {
            fail(QStringLiteral("TLS could not be set up"), Failure::Other);
            return;
        }
        // Only the authorities the device was given: the system's are not
        // loaded, so no other authority can vouch for the server.
        X509_STORE* trusted = SSL_CTX_get_cert_store(ctx_.get());
        BIO* pem = BIO_new_mem_buf(caPem_.constData(), int(caPem_.size()));
        while (X509* ca = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(trusted, ca);
            X509_free(ca);
        }
        BIO_free(pem);
        ERR_clear_error();
        SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, verified);
        SSL_CTX_set_mode(ctx_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // An answer of several records comes in with one read of the socket.
        SSL_CTX_set_read_ahead(ctx_.get(), 1);
        SSL_CTX_set_default_read_buffer_len(ctx_.get(), 64 * 1024);

        ssl_.reset(SSL_new(ctx_.get()));
        BIO* bio = ssl_ ? BIO_new(socketMethod()) : nullptr;
        if (!bio) {
            fail(QStringLiteral("TLS could not be set up"), Failure::Other);
            return;
        }
        BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd_)));
        SSL_set_bio(ssl_.get(), bio, bio);
        SSL_set_app_data(ssl_.get(), this);
        // The certificate must name the host the device connects to.
        const bool named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.constData()) == 1
                                     : SSL_set1_host(ssl_.get(), host.constData()) == 1
                                           && SSL_set_tlsext_host_name(ssl_.get(), host.constData()) == 1;
        if (!named) {
            fail(QStringLiteral("TLS could not be set up for %1").arg(url_.host()), Failure::Other);
            return;
        }
        SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set_connect_state(ssl_.get());

        readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, readNotifier_.get(), [this] {
            const std::shared_ptr<bool> alive = alive_;
            if (readable() && *alive && open_ && onDelivered)
                onDelivered();
        });
        if (!writeNotifier_) {
            writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
            QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, writeNotifier_.get(),
                             [this] { writable(); });
        }
        writeNotifier_->setEnabled(false);
        handshake();
    }

    // Notes what the certificate checks found, for telling an untrusted
    // authority from a certificate for another host; the checks' verdict is
    // OpenSSL's, unchanged.
    static int verified(int ok, X509_STORE_CTX* store)
    {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<WebSocketChannel*>(SSL_get_app_data(ssl)) : nullptr;
        if (self) {
            if (!self->peerCertificate_)
                if (X509* leaf = X509_STORE_CTX_get0_cert(store); leaf && X509_up_ref(leaf))
                    self->peerCertificate_.reset(leaf);
            if (!ok && self->verifyError_ == X509_V_OK)
                self->verifyError_ = X509_STORE_CTX_get_error(store);
        }
        return ok;
    }

    void handshake()
    {
        clearErrors();
        const int r = SSL_connect(ssl_.get());
        if (r == 1) {
            upgrade();
            return;
        }
        switch (SSL_get_error(ssl_.get(), r)) {
        case SSL_ERROR_WANT_READ:
            writeNotifier_->setEnabled(false);
            return;
        case SSL_ERROR_WANT_WRITE:
            writeNotifier_->setEnabled(true);
            return;
        default:
            break;
        }
        ERR_clear_error();
        if (verifyError_ != X509_V_OK || SSL_get_verify_result(ssl_.get()) != X509_V_OK) {
            const long error = verifyError_ != X509_V_OK ? verifyError_ : SSL_get_verify_result(ssl_.get());
            const bool otherHost =
                error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH
                || (peerCertificate_
                    && !namesHost(peerCertificate_.get(), url_.host().toUtf8(), !QHostAddress(url_.host()).isNull()));
            fail(QStringLiteral("certificate not accepted: %1")
                     .arg(QString::fromUtf8(X509_verify_cert_error_string(error))),
                 otherHost ? Failure::CertificateForAnotherHost : Failure::UntrustedCertificate);
            return;
        }
        // What answered closed, or spoke something else, before TLS was
        // agreed: another service on the port.
        fail(QStringLiteral("TLS handshake failed"), Failure::NotTls);
    }

    void upgrade()
    {
        // Verification is required by the context; a connection that got
        // here without a verified certificate is not used all the same.
        if (!SSL_get0_peer_certificate(ssl_.get()) || SSL_get_verify_result(ssl_.get()) != X509_V_OK) {
            fail(QStringLiteral("the server's certificate was not verified"), Failure::UntrustedCertificate);
            return;
        }
        stage_ = Stage::Upgrading;
        unsigned char nonce[16];
        if (RAND_bytes(nonce, sizeof nonce) != 1) {
            fail(QStringLiteral("no random bytes for the upgrade"), Failure::Other);
            return;
        }
        const QByteArray key = QByteArray(reinterpret_cast<const char*>(nonce), sizeof nonce).toBase64();
        expectedAccept_ = QCryptographicHash::hash(key + QByteArray(kAcceptGuid), QCryptographicHash::Sha1).toBase64();
        QByteArray target = url_.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty())
            target = "/";
        if (url_.hasQuery())
            target += '?' + url_.query(QUrl::FullyEncoded).toUtf8();
        QByteArray host = url_.host(QUrl::FullyEncoded).toUtf8();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (url_.port(443) != 443)
            host += ':' + QByteArray::number(url_.port());
        const std::shared_ptr<bool> alive = alive_;
        queue("GET " + target + " HTTP/1.1\r\nHost: " + host
              + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
              + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        // TLS 1.3 may have left the server's tickets, or even its answer,
        // inside OpenSSL.
        if (*alive && stage_ == Stage::Upgrading && SSL_has_pending(ssl_.get()))
            readable();
    }

    // The upgrade's answer, once it is whole: 101 with the accept value
    // made from our key.
    bool upgradeAnswered()
    {
        const qsizetype end = in_.indexOf("\r\n\r\n", inPos_);
        if (end < 0) {
            if (in_.size() - inPos_ > kMaxUpgradeAnswerBytes)
                fail(QStringLiteral("the upgrade's answer is too long"), Failure::Other);
            return false;
        }
        const QList<QByteArray> lines = in_.mid(inPos_, end - inPos_).split('\n');
        inPos_ = end + 4;
        const QByteArray status = lines.value(0).trimmed();
        const QList<QByteArray> statusParts = status.split(' ');
        if (statusParts.size() < 2 || !statusParts[0].startsWith("HTTP/1.") || statusParts[1] != "101") {
            fail(QStringLiteral("the server did not take the WebSocket: %1").arg(QString::fromLatin1(status)),
                 Failure::Other);
            return false;
        }
        bool upgradeOk = false;
        bool connectionOk = false;
        bool acceptOk = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "upgrade") {
                upgradeOk = value.toLower() == "websocket";
            } else if (name == "connection") {
                for (const QByteArray& token : value.split(','))
                    connectionOk = connectionOk || token.trimmed().toLower() == "upgrade";
            } else if (name == "sec-websocket-accept") {
                acceptOk = value == expectedAccept_;
            } else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol") {
                // None was offered; frames shaped by one could not be read.
                if (!value.isEmpty()) {
                    fail(QStringLiteral("the server chose an extension or protocol not offered"), Failure::Other);
                    return false;
                }
            }
        }
        if (!upgradeOk || !connectionOk || !acceptOk) {
            fail(QStringLiteral("the server's upgrade answer is not a WebSocket's"), Failure::Other);
            return false;
        }
        stage_ = Stage::Open;
        connectTimer_.stop();
        open_ = true;
        awaitingPong_ = false;
        pingTimer_.start();
        if (onConnected)
            onConnected();
        return true;
    }

    void writable()
    {
        switch (stage_) {
        case Stage::Connecting:
            connectFinished();
            return;
        case Stage::Handshaking:
            handshake();
            return;
        case Stage::Upgrading:
        case Stage::Open:
            if (readWantsWrite_) {
                const std::shared_ptr<bool> alive = alive_;
                readWantsWrite_ = false;
                readable();
                if (!*alive || !ssl_)
                    return;
            }
            flush();
            return;
        default:
            return;
        }
    }

    // Whether it handed whole messages on.
    bool readable()
    {
        if (stage_ == Stage::Handshaking) {
            handshake();
            return false;
        }
        if (!ssl_ || (stage_ != Stage::Upgrading && stage_ != Stage::Open))
            return false;
        const std::shared_ptr<bool> alive = alive_;
        bool ended = false;
        for (;;) {
            const qsizetype old = in_.size();
            in_.resize(old + kReadChunk);
            clearErrors();
            const int n = SSL_read(ssl_.get(), in_.data() + old, kReadChunk);
            in_.resize(old + std::max(n, 0));
            if (n > 0) {
                // More only if OpenSSL holds some: the kernel's next bytes
                // wake the read notifier again, without a read that finds
                // nothing.
                if (!SSL_has_pending(ssl_.get()))
                    break;
                continue;
            }
            const int error = SSL_get_error(ssl_.get(), n);
            if (error == SSL_ERROR_WANT_READ)
                break;
            if (error == SSL_ERROR_WANT_WRITE) {
                readWantsWrite_ = true;
                writeNotifier_->setEnabled(true);
                break;
            }
            ERR_clear_error();
            ended = true;
            break;
        }
        if (writeWantsRead_) {
            writeWantsRead_ = false;
            flush();
            if (!*alive || !ssl_)
                return false;
        }
        if (stage_ == Stage::Upgrading) {
            if (!upgradeAnswered()) {
                if (*alive && ended && stage_ == Stage::Upgrading)
                    fail(QStringLiteral("The remote host closed the connection"), Failure::NotTls);
                return false;
            }
            if (!*alive || stage_ != Stage::Open)
                return false;
        }
        if (!frames())
            return false;
        const bool delivered = deliver(alive);
        if (!*alive)
            return false;
        if (stopCode_ != 0 && stage_ == Stage::Open) {
            const QString why = stopWhy_;
            sendClose(std::exchange(stopCode_, 0));
            if (*alive)
                fail(why, Failure::Other);
            return false;
        }
        if (ended && stage_ == Stage::Open) {
            fail(QStringLiteral("The remote host closed the connection"), Failure::Other);
            return false;
        }
        return delivered;
    }

    // Takes the whole frames in in_ apart; false when the connection ended
    // for what came.
    bool frames()
    {
        const std::shared_ptr<bool> alive = alive_;
        const auto* bytes = reinterpret_cast<const unsigned char*>(in_.constData());
        const qsizetype size = in_.size();
        while (stopCode_ == 0 && size - inPos_ >= 2) {
            // The reserved bits and the mask bit are in the first two bytes:
            // refused before a mask's bytes are waited for.
            if ((bytes[inPos_] & 0x70) || (bytes[inPos_ + 1] & 0x80))
                return protocolError(QStringLiteral("a frame with reserved bits or a mask"));
            FrameHead head;
            const HeadRead read = readHead(bytes + inPos_, size - inPos_, head);
            if (read == HeadRead::Incomplete)
                break;
            if (read == HeadRead::LengthOutOfRange)
                return protocolError(QStringLiteral("a frame length out of range"));
            const bool fin = head.fin;
            const unsigned char opcode = head.opcode;
            const quint64 length = head.length;
            const qsizetype header = head.size;
            const bool control = opcode & 0x08;
            if (control) {
                if (!fin || length > 125)
                    return protocolError(QStringLiteral("a split or long control frame"));
            } else if (length > quint64(kMaxMessageBytes) - quint64(message_.size())) {
                return stopAfterDelivery(kCloseTooBig,
                                         QStringLiteral("a message larger than %1 bytes").arg(kMaxMessageBytes));
            }
            if (quint64(size - inPos_ - header) < length)
                break;
            const char* payload = in_.constData() + inPos_ + header;
            inPos_ += header + qsizetype(length);
            switch (opcode) {
            case kContinuation:
                if (!inMessage_)
                    return protocolError(QStringLiteral("a continuation without a message"));
                message_.append(payload, qsizetype(length));
                break;
            case kText:
            case kBinary:
                if (inMessage_)
                    return protocolError(QStringLiteral("a new message inside another"));
                inMessage_ = true;
                messageIsBinary_ = opcode == kBinary;
                message_ = QByteArray(payload, qsizetype(length));
                break;
            case kPing:
                sendFrame(kPong, payload, qsizetype(length));
                if (!*alive || !ssl_)
                    return false;
                continue;
            case kPong:
                awaitingPong_ = false;
                continue;
            case kClose: {
                quint16 code = kCloseNormal;
                if (length >= 2)
                    code = quint16((quint16(static_cast<unsigned char>(payload[0])) << 8)
                                   | static_cast<unsigned char>(payload[1]));
                if (length == 1 || code < kCloseNormal)
                    return protocolError(QStringLiteral("a close frame without a valid code"));
                return stopAfterDelivery(code, QStringLiteral("the server closed the connection (%1)").arg(code));
            }
            default:
                return protocolError(QStringLiteral("an unknown frame type"));
            }
            if (fin) {
                inMessage_ = false;
                // Only binary messages are the protocol's; text is not
                // handed on.
                if (messageIsBinary_)
                    ready_.push_back(std::move(message_));
                message_ = QByteArray();
            }
        }
        compactRead(in_, inPos_);
        return true;
    }

    bool protocolError(const QString& what)
    {
        return stopAfterDelivery(kCloseProtocolError, QStringLiteral("the server sent %1").arg(what));
    }

    // The messages that came whole before what ends the connection are
    // handed on first, as they would have been had it come in a later
    // read.
    bool stopAfterDelivery(quint16 code, const QString& why)
    {
        stopCode_ = code;
        stopWhy_ = why;
        inPos_ = in_.size();
        return true;
    }

    // Hands the whole messages on in their order, also when a handler
    // reads more of the socket in an event loop of its own.
    bool deliver(const std::shared_ptr<bool>& alive)
    {
        bool any = false;
        while (*alive && open_ && !ready_.empty()) {
            const QByteArray message = std::move(ready_.front());
            ready_.pop_front();
            any = true;
            if (onMessage)
                onMessage(message);
        }
        return any;
    }

    void sendClose(quint16 code)
    {
        const char payload[2] = {char(code >> 8), char(code & 0xFF)};
        sendFrame(kClose, payload, 2);
    }

    // One frame, masked as a client's must be, out at once when the
    // kernel takes it.
    void sendFrame(unsigned char opcode, const char* data, qsizetype length)
    {
        if (!ssl_ || stage_ != Stage::Open)
            return;
        unsigned char mask[4];
        if (!maskKey(mask)) {
            fail(QStringLiteral("no random bytes for a frame's mask"), Failure::Other);
            return;
        }
        unsigned char header[kMaxHeadBytes];
        const qsizetype headerSize = writeHead(header, opcode, quint64(length), mask);
        // Masked straight into what goes out, whose room is kept from one
        // request to the next.
        if (outPos_ == out_.size()) {
            out_.resize(0);
            outPos_ = 0;
        }
        const qsizetype at = out_.size();
        out_.resize(at + headerSize + length);
        std::memcpy(out_.data() + at, header, size_t(headerSize));
        applyMask(reinterpret_cast<const unsigned char*>(data),
                  reinterpret_cast<unsigned char*>(out_.data()) + at + headerSize, quint64(length), mask);
        if (!writeWantsRead_)
            flush();
    }

    // Masks come from OpenSSL's generator, drawn a batch at a time.
    bool maskKey(unsigned char* key)
    {
        if (maskUsed_ + 4 > sizeof masks_) {
            if (RAND_bytes(masks_, sizeof masks_) != 1)
                return false;
            maskUsed_ = 0;
        }
        std::memcpy(key, masks_ + maskUsed_, 4);
        maskUsed_ += 4;
        return true;
    }

    void queue(QByteArray bytes)
    {
        if (outPos_ == out_.size()) {
            out_ = std::move(bytes);
            outPos_ = 0;
        } else {
            out_.append(bytes);
        }
        if (!writeWantsRead_)
            flush();
    }

    void flush()
    {
        while (ssl_ && outPos_ < out_.size()) {
            const int chunk = int(std::min<qsizetype>(out_.size() - outPos_, 1 << 30));
            clearErrors();
            const int n = SSL_write(ssl_.get(), out_.constData() + outPos_, chunk);
            if (n > 0) {
                outPos_ += n;
                continue;
            }
            switch (SSL_get_error(ssl_.get(), n)) {
            case SSL_ERROR_WANT_WRITE:
                writeNotifier_->setEnabled(true);
                return;
            case SSL_ERROR_WANT_READ:
                writeWantsRead_ = true;
                return;
            default:
                ERR_clear_error();
                fail(QStringLiteral("The remote host closed the connection"),
                     stage_ == Stage::Upgrading ? Failure::NotTls : Failure::Other);
                return;
            }
        }
        if (ssl_) {
            // A large message's room is given back, a small one's kept.
            if (out_.capacity() > kKeptBufferBytes)
                out_ = QByteArray();
            else
                out_.resize(0);
            outPos_ = 0;
            if (!readWantsWrite_)
                writeNotifier_->setEnabled(false);
        }
    }

    void fail(const QString& why, Failure kind)
    {
        const bool wasOpen = std::exchange(open_, false);
        pingTimer_.stop();
        connectTimer_.stop();
        if (closing_ || reported_)
            return;
        reported_ = true;
        if (!wasOpen)
            failure = kind;
        abort();
        if (onClosed)
            onClosed(why);
    }

    void closeSocket()
    {
        readNotifier_.reset();
        writeNotifier_.reset();
        ssl_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Drops everything of the attempt under way: no close frame, no more
    // callbacks from it.
    void abort()
    {
        closeSocket();
        ctx_.reset();
        peerCertificate_.reset();
        verifyError_ = X509_V_OK;
        attempt_.reset();
        stage_ = Stage::Idle;
        addresses_.clear();
        in_.clear();
        inPos_ = 0;
        out_.clear();
        outPos_ = 0;
        message_.clear();
        inMessage_ = false;
        ready_.clear();
        readWantsWrite_ = false;
        writeWantsRead_ = false;
        stopCode_ = 0;
    }

    QTimer connectTimer_;
    QTimer pingTimer_;
    bool open_ = false;
    bool closing_ = false;
    bool reported_ = false;
    bool awaitingPong_ = false;
    // Cleared when the channel goes, for a handler that deletes it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QUrl url_;
    QByteArray caPem_;
    // The attempt's own callbacks (the lookup, the first step) die with it.
    std::unique_ptr<QObject> attempt_;
    Stage stage_ = Stage::Idle;
    QList<QHostAddress> addresses_;
    qsizetype nextAddress_ = 0;
    int lastConnectError_ = 0;

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
    std::unique_ptr<X509, X509Free> peerCertificate_;
    long verifyError_ = X509_V_OK;
    bool readWantsWrite_ = false;
    bool writeWantsRead_ = false;
    QByteArray expectedAccept_;

    QByteArray in_;
    qsizetype inPos_ = 0;
    QByteArray message_;
    bool inMessage_ = false;
    bool messageIsBinary_ = false;
    std::deque<QByteArray> ready_;
    // What ends the connection once ready_ is handed on (0: nothing).
    quint16 stopCode_ = 0;
    QString stopWhy_;
    QByteArray out_;
    qsizetype outPos_ = 0;
    unsigned char masks_[256] = {};
    size_t maskUsed_ = sizeof masks_;
};

}  // namespace

extern "C" Q_DECL_EXPORT cloud::RemoteChannel* kalvento_remote_channel_create()
{
    return new WebSocketChannel;
}
