/*
 * Serves one WebSocket connection over TLS on a non-blocking socket, from the TLS handshake
 * through the HTTP upgrade to the exchange of frames. Two socket notifiers drive it: decrypted
 * bytes gather in in_ and are parsed from inPos_, while answers gather in out_ and are written
 * from outPos_. A connection moves from Tls through Upgrading to Open, then Closing and Gone, or
 * from Upgrading to Refused when the request does not fit. TLS may need to write in order to read
 * and the reverse, so two flags remember which operation to retry when the socket is ready. A
 * callback, or a failed write that reports the disconnection, may destroy the object, so methods
 * that go on afterwards check a shared alive flag and the stage first.
 */
#include "server_websocket.h"

#include "platform/store/tls_socket_bio.h"
#include "platform/store/websocket_frame.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QList>
#include <QSocketNotifier>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kvserver {

namespace {

// The upgrade request is a handful of short headers; a longer one is not a
// client of ours.
constexpr qsizetype kMaxUpgradeRequestBytes = 16 * 1024;
// A client that does not answer our close frame in this time is cut off.
constexpr int kCloseWaitMs = 10000;
// One TLS record's worth of plain text is what SSL_read hands back at most.
constexpr int kReadChunk = 16 * 1024;
// A buffer that held a large message is given back past this size.
constexpr qsizetype kKeptBufferBytes = 1024 * 1024;

// RFC 6455 fixes this text; with any other, clients would reject the answer to their upgrade.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

using namespace cloud::websocket;

using cloud::tls::clearErrors;
using cloud::tls::socketMethod;

// An encrypted key is refused rather than asked for on a terminal.
int noPassphrase(char*, int, int, void*)
{
    // A negative length tells OpenSSL there is no passphrase: the read gives null, and fromPem
    // reports "no private key".
    return -1;
}

// Compares names exactly, so `name` must be lower case, as upgrade() stores them. The last of
// repeated headers wins, and a missing header gives the same empty value as an empty one.
QByteArray headerValue(const QList<std::pair<QByteArray, QByteArray>>& headers, const char* name)
{
    QByteArray value;
    for (const auto& [n, v] : headers)
        if (n == name)
            value = v;
    return value;
}

}  // namespace

// Each SSL object holds its own reference to the context, so connections already started outlive
// this object.
ServerTls::~ServerTls()
{
    SSL_CTX_free(ctx_);
}

// Expects the server's own certificate first in `chainPem`, followed by its intermediates. On
// failure it returns null and, if `error` is given, stores a short reason there.
std::unique_ptr<ServerTls> ServerTls::fromPem(const QByteArray& chainPem, const QByteArray& keyPem, QString* error)
{
    auto fail = [&](const char* what) {
        // OpenSSL's error queue belongs to the thread: entries left here could be taken for the
        // failure of a later call.
        ERR_clear_error();
        if (error)
            *error = QString::fromLatin1(what);
        return std::unique_ptr<ServerTls>();
    };
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return fail("TLS could not be set up");
    // Owns the context from here on, so the early returns below free it too.
    std::unique_ptr<ServerTls> tls(new ServerTls(ctx));
    if (!SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION))
        return fail("TLS could not be set up");
    BIO* pem = BIO_new_mem_buf(chainPem.constData(), int(chainPem.size()));
    int certificates = 0;
    bool used = true;
    while (X509* certificate = PEM_read_bio_X509(pem, nullptr, noPassphrase, nullptr)) {
        // The first certificate is the server's, the later ones its chain. After a failure `used`
        // stays false and nothing more is added, but the loop still reads and frees the rest.
        used = used
               && (certificates == 0 ? SSL_CTX_use_certificate(ctx, certificate) == 1
                                     : SSL_CTX_add1_chain_cert(ctx, certificate) == 1);
        // Both calls above take a reference of their own, so ours is released either way.
        X509_free(certificate);
        ++certificates;
    }
    BIO_free(pem);
    // The loop ends with a failed read even at the plain end of the data, which leaves an error in
    // the queue.
    ERR_clear_error();
    if (certificates == 0 || !used)
        return fail("no certificate");
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, noPassphrase, nullptr);
    BIO_free(keyBio);
    if (!key)
        return fail("no private key");
    const bool keyUsed = SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    if (!keyUsed || SSL_CTX_check_private_key(ctx) != 1)
        return fail("the private key is not the certificate's");
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // With partial writes SSL_write may return after one record, and flush() moves outPos_ by what
    // was taken. The moving buffer is needed because out_ can be reallocated by new frames while a
    // write waits; OpenSSL would otherwise refuse the retry from another address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Requests that came together are read with one call of the socket.
    SSL_CTX_set_read_ahead(ctx, 1);
    return tls;
}

