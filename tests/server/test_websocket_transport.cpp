// The server's WebSocket as a client's bytes meet it: upgrade requests and
// frames written by hand over real TLS to the shared server process, for
// what a well-behaved client library would never send.
#include "server_fixture.h"

#include "platform/store/websocket_frame.h"

#include <QCryptographicHash>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;

const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";

QByteArray upgradeRequest(const QByteArray& firstLine = "GET /kalvento/v1 HTTP/1.1",
                          const QByteArray& headers = "Host: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                                      "Connection: keep-alive, Upgrade\r\n"
                                                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                      "Sec-WebSocket-Version: 13\r\n")
{
    return firstLine + "\r\n" + headers + "\r\n";
}

// A client's frame: masked unless told, with the first byte and the length
// field as given (a length announced beyond the payload sent).
QByteArray maskedFrame(unsigned char first, const QByteArray& payload, bool masked = true,
                       std::optional<quint64> announced = std::nullopt)
{
    const quint64 length = announced.value_or(quint64(payload.size()));
    QByteArray out(1, char(first));
    const char maskBit = masked ? char(0x80) : char(0);
    if (length < 126) {
        out.append(char(maskBit | char(length)));
    } else if (length <= 0xFFFF) {
        out.append(char(maskBit | 126));
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
    } else {
        out.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((length >> shift) & 0xFF));
    }
    const char mask[4] = {'\x37', '\xfa', '\x21', '\x3d'};
    if (masked)
        out.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out.append(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
    return out;
}

QByteArray closeBody(quint16 code, const QByteArray& reason = {})
{
    QByteArray out;
    out.append(char(code >> 8));
    out.append(char(code & 0xFF));
    return out + reason;
}

struct ServerFrame {
    unsigned char opcode;
    bool fin;
    bool masked;
    QByteArray payload;
};

// The first whole frame of what the server sent, taken out of `in`.
std::optional<ServerFrame> takeServerFrame(QByteArray& in)
{
    if (in.size() < 2)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(in.constData());
    quint64 length = b[1] & 0x7F;
    qsizetype header = 2;
    if (length == 126 && in.size() >= 4) {
        length = (quint64(b[2]) << 8) | b[3];
        header = 4;
    } else if (length == 127 && in.size() >= 10) {
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | b[2 + i];
        header = 10;
    }
    const bool lengthRead = (b[1] & 0x7F) < 126 || header > 2;
    if (!lengthRead || quint64(in.size() - header) < length)
        return std::nullopt;
    ServerFrame f{static_cast<unsigned char>(b[0] & 0x0F), bool(b[0] & 0x80), bool(b[1] & 0x80),
                  in.mid(header, qsizetype(length))};
    in.remove(0, header + qsizetype(length));
    return f;
}

// What a test client reads of the server: the upgrade's answer, then frames,
// over whatever way the client reads more into in_.
class ServerReader {
public:
    virtual ~ServerReader() = default;

    // The answer to the upgrade request: its head, up to the empty line.
    QByteArray answerHead()
    {
        while (!in_.contains("\r\n\r\n") && more()) {}
        const qsizetype end = in_.indexOf("\r\n\r\n");
        if (end < 0)
            return in_;
        const QByteArray head = in_.left(end + 4);
        in_.remove(0, end + 4);
        return head;
    }

    // The next whole frame the server sends, or nothing once it ended.
    std::optional<ServerFrame> nextFrame()
    {
        for (;;) {
            if (std::optional<ServerFrame> f = takeServerFrame(in_))
                return f;
            if (!more())
                return std::nullopt;
        }
    }

protected:
    // Reads what comes next into in_; false when nothing more will.
    virtual bool more() = 0;

    QByteArray in_;
};

// A TLS connection to the shared server, spoken to byte by byte.
class HandClient : public ServerReader {
public:
    HandClient()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(testsupport::SharedTestServer::instance().credentials().caPem));
        socket_.setSslConfiguration(tls);
        const QUrl& url = testsupport::SharedTestServer::instance().url();
        socket_.connectToHostEncrypted(url.host(), quint16(url.port()));
        encrypted_ = socket_.waitForEncrypted(kWaitMs);
    }

    bool encrypted() const
    {
        return encrypted_;
    }

    void write(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.flush();
    }

    // Whether the server ended the connection (after what it sent).
    bool waitEnded()
    {
        while (more()) {}
        return ended_;
    }

    // The frames up to and with the server's close frame.
    std::vector<ServerFrame> framesToClose()
    {
        std::vector<ServerFrame> out;
        while (std::optional<ServerFrame> f = nextFrame()) {
            out.push_back(*f);
            if (f->opcode == 0x8)
                break;
        }
        return out;
    }

private:
    bool more() override
    {
        if (ended_)
            return false;
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(kWaitMs)) {
            in_ += socket_.readAll();
            // Nothing came for a long while: not an end unless the socket
            // says so.
            ended_ = socket_.state() != QAbstractSocket::ConnectedState;
            return false;
        }
        in_ += socket_.readAll();
        return true;
    }

    QSslSocket socket_;
    bool encrypted_ = false;
    bool ended_ = false;
};

QByteArray helloMessage()
{
    QCborMap body;
    body.insert(QLatin1StringView("id"), 1);
    body.insert(QLatin1StringView("op"), QStringLiteral("hello"));
    body.insert(QLatin1StringView("key"),
                QString::fromUtf8(testsupport::SharedTestServer::instance().credentials().accessKey));
    return cloud::remote::encodeMessage(body);
}

// A TLS client of OpenSSL's own on a blocking socket, whose records are
// gathered in memory and handed to the kernel in one send: the server then
// finds many records, cut wherever the client chose, in one read.
class RecordClient : public ServerReader {
public:
    RecordClient()
    {
        const QUrl& url = testsupport::SharedTestServer::instance().url();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(url.port()));
        if (::inet_pton(AF_INET, url.host().toLatin1().constData(), &address.sin_addr) != 1)
            return;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A server that leaves a request unread makes a read fail here, not hang.
        const timeval patience{kWaitMs / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        ctx_ = SSL_CTX_new(TLS_client_method());
        const QByteArray& ca = testsupport::SharedTestServer::instance().credentials().caPem;
        BIO* pem = BIO_new_mem_buf(ca.constData(), int(ca.size()));
        while (X509* certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), certificate);
            X509_free(certificate);
        }
        BIO_free(pem);
        ERR_clear_error();
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        connected_ = SSL_connect(ssl_) == 1;
        // From now on what the client writes stays in memory until sent.
        SSL_set0_wbio(ssl_, BIO_new(BIO_s_mem()));
    }
    ~RecordClient()
    {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    RecordClient(const RecordClient&) = delete;
    RecordClient& operator=(const RecordClient&) = delete;

    bool connected() const
    {
        return connected_;
    }

    // `bytes` as TLS records of `recordBytes` each (the last may be
    // shorter), all in one send.
    bool send(const QByteArray& bytes, qsizetype recordBytes)
    {
        for (qsizetype at = 0; at < bytes.size(); at += recordBytes) {
            const int n = int(std::min(recordBytes, bytes.size() - at));
            if (SSL_write(ssl_, bytes.constData() + at, n) != n)
                return false;
        }
        char* records = nullptr;
        const long size = BIO_get_mem_data(SSL_get_wbio(ssl_), &records);
        const bool sent = size > 0 && ::send(fd_, records, size_t(size), MSG_NOSIGNAL) == size;
        (void)BIO_reset(SSL_get_wbio(ssl_));
        return sent;
    }

private:
    bool more() override
    {
        char buffer[16 * 1024];
        const int n = SSL_read(ssl_, buffer, int(sizeof buffer));
        if (n <= 0) {
            ERR_clear_error();
            return false;
        }
        in_.append(buffer, n);
        return true;
    }

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

}  // namespace