// Takes over the descriptor, which gone() closes. Nothing is read or written until start().
ServerWebSocket::ServerWebSocket(qintptr descriptor, QObject* parent) : QObject(parent), fd_(int(descriptor))
{
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, [this] { abort(); });
    const int flags = ::fcntl(fd_, F_GETFL);
    // On a blocking socket SSL_read or SSL_write could stall the event loop, and every other
    // connection it serves.
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // Read now because gone() closes the descriptor, after which the peer can no longer be asked
    // for.
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        peerAddress_ = QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
        if (peer.ss_family == AF_INET6)
            peerPort_ = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        else if (peer.ss_family == AF_INET)
            peerPort_ = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    }
}

// Only prepares the TLS state and the notifiers; the client's first bytes wake readable(), which
// begins the handshake.
void ServerWebSocket::start(const ServerTls& tls)
{
    ssl_ = SSL_new(tls.context());
    BIO* bio = ssl_ ? BIO_new(socketMethod()) : nullptr;
    if (!bio) {
        ERR_clear_error();
        // Gone from the start: the first turn of the event loop reports it.
        QTimer::singleShot(0, this, [this] { gone(); });
        return;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd_)));
    // One BIO serves both directions and SSL takes over its reference, so SSL_free in gone()
    // releases it as well.
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_accept_state(ssl_);
    readNotifier_ = std::make_unique<QSocketNotifier>(qintptr(fd_), QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { readable(); });
    writeNotifier_ = std::make_unique<QSocketNotifier>(qintptr(fd_), QSocketNotifier::Write);
    // A socket is writable nearly all the time, so this notifier would wake the loop without
    // pause; it is on only while TLS waits to write.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { writable(); });
}

// Clears the alive flag first, for a method of this object that may still be on the stack below a
// callback that deleted it. The callback is dropped so that destruction is not reported as a
// disconnection.
ServerWebSocket::~ServerWebSocket()
{
    *alive_ = false;
    onDisconnected = nullptr;
    gone();
}

// Remembers the last state so that repeated calls do not touch the notifier, and does nothing once
// gone() has removed it.
void ServerWebSocket::enableWrite(bool on)
{
    if (writeOn_ == on || !writeNotifier_)
        return;
    writeOn_ = on;
    writeNotifier_->setEnabled(on);
}

// Called again from readable() and writable() until SSL_accept finishes; each time OpenSSL's
// answer selects the notifier that will resume it.
void ServerWebSocket::handshake()
{
    // SSL_get_error also looks at the thread's error queue, so an entry left by another connection
    // would turn a mere wait into a failure.
    clearErrors();
    const int r = SSL_accept(ssl_);
    if (r == 1) {
        stage_ = Stage::Upgrading;
        enableWrite(false);
        // The upgrade request may have come with the handshake's end.
        readable();
        return;
    }
    switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
        enableWrite(false);
        return;
    case SSL_ERROR_WANT_WRITE:
        enableWrite(true);
        return;
    default:
        // Not TLS, or TLS we do not speak: nothing to say to it.
        ERR_clear_error();
        gone();
        return;
    }
}

// Appends what can be read now to in_. Returns true when the connection goes on, even if nothing
// came, and false with `ended` set when it is over; bytes read before the end stay in in_.
bool ServerWebSocket::readSome(bool& ended)
{
    for (;;) {
        const qsizetype old = in_.size();
        // Grown by a whole chunk, then cut to what arrived: with 100 bytes held, the buffer
        // becomes 16484, and a read of 40 leaves 140. A failed read restores the 100.
        in_.resize(old + kReadChunk);
        clearErrors();
        const int n = SSL_read(ssl_, in_.data() + old, kReadChunk);
        in_.resize(old + std::max(n, 0));
        if (n > 0) {
            // More only if OpenSSL holds some: the kernel's next bytes
            // wake the read notifier again, without a read that finds
            // nothing.
            if (!SSL_has_pending(ssl_))
                return true;
            continue;
        }
        const int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_READ)
            return true;
        // TLS may have to send something of its own before it can read on; writable() then repeats
        // the read.
        if (error == SSL_ERROR_WANT_WRITE) {
            readWantsWrite_ = true;
            enableWrite(true);
            return true;
        }
        ERR_clear_error();
        ended = true;
        return false;
    }
}