// Only a WebSocket upgrade by the version the server speaks is taken; any
// other request is answered with an HTTP refusal and the connection ends.
TEST_F(ServerTest, UpgradeRequestsOtherThanAWebSocketsAreRefused)
{
    const QByteArray host = "Host: 127.0.0.1\r\n";
    const QByteArray upgrade = "Upgrade: websocket\r\n";
    const QByteArray connection = "Connection: Upgrade\r\n";
    const QByteArray key = "Sec-WebSocket-Key: " + kKey + "\r\n";
    const QByteArray version = "Sec-WebSocket-Version: 13\r\n";
    const struct {
        const char* name;
        QByteArray request;
        const char* status;  // the answer's status line
    } cases[] = {
        {"another method", upgradeRequest("POST / HTTP/1.1"), "HTTP/1.1 400 Bad Request"},
        {"HTTP/1.0", upgradeRequest("GET / HTTP/1.0"), "HTTP/1.1 400 Bad Request"},
        {"no target", upgradeRequest("GET HTTP/1.1"), "HTTP/1.1 400 Bad Request"},
        {"no Host", upgradeRequest("GET / HTTP/1.1", upgrade + connection + key + version), "HTTP/1.1 400 Bad Request"},
        {"no Upgrade", upgradeRequest("GET / HTTP/1.1", host + connection + key + version), "HTTP/1.1 400 Bad Request"},
        {"an upgrade to something else",
         upgradeRequest("GET / HTTP/1.1", host + "Upgrade: h2c\r\n" + connection + key + version),
         "HTTP/1.1 400 Bad Request"},
        {"Connection without upgrade",
         upgradeRequest("GET / HTTP/1.1", host + upgrade + "Connection: keep-alive\r\n" + key + version),
         "HTTP/1.1 400 Bad Request"},
        {"no key", upgradeRequest("GET / HTTP/1.1", host + upgrade + connection + version), "HTTP/1.1 400 Bad Request"},
        {"a key of 8 bytes",
         upgradeRequest("GET / HTTP/1.1",
                        host + upgrade + connection + "Sec-WebSocket-Key: AAAAAAAAAAA=\r\n" + version),
         "HTTP/1.1 400 Bad Request"},
        {"no version", upgradeRequest("GET / HTTP/1.1", host + upgrade + connection + key), "HTTP/1.1 400 Bad Request"},
        {"a header line without a name",
         upgradeRequest("GET / HTTP/1.1", host + upgrade + connection + key + version + "no colon here\r\n"),
         "HTTP/1.1 400 Bad Request"},
        {"an older version",
         upgradeRequest("GET / HTTP/1.1", host + upgrade + connection + key + "Sec-WebSocket-Version: 8\r\n"),
         "HTTP/1.1 426 Upgrade Required"},
        {"a request past 16 KiB",
         upgradeRequest("GET / HTTP/1.1",
                        host + upgrade + connection + key + version + "X-Filler: " + QByteArray(17000, 'f') + "\r\n"),
         "HTTP/1.1 400 Bad Request"},
        {"headers that never end", "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(20000, 'f'), "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandClient client;
        ASSERT_TRUE(client.encrypted());
        client.write(c.request);
        const QByteArray head = client.answerHead();
        EXPECT_TRUE(head.startsWith(QByteArray(c.status) + "\r\n")) << head.toStdString();
        if (head.startsWith("HTTP/1.1 426")) {
            EXPECT_TRUE(head.contains("\r\nSec-WebSocket-Version: 13\r\n")) << head.toStdString();
        }
        EXPECT_TRUE(client.waitEnded());
    }

    // The right one, with its headers named in another case and padded as
    // HTTP allows, is taken with the accept value made from its key.
    HandClient client;
    ASSERT_TRUE(client.encrypted());
    client.write(upgradeRequest("GET /any/path?x=1 HTTP/1.1", "host:  127.0.0.1\r\nUPGRADE: WebSocket\r\n"
                                                              "connection: upgrade\r\nsec-websocket-key: "
                                                                  + kKey + "\r\nsec-websocket-version:13\r\n"));
    const QByteArray head = client.answerHead();
    EXPECT_TRUE(head.startsWith("HTTP/1.1 101 Switching Protocols\r\n")) << head.toStdString();
    const QByteArray accept =
        QCryptographicHash::hash(kKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    EXPECT_TRUE(head.contains("\r\nSec-WebSocket-Accept: " + accept + "\r\n")) << head.toStdString();
    client.write(maskedFrame(0x82, helloMessage()));
    const std::optional<ServerFrame> answer = client.nextFrame();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->opcode, 0x2);
    EXPECT_FALSE(answer->masked);
    EXPECT_TRUE(QCborValue::fromCbor(answer->payload).toMap().contains(QLatin1StringView("result")));
}

// Frames a client must not send end the connection with the close code
// that names the fault; control frames are answered, and a message may come
// in pieces with a ping between them.
TEST_F(ServerTest, TheServersWebSocketAnswersFramesAsTheProtocolSays)
{
    const QByteArray hello = helloMessage();
    const struct {
        const char* name;
        QByteArray bytes;
        int closeCode;  // 0: the connection stays; the hello is answered
        std::vector<unsigned char> before;  // what comes before the close, or the hello's answer
    } cases[] = {
        {"an unmasked frame", maskedFrame(0x82, hello, false), 1002, {}},
        {"an unknown opcode", maskedFrame(0x83, "x"), 1002, {}},
        {"a reserved bit", maskedFrame(0xC2, hello), 1002, {}},
        {"a continuation without a message", maskedFrame(0x80, hello), 1002, {}},
        {"a split ping", maskedFrame(0x09, "p"), 1002, {}},
        {"a long ping", maskedFrame(0x89, QByteArray(126, 'p')), 1002, {}},
        {"a message in the middle of another", maskedFrame(0x02, hello.left(3)) + maskedFrame(0x82, hello), 1002, {}},
        {"a frame announced past the limit", maskedFrame(0x82, QByteArray(10, 'z'), true, quint64(1) << 40), 1009, {}},
        {"pieces past the limit",
         maskedFrame(0x02, QByteArray(100, 'z')) + maskedFrame(0x00, QByteArray(10, 'z'), true, 16 * 1024 * 1024),
         1009,
         {}},
        {"text that is not UTF-8", maskedFrame(0x81, "\xff\xfe"), 1007, {}},
        {"a close of one byte", maskedFrame(0x88, "\x03"), 1002, {}},
        {"a close with a code nobody may send", maskedFrame(0x88, closeBody(1005)), 1002, {}},
        {"a close whose reason is not UTF-8", maskedFrame(0x88, closeBody(1000, "\xff")), 1007, {}},
        {"a ping", maskedFrame(0x89, "are you there") + maskedFrame(0x82, hello), 0, {0xA, 0x2}},
        {"a pong nobody asked for", maskedFrame(0x8A, "x") + maskedFrame(0x82, hello), 0, {0x2}},
        {"a message in three pieces with a ping between",
         maskedFrame(0x02, hello.left(5)) + maskedFrame(0x89, "between") + maskedFrame(0x00, hello.mid(5, 7))
             + maskedFrame(0x80, hello.mid(12)),
         0,
         {0xA, 0x2}},
        {"an empty piece at the end", maskedFrame(0x02, hello) + maskedFrame(0x80, QByteArray()), 0, {0x2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandClient client;
        ASSERT_TRUE(client.encrypted());
        client.write(upgradeRequest());
        ASSERT_TRUE(client.answerHead().startsWith("HTTP/1.1 101 "));
        client.write(c.bytes);
        if (c.closeCode == 0) {
            for (const unsigned char opcode : c.before) {
                const std::optional<ServerFrame> f = client.nextFrame();
                ASSERT_TRUE(f.has_value());
                EXPECT_EQ(f->opcode, opcode);
                EXPECT_TRUE(f->fin);
                EXPECT_FALSE(f->masked);
                if (opcode == 0xA) {
                    EXPECT_TRUE(f->payload == "are you there" || f->payload == "between") << f->payload.toStdString();
                }
                if (opcode == 0x2) {
                    EXPECT_TRUE(QCborValue::fromCbor(f->payload).toMap().contains(QLatin1StringView("result")));
                }
            }
            continue;
        }
        const std::vector<ServerFrame> frames = client.framesToClose();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().opcode, 0x8);
        ASSERT_GE(frames.back().payload.size(), 2);
        EXPECT_EQ(frames.back().payload.left(2), closeBody(quint16(c.closeCode)));
        client.write(maskedFrame(0x88, closeBody(quint16(c.closeCode))));
        EXPECT_TRUE(client.waitEnded());
    }
}

// Requests that come in one read, however their bytes are cut into TLS
// records (a byte each, a few, whole), are all read and answered in order,
// the upgrade request included.
TEST_F(ServerTest, EveryRequestInOneReadIsAnsweredHoweverItsRecordsAreCut)
{
    QCborMap second;
    second.insert(QLatin1StringView("id"), 2);
    second.insert(QLatin1StringView("op"), QStringLiteral("unlisten"));
    const QByteArray frames =
        maskedFrame(0x82, helloMessage()) + maskedFrame(0x82, cloud::remote::encodeMessage(second));
    for (const qsizetype recordBytes : {qsizetype(1), qsizetype(5), qsizetype(1 << 14)}) {
        SCOPED_TRACE(recordBytes);
        RecordClient client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(upgradeRequest(), recordBytes));
        ASSERT_TRUE(client.answerHead().startsWith("HTTP/1.1 101 "));
        ASSERT_TRUE(client.send(frames, recordBytes));
        for (const qint64 id : {1, 2}) {
            const std::optional<ServerFrame> answer = client.nextFrame();
            ASSERT_TRUE(answer.has_value()) << "no answer to request " << id;
            EXPECT_EQ(answer->opcode, 0x2);
            const QCborMap message = QCborValue::fromCbor(answer->payload).toMap();
            EXPECT_EQ(message.value(QLatin1StringView("id")).toInteger(), id);
            EXPECT_TRUE(message.contains(QLatin1StringView("result"))) << answer->payload.toHex().toStdString();
        }
    }
}

// A client that closes gets its code back and the server ends the
// connection; one that is closed by the server for what it said gets the
// reason after the error's answer, and is let go whether it answers the
// close or not.
TEST_F(ServerTest, CloseHandshakesEndTheConnectionBothWays)
{
    {
        HandClient client;
        ASSERT_TRUE(client.encrypted());
        client.write(upgradeRequest());
        ASSERT_TRUE(client.answerHead().startsWith("HTTP/1.1 101 "));
        client.write(maskedFrame(0x82, helloMessage()));
        ASSERT_TRUE(client.nextFrame().has_value());
        client.write(maskedFrame(0x88, closeBody(4321, "done")));
        const std::vector<ServerFrame> frames = client.framesToClose();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload.left(2), closeBody(4321));
        EXPECT_TRUE(client.waitEnded());
    }
    {
        HandClient client;
        ASSERT_TRUE(client.encrypted());
        client.write(upgradeRequest());
        ASSERT_TRUE(client.answerHead().startsWith("HTTP/1.1 101 "));
        QCborMap body;
        body.insert(QLatin1StringView("id"), 1);
        body.insert(QLatin1StringView("op"), QStringLiteral("get"));
        client.write(maskedFrame(0x82, cloud::remote::encodeMessage(body)));
        const std::vector<ServerFrame> frames = client.framesToClose();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].opcode, 0x2);
        EXPECT_EQ(RawClient::errorOf(QCborValue::fromCbor(frames[0].payload).toMap()),
                  QStringLiteral("unauthenticated"));
        EXPECT_EQ(frames[1].payload,
                  closeBody(1008, QStringLiteral("Petición antes de presentar la clave de acceso").toUtf8()));
        client.write(maskedFrame(0x88, closeBody(1008)));
        EXPECT_TRUE(client.waitEnded());
    }
    {
        // One that never answers the server's close frame is let go.
        HandClient client;
        ASSERT_TRUE(client.encrypted());
        client.write(upgradeRequest());
        ASSERT_TRUE(client.answerHead().startsWith("HTTP/1.1 101 "));
        client.write(maskedFrame(0x82, QByteArray("\xff\xfe", 2)));
        const std::vector<ServerFrame> frames = client.framesToClose();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().payload.left(2), closeBody(1007));
        EXPECT_TRUE(client.waitEnded());
    }
    {
        // A client that goes without a close frame is let go all the same,
        // and the server serves the next one.
        {
            HandClient client;
            ASSERT_TRUE(client.encrypted());
            client.write(upgradeRequest());
            ASSERT_TRUE(client.answerHead().startsWith("HTTP/1.1 101 "));
            client.write(maskedFrame(0x02, helloMessage().left(4)));
        }
        HandClient next;
        ASSERT_TRUE(next.encrypted());
        next.write(upgradeRequest());
        ASSERT_TRUE(next.answerHead().startsWith("HTTP/1.1 101 "));
        next.write(maskedFrame(0x82, helloMessage()));
        const std::optional<ServerFrame> answer = next.nextFrame();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(QCborValue::fromCbor(answer->payload).toMap().contains(QLatin1StringView("result")));
    }
}