// Reads first, then resumes a write that waited for input, and only then parses, so the stage
// tested below is the one left by that write.
void ServerWebSocket::readable()
{
    if (stage_ == Stage::Gone)
        return;
    if (stage_ == Stage::Tls) {
        handshake();
        return;
    }
    // A copy of the shared pointer, so the flag can still be read after a callback has destroyed
    // this object.
    const std::shared_ptr<bool> alive = alive_;
    bool ended = false;
    readSome(ended);
    if (writeWantsRead_) {
        writeWantsRead_ = false;
        flush();
        if (!*alive || stage_ == Stage::Gone)
            return;
    }
    switch (stage_) {
    case Stage::Upgrading:
        upgrade();
        break;
    case Stage::Open:
    case Stage::Closing:
        frames();
        break;
    default:
        // Refused: what else it sends is not read.
        in_.clear();
        inPos_ = 0;
        break;
    }
    // Acted on last, so that complete frames that arrived together with the end are still
    // delivered.
    if (*alive && ended && stage_ != Stage::Gone)
        gone();
}

// Resumes whatever waited for room in the socket: the handshake, a read that had to write, then
// the output left in out_.
void ServerWebSocket::writable()
{
    if (stage_ == Stage::Tls) {
        handshake();
        return;
    }
    if (readWantsWrite_) {
        const std::shared_ptr<bool> alive = alive_;
        readWantsWrite_ = false;
        readable();
        if (!*alive || stage_ == Stage::Gone)
            return;
    }
    flush();
}