// The frame layout both ends share: each head reads back as written, in the
// shortest form for its length, and is known incomplete until its last byte.
TEST(WebSocketFrame, HeadsReadBackAsWrittenAndNotBeforeTheyAreWhole)
{
    namespace ws = cloud::websocket;
    const unsigned char mask[4] = {0xA1, 0x00, 0x7F, 0xFF};
    const struct {
        quint64 length;
        qsizetype unmaskedSize;
    } lengths[] = {{0, 2},
                   {1, 2},
                   {125, 2},
                   {126, 4},
                   {127, 4},
                   {0xFFFF, 4},
                   {0x10000, 10},
                   {(quint64(1) << 32) + 5, 10},
                   {(quint64(1) << 63) - 1, 10}};
    for (const auto& l : lengths) {
        for (const bool masked : {false, true}) {
            SCOPED_TRACE(std::to_string(l.length) + (masked ? " masked" : ""));
            unsigned char bytes[ws::kMaxHeadBytes];
            const qsizetype size = ws::writeHead(bytes, ws::kBinary, l.length, masked ? mask : nullptr);
            EXPECT_EQ(size, l.unmaskedSize + (masked ? 4 : 0));
            ws::FrameHead head;
            for (qsizetype part = 0; part < size; ++part)
                EXPECT_EQ(ws::readHead(bytes, part, head), ws::HeadRead::Incomplete) << part;
            ASSERT_EQ(ws::readHead(bytes, size, head), ws::HeadRead::Whole);
            EXPECT_TRUE(head.fin);
            EXPECT_FALSE(head.reserved);
            EXPECT_EQ(head.opcode, ws::kBinary);
            EXPECT_EQ(head.masked, masked);
            EXPECT_EQ(head.length, l.length);
            EXPECT_EQ(head.size, size);
            if (masked) {
                EXPECT_EQ(std::memcmp(head.mask, mask, 4), 0);
            }
        }
    }
    // What a reader must refuse is told apart: a length past 2^63, and the
    // bits no extension may set here.
    const unsigned char tooLong[10] = {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 1};
    ws::FrameHead head;
    EXPECT_EQ(ws::readHead(tooLong, 10, head), ws::HeadRead::LengthOutOfRange);
    const unsigned char reserved[2] = {0xC1, 0x00};
    ASSERT_EQ(ws::readHead(reserved, 2, head), ws::HeadRead::Whole);
    EXPECT_TRUE(head.reserved);
    EXPECT_EQ(head.opcode, ws::kText);
    const unsigned char piece[2] = {0x00, 0x03};
    ASSERT_EQ(ws::readHead(piece, 2, head), ws::HeadRead::Whole);
    EXPECT_FALSE(head.fin);
    EXPECT_EQ(head.opcode, ws::kContinuation);
}