// Runs again on each read until the blank line that ends the request is there. What follows that
// line stays in in_ as the first frames.
void ServerWebSocket::upgrade()
{
    const qsizetype end = in_.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without this bound a client that never sends the blank line would make in_ grow without
        // end.
        if (in_.size() > kMaxUpgradeRequestBytes)
            refuse("400 Bad Request");
        return;
    }
    // The end may come in the same read that passes the bound, so the length is checked here too.
    if (end + 4 > kMaxUpgradeRequestBytes) {
        refuse("400 Bad Request");
        return;
    }
    const QList<QByteArray> lines = QByteArray::fromRawData(in_.constData(), end).split('\n');
    // trimmed() takes off the "\r" that splitting at "\n" leaves. Exactly three parts are
    // required, so a doubled space is refused, while any non-empty target is accepted.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET" || requestLine[1].isEmpty()
        || !requestLine[2].startsWith("HTTP/1.") || requestLine[2] == "HTTP/1.0") {
        refuse("400 Bad Request");
        return;
    }
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses both a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0) {
            refuse("400 Bad Request");
            return;
        }
        headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // This header may be repeated and may hold a list, such as "keep-alive, Upgrade", so every
    // token of every occurrence is searched rather than the last value alone.
    bool connectionUpgrade = false;
    for (const auto& [name, value] : headers)
        if (name == "connection")
            for (const QByteArray& token : value.split(','))
                connectionUpgrade = connectionUpgrade || token.trimmed().toLower() == "upgrade";
    const QByteArray version = headerValue(headers, "sec-websocket-version");
    const QByteArray key = headerValue(headers, "sec-websocket-key");
    // Tested before the other headers so that a client of another version learns which one to use;
    // a missing version falls to the 400 below.
    if (!version.isEmpty() && version != "13") {
        refuse("426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
        return;
    }
    // Decoded only to check that it holds 16 bytes; the accept hash below is taken over the base64
    // text as it was sent.
    const auto decodedKey = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (version.isEmpty() || headerValue(headers, "host").isEmpty()
        || headerValue(headers, "upgrade").toLower() != "websocket" || !connectionUpgrade || !decodedKey
        || decodedKey.decoded.size() != 16) {
        refuse("400 Bad Request");
        return;
    }
    in_.remove(0, end + 4);
    inPos_ = 0;
    const QByteArray accept = QCryptographicHash::hash(key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
    const QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: "
                              + accept + "\r\n\r\n";
    // Set before the answer is queued: flush() may end in gone(), and a later assignment would
    // overwrite Stage::Gone.
    stage_ = Stage::Open;
    const std::shared_ptr<bool> alive = alive_;
    queue(answer.constData(), answer.size());
    if (!*alive || stage_ != Stage::Open)
        return;
    // Once: the callback may hand the connection to an owner that sets
    // callbacks of its own.
    if (const std::function<void()> open = std::exchange(onOpen, nullptr))
        open();
    // Frames that came with the request are already out of the socket, so no notifier would wake
    // us for them.
    if (*alive && stage_ == Stage::Open && !in_.isEmpty())
        frames();
}

// Answers with an HTTP error and leaves the connection to end from the client's side: once the
// answer is out, flush() shuts down the sending half, and readable() discards whatever still
// comes.
void ServerWebSocket::refuse(const QByteArray& status, const QByteArray& extraHeaders)
{
    stage_ = Stage::Refused;
    in_.clear();
    inPos_ = 0;
    const QByteArray answer =
        "HTTP/1.1 " + status + "\r\n" + extraHeaders + "Connection: close\r\nContent-Length: 0\r\n\r\n";
    // Set before queue(), which may write the whole answer at once.
    closeWhenFlushed_ = true;
    queue(answer.constData(), answer.size());
}

// Takes complete frames one by one from inPos_, answers control frames and joins fragments in
// message_ until the last one. Callbacks run inside the loop, so its condition tests anew whether
// the object and the connection still exist.
void ServerWebSocket::frames()
{
    const std::shared_ptr<bool> alive = alive_;
    // Drops all unread input, since after a broken frame the start of the next one is unknown.
    // When we are already closing, close() does nothing and no second close frame goes out.
    auto stop = [this](quint16 code) {
        inPos_ = in_.size();
        close(code);
    };
    while (*alive && (stage_ == Stage::Open || stage_ == Stage::Closing)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(in_.constData()) + inPos_;
        const qsizetype available = in_.size() - inPos_;
        FrameHead head;
        const HeadRead read = readHead(bytes, available, head);
        if (read == HeadRead::Incomplete)
            break;
        // A client's frames are masked, and no extension was agreed.
        if (read == HeadRead::LengthOutOfRange || head.reserved || !head.masked) {
            stop(kCloseProtocolError);
            return;
        }
        const bool fin = head.fin;
        const unsigned char opcode = head.opcode;
        const quint64 length = head.length;
        const bool control = opcode & 0x08;
        // Control frames must be whole and short. Data frames are held to the frame limit and to
        // what the message has left: with a message limit of 1000 and 900 bytes gathered, 101 more
        // are refused. std::min keeps that unsigned subtraction from wrapping.
        if (control) {
            if (!fin || length > 125) {
                stop(kCloseProtocolError);
                return;
            }
        } else if (length > quint64(limits_.maxFrameBytes)
                   || length > quint64(limits_.maxMessageBytes)
                                   - quint64(std::min<qint64>(message_.size(), limits_.maxMessageBytes))) {
            // Refused before it is read, however much of it is on the way.
            stop(kCloseTooBig);
            return;
        }
        // Nothing is consumed, so the head is read again when more arrives. Unmasking waits for
        // the whole payload because applying the mask twice would restore the masked bytes.
        if (quint64(available - head.size) < length)
            break;
        // Unmasked in place: nothing reads the masked bytes again.
        auto* payload = reinterpret_cast<unsigned char*>(in_.data()) + inPos_ + head.size;
        applyMask(payload, payload, length, head.mask);
        const char* data = reinterpret_cast<const char*>(payload);
        // Moved before the frame is acted on, because stop() and gone() set inPos_ themselves and
        // must have the last word.
        inPos_ += head.size + qsizetype(length);
        switch (opcode) {
        case kContinuation:
            if (!inMessage_) {
                stop(kCloseProtocolError);
                return;
            }
            // While closing, fragments are still followed to keep the framing checks right, but
            // their content is not kept.
            if (stage_ == Stage::Open)
                message_.append(data, qsizetype(length));
            break;
        case kText:
        case kBinary:
            if (inMessage_) {
                stop(kCloseProtocolError);
                return;
            }
            inMessage_ = true;
            messageIsBinary_ = opcode == kBinary;
            if (stage_ == Stage::Open)
                message_ = QByteArray(data, qsizetype(length));
            break;
        case kPing:
            if (stage_ == Stage::Open)
                sendFrame(kPong, data, qsizetype(length));
            // Skips the end-of-message step below: a ping or pong may come between two fragments
            // and must leave the message as it is.
            continue;
        case kPong:
            continue;
        case kClose: {
            // A close frame holds either nothing or a two-byte code with an optional reason, so
            // one byte alone is malformed.
            if (length == 1) {
                stop(kCloseProtocolError);
                return;
            }
            // The code comes high byte first: 0x03 0xE8 gives 768 + 232 = 1000.
            quint16 code = 0;
            if (length >= 2)
                code = quint16((quint16(payload[0]) << 8) | payload[1]);
            if (length >= 2 && !validCloseCode(code)) {
                stop(kCloseProtocolError);
                return;
            }
            if (length > 2 && !QByteArrayView(data + 2, qsizetype(length) - 2).isValidUtf8()) {
                stop(kCloseWrongDatatype);
                return;
            }
            inPos_ = in_.size();
            // If we are already closing, this frame is the peer's answer to ours, and nothing more
            // is sent before the end.
            if (stage_ == Stage::Open) {
                // Answered with the same code, and the connection ends once
                // the answer is out.
                stage_ = Stage::Closing;
                if (length >= 2)
                    sendFrame(kClose, data, 2);
                else
                    sendFrame(kClose, nullptr, 0);
            }
            if (!*alive || stage_ == Stage::Gone)
                return;
            // If the output is already out, flush() ends the connection now; otherwise writable()
            // does so once the rest has gone.
            closeWhenFlushed_ = true;
            flush();
            return;
        }
        default:
            stop(kCloseProtocolError);
            return;
        }
        if (fin) {
            inMessage_ = false;
            if (stage_ != Stage::Open) {
                message_ = QByteArray();
                continue;
            }
            // Moved out first: the callback may destroy this object or end the connection, and the
            // message must outlive both.
            const QByteArray message = std::exchange(message_, QByteArray());
            if (messageIsBinary_) {
                if (onBinaryMessage)
                    onBinaryMessage(message);
            } else if (!QByteArrayView(message).isValidUtf8()) {
                // Text is checked only when complete, because a character may be split between two
                // fragments.
                stop(kCloseWrongDatatype);
                return;
            } else if (onTextMessage) {
                onTextMessage(message);
            }
        }
    }
    if (!*alive || stage_ == Stage::Gone)
        return;
    compactRead(in_, inPos_);
}

// Dropped without notice unless the connection is open. A failed write may report the
// disconnection before this returns.
void ServerWebSocket::sendBinaryMessage(const QByteArray& message)
{
    if (stage_ == Stage::Open)
        sendFrame(kBinary, message.constData(), message.size());
}

// Begins the closing handshake from our side and has no effect unless the connection is open. The
// end comes with the peer's close frame, or with the timer if none arrives.
void ServerWebSocket::close(quint16 code, const QString& reason)
{
    if (stage_ != Stage::Open)
        return;
    // A control frame holds 125 bytes: the code and 123 of the reason, cut
    // where a character begins.
    QByteArray payload(2, Qt::Uninitialized);
    payload[0] = char(code >> 8);
    payload[1] = char(code & 0xFF);
    QByteArray text = reason.toUtf8();
    if (text.size() > 123) {
        // Steps back over UTF-8 continuation bytes: if a two-byte character fills bytes 122 and
        // 123, the cut moves from 123 to 122 and the whole character is left out.
        qsizetype cut = 123;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.truncate(cut);
    }
    payload += text;
    const std::shared_ptr<bool> alive = alive_;
    sendFrame(kClose, payload.constData(), payload.size());
    // The write may have failed and ended the connection; setting Closing after that would bring a
    // finished connection back to life.
    if (!*alive || stage_ != Stage::Open)
        return;
    stage_ = Stage::Closing;
    message_ = QByteArray();
    closeTimer_.start(kCloseWaitMs);
}

// Ends at once, without a close frame; output still waiting is lost, but onDisconnected is called.
void ServerWebSocket::abort()
{
    gone();
}

// Copies the payload into out_ before writing, so `data` may point into in_, as it does for a
// pong, even if the write ends the connection and clears that buffer.
void ServerWebSocket::sendFrame(unsigned char opcode, const char* data, qsizetype length)
{
    unsigned char header[kMaxHeadBytes];
    const qsizetype headerSize = writeHead(header, opcode, quint64(length));
    const bool idle = outPos_ == out_.size();
    if (idle) {
        out_.resize(0);
        outPos_ = 0;
    }
    // Header and payload in one buffer: one record, one write.
    const qsizetype at = out_.size();
    out_.resize(at + headerSize + length);
    std::memcpy(out_.data() + at, header, size_t(headerSize));
    if (length > 0)
        std::memcpy(out_.data() + at + headerSize, data, size_t(length));
    // While a write waits for input, the frame is only appended; readable() sends it once bytes
    // have come.
    if (!writeWantsRead_)
        flush();
}

// Sends bytes as they are, without a frame head, for the HTTP answers that precede or refuse the
// WebSocket.
void ServerWebSocket::queue(const char* data, qsizetype length)
{
    if (outPos_ == out_.size()) {
        out_.resize(0);
        outPos_ = 0;
    }
    out_.append(data, length);
    if (!writeWantsRead_)
        flush();
}

// Writes until out_ is empty, TLS has to wait, or the connection fails. It may end in gone(), and
// so in a callback that destroys this object: callers must check before touching it again.
void ServerWebSocket::flush()
{
    while (ssl_ && outPos_ < out_.size()) {
        // SSL_write takes an int, so a larger buffer goes out in several turns.
        const int chunk = int(std::min<qsizetype>(out_.size() - outPos_, 1 << 30));
        clearErrors();
        const int n = SSL_write(ssl_, out_.constData() + outPos_, chunk);
        if (n > 0) {
            outPos_ += n;
            continue;
        }
        switch (SSL_get_error(ssl_, n)) {
        case SSL_ERROR_WANT_WRITE:
            enableWrite(true);
            return;
        case SSL_ERROR_WANT_READ:
            // Holds back further writes until readable() has taken in the bytes TLS is waiting
            // for.
            writeWantsRead_ = true;
            return;
        default:
            ERR_clear_error();
            gone();
            return;
        }
    }
    if (!ssl_)
        return;
    // resize(0) keeps the memory for the next frame, which would leave one large message's buffer
    // allocated for the life of the connection.
    if (out_.capacity() > kKeptBufferBytes)
        out_ = QByteArray();
    else
        out_.resize(0);
    outPos_ = 0;
    // A read may still be waiting for the socket to be writable, and would not be resumed with the
    // notifier off.
    if (!readWantsWrite_)
        enableWrite(false);
    if (closeWhenFlushed_) {
        if (stage_ == Stage::Refused) {
            // The answer is out: the client sees the end of it and goes.
            ::shutdown(fd_, SHUT_WR);
            closeWhenFlushed_ = false;
            return;
        }
        // Sends TLS's own closing notice without waiting for the peer's; the result does not
        // matter, as the socket is closed next.
        clearErrors();
        SSL_shutdown(ssl_);
        ERR_clear_error();
        gone();
    }
}

// The one place where a connection ends, whether by error, timeout, abort, finished close or
// destruction. Setting the stage first makes any further call return at once, including one from
// inside the callback below.
void ServerWebSocket::gone()
{
    if (stage_ == Stage::Gone)
        return;
    stage_ = Stage::Gone;
    closeTimer_.stop();
    // Removed before the descriptor is closed, since the system may give the same number to a new
    // connection.
    readNotifier_.reset();
    writeNotifier_.reset();
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    in_.clear();
    inPos_ = 0;
    out_.clear();
    outPos_ = 0;
    message_.clear();
    // Called last and through a copy, because the callback may destroy this object and its
    // onDisconnected with it.
    if (const std::function<void()> report = onDisconnected)
        report();
}

}  // namespace kvserver