// Masking is its own inverse, byte for byte as the protocol defines it,
// whatever the length and whether it writes in place or elsewhere.
TEST(WebSocketFrame, MaskingMatchesTheBytewiseDefinition)
{
    namespace ws = cloud::websocket;
    const unsigned char mask[4] = {0x12, 0x9C, 0xFF, 0x01};
    for (quint64 length = 0; length <= 41; ++length) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> plain(length);
        for (quint64 i = 0; i < length; ++i)
            plain[i] = static_cast<unsigned char>(i * 37 + 11);
        std::vector<unsigned char> masked(length);
        ws::applyMask(plain.data(), masked.data(), length, mask);
        for (quint64 i = 0; i < length; ++i)
            EXPECT_EQ(masked[i], plain[i] ^ mask[i % 4]) << i;
        ws::applyMask(masked.data(), masked.data(), length, mask);
        EXPECT_EQ(masked, plain);
    }
}

TEST(WebSocketFrame, OnlyCodesAPeerMaySendAreValidInACloseFrame)
{
    const struct {
        quint16 code;
        bool valid;
    } cases[] = {{0, false},    {999, false},  {1000, true}, {1003, true},  {1004, false},
                 {1005, false}, {1006, false}, {1007, true}, {1011, true},  {1012, false},
                 {2999, false}, {3000, true},  {4999, true}, {5000, false}, {65535, false}};
    for (const auto& c : cases)
        EXPECT_EQ(cloud::websocket::validCloseCode(c.code), c.valid) << c.code;
}
