// The remote engine's connection on its own, against peers over real
// sockets that speak TLS and WebSocket frames by hand: messages cross whole
// whatever their framing and however the TLS records fall, the peer's pings
// are answered, every way a peer can end or spoil the connection ends it
// once, and a connection that cannot be made says why.
#include "support/async_test.h"
#include "support/server_test_env.h"

#include "platform/registry/on_demand_module.h"
#include "platform/store/remote_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using Failure = cloud::RemoteChannel::Failure;

namespace {

std::unique_ptr<cloud::RemoteChannel> makeChannel()
{
    static platform::OnDemandModule module(QStringLiteral("kalvento_remote"), QStringLiteral("tests"));
    return std::unique_ptr<cloud::RemoteChannel>(
        module.entry<RemoteChannelModuleEntry>("kalvento_remote_channel_create")());
}

// A certificate authority and the server's certificate for 127.0.0.1 and
// localhost, made once for the program.
const testsupport::ServerCredentials& ours()
{
    static QTemporaryDir folder;
    static const testsupport::ServerCredentials c =
        testsupport::makeServerCredentials(folder.filePath(QStringLiteral("tls")));
    return c;
}

// A certificate from `authority`'s folder for another host name only.
testsupport::ServerCredentials forAnotherHost(const testsupport::ServerCredentials& authority, const QString& folder)
{
    QFile::copy(authority.folder + QStringLiteral("/ca.pem"), folder + QStringLiteral("/ca.pem"));
    QFile::copy(authority.folder + QStringLiteral("/ca.key"), folder + QStringLiteral("/ca.key"));
    QProcess certs;
    certs.start(QStringLiteral("bash"), {QStringLiteral(KV_SOURCE_DIR "/scripts/server-certs.sh"), folder,
                                         QStringLiteral("kalvento.example.org")});
    EXPECT_TRUE(certs.waitForFinished(60000));
    testsupport::ServerCredentials c = authority;
    c.certificateFile = folder + QStringLiteral("/server.pem");
    c.keyFile = folder + QStringLiteral("/server.key");
    return c;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return bytes;
}

// A frame as a server writes it (unmasked unless asked).
QByteArray frame(int opcode, const QByteArray& payload, bool fin = true, bool masked = false, int reserved = 0)
{
    QByteArray f;
    f.append(char((fin ? 0x80 : 0) | (reserved << 4) | opcode));
    const char maskBit = masked ? char(0x80) : char(0);
    const quint64 n = quint64(payload.size());
    if (n < 126) {
        f.append(char(maskBit | char(n)));
    } else if (n <= 0xFFFF) {
        f.append(char(maskBit | 126));
        f.append(char(n >> 8));
        f.append(char(n & 0xFF));
    } else {
        f.append(char(maskBit | 127));
        for (int i = 7; i >= 0; --i)
            f.append(char((n >> (8 * i)) & 0xFF));
    }
    if (!masked)
        return f + payload;
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        f.append(char(payload[i] ^ key[i % 4]));
    return f;
}

QByteArray closePayload(quint16 code)
{
    QByteArray p;
    p.append(char(code >> 8));
    p.append(char(code & 0xFF));
    return p;
}

// A client frame as the peer took it apart.
struct ClientFrame {
    bool fin = false;
    int opcode = 0;
    bool masked = false;
    QByteArray payload;
};

// A WebSocket server over TLS written by hand: it answers the upgrade as
// told, notes the client's frames, and sends whatever a case gives it.
class HandPeer {
public:
    enum class Upgrade { Right, WrongAccept, NotSwitching, NoUpgradeHeader, WithExtension };

    explicit HandPeer(const testsupport::ServerCredentials& tls, Upgrade upgrade = Upgrade::Right) : upgrade_(upgrade)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(fileBytes(tls.certificateFile)));
        config.setPrivateKey(QSslKey(fileBytes(tls.keyFile), QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            auto* s = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            if (!s)
                return;
            socket_ = s;
            QObject::connect(s, &QSslSocket::readyRead, s, [this] { readClient(); });
            QObject::connect(s, &QSslSocket::disconnected, s, [this] { clientGone_ = true; });
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    ~HandPeer()
    {
        if (socket_)
            QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    }
    HandPeer(const HandPeer&) = delete;
    HandPeer& operator=(const HandPeer&) = delete;

    quint16 port() const
    {
        return server_.serverPort();
    }
    bool upgraded() const
    {
        return upgraded_;
    }
    bool clientGone() const
    {
        return clientGone_;
    }
    const QByteArray& request() const
    {
        return request_;
    }
    const std::vector<ClientFrame>& frames() const
    {
        return frames_;
    }
    // The client's data messages, put together from their frames.
    const std::vector<QByteArray>& messages() const
    {
        return messages_;
    }
    bool everyFrameMasked() const
    {
        return std::all_of(frames_.begin(), frames_.end(), [](const ClientFrame& f) { return f.masked; });
    }

    // Writes and pushes out at once: each call's bytes leave as records of
    // their own.
    void send(const QByteArray& bytes)
    {
        ASSERT_NE(socket_, nullptr);
        socket_->write(bytes);
        socket_->flush();
    }
    void goAway()
    {
        ASSERT_NE(socket_, nullptr);
        socket_->flush();
        socket_->abort();
    }

private:
    void readClient()
    {
        in_ += socket_->readAll();
        if (!upgraded_) {
            const qsizetype end = in_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            request_ = in_.left(end + 4);
            in_.remove(0, end + 4);
            upgraded_ = true;
            answerUpgrade();
        }
        takeFrames();
    }

    void answerUpgrade()
    {
        QByteArray key;
        for (const QByteArray& line : request_.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        QByteArray status = "HTTP/1.1 101 Switching Protocols\r\n";
        QByteArray upgradeHeader = "Upgrade: websocket\r\n";
        QByteArray extra;
        switch (upgrade_) {
        case Upgrade::Right:
            break;
        case Upgrade::WrongAccept:
            accept = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toBase64();
            break;
        case Upgrade::NotSwitching:
            status = "HTTP/1.1 200 OK\r\n";
            break;
        case Upgrade::NoUpgradeHeader:
            upgradeHeader.clear();
            break;
        case Upgrade::WithExtension:
            extra = "Sec-WebSocket-Extensions: permessage-deflate\r\n";
            break;
        }
        send(status + upgradeHeader + "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n" + extra
             + "\r\n");
    }

    void takeFrames()
    {
        for (;;) {
            if (in_.size() < 2)
                return;
            const auto* b = reinterpret_cast<const unsigned char*>(in_.constData());
            ClientFrame f;
            f.fin = b[0] & 0x80;
            f.opcode = b[0] & 0x0F;
            f.masked = b[1] & 0x80;
            quint64 n = b[1] & 0x7F;
            qsizetype at = 2;
            if (n == 126) {
                if (in_.size() < 4)
                    return;
                n = (quint64(b[2]) << 8) | b[3];
                at = 4;
            } else if (n == 127) {
                if (in_.size() < 10)
                    return;
                n = 0;
                for (int i = 0; i < 8; ++i)
                    n = (n << 8) | b[2 + i];
                at = 10;
            }
            const qsizetype maskAt = at;
            if (f.masked)
                at += 4;
            if (quint64(in_.size() - at) < n)
                return;
            f.payload = in_.mid(at, qsizetype(n));
            if (f.masked)
                for (qsizetype i = 0; i < f.payload.size(); ++i)
                    f.payload[i] = char(f.payload[i] ^ in_[maskAt + i % 4]);
            in_.remove(0, at + qsizetype(n));
            if (f.opcode == 1 || f.opcode == 2)
                assembling_ = f.payload;
            else if (f.opcode == 0)
                assembling_ += f.payload;
            if (f.opcode < 8 && f.fin)
                messages_.push_back(std::exchange(assembling_, {}));
            frames_.push_back(std::move(f));
        }
    }

    Upgrade upgrade_;
    QSslServer server_;
    QSslSocket* socket_ = nullptr;
    QByteArray in_;
    QByteArray request_;
    bool upgraded_ = false;
    bool clientGone_ = false;
    std::vector<ClientFrame> frames_;
    QByteArray assembling_;
    std::vector<QByteArray> messages_;
};

// The channel with everything it reported noted down.
struct Observed {
    std::unique_ptr<cloud::RemoteChannel> channel = makeChannel();
    int connected = 0;
    int closed = 0;
    QString why;
    std::vector<QByteArray> messages;

    Observed()
    {
        channel->onConnected = [this] { ++connected; };
        channel->onMessage = [this](const QByteArray& m) { messages.push_back(m); };
        channel->onClosed = [this](const QString& w) {
            ++closed;
            why = w;
        };
    }
    void open(const QString& url, const QByteArray& caPem)
    {
        channel->open(QUrl(url), caPem);
    }
    bool settled()
    {
        return testsupport::waitUntil([this] { return connected > 0 || closed > 0; });
    }
};

// The frames of one kind the peer took, in their order.
std::vector<ClientFrame> framesOf(const HandPeer& peer, int opcode)
{
    std::vector<ClientFrame> out;
    for (const ClientFrame& f : peer.frames())
        if (f.opcode == opcode)
            out.push_back(f);
    return out;
}

}  // namespace

// The upgrade names the address's path and query, every client frame is
// masked, and messages of every length class cross both ways whole: the
// peer's split into frames of awkward sizes, with pings between the parts,
// and written as many small TLS records.
TEST(RemoteChannel, MessagesCrossWholeWhateverTheirFramingAndPingsAreAnswered)
{
    HandPeer peer(ours());
    Observed client;
    // By name: the lookup, and the fall-back from an address where nothing
    // listens (::1 first, where localhost has it) to the next.
    client.open(QStringLiteral("wss://localhost:%1/kalvento/v1?device=a%20b").arg(peer.port()), ours().caPem);
    ASSERT_TRUE(client.settled());
    ASSERT_EQ(client.connected, 1) << client.why.toStdString();
    EXPECT_EQ(client.closed, 0);
    EXPECT_TRUE(peer.request().startsWith("GET /kalvento/v1?device=a%20b HTTP/1.1\r\n")) << peer.request().data();
    EXPECT_TRUE(peer.request().contains(QByteArray("\r\nHost: localhost:") + QByteArray::number(peer.port()) + "\r\n"));
    EXPECT_TRUE(peer.request().contains("\r\nSec-WebSocket-Version: 13\r\n"));

    // The client's sends: 7-bit, 16-bit and 64-bit lengths.
    const std::vector<qsizetype> sizes = {0, 1, 125, 126, 65535, 65536, 3 * 1024 * 1024 + 7};
    for (size_t i = 0; i < sizes.size(); ++i)
        client.channel->send(pattern(sizes[i], int(i)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.messages().size() == sizes.size(); }));
    EXPECT_TRUE(peer.everyFrameMasked());
    EXPECT_TRUE(framesOf(peer, 1).empty()) << "a text frame";
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_TRUE(peer.messages()[i] == pattern(sizes[i], int(i)));
    }

    // The peer's: each message as frames of the given sizes, a ping after
    // the first part and a text message (not the protocol's) before it.
    const struct Case {
        const char* name;
        std::vector<qsizetype> parts;
    } cases[] = {
        {"empty", {0}},
        {"one short frame", {10}},
        {"16-bit length", {300}},
        {"64-bit length", {70000}},
        {"parts of every length class", {1, 124, 126, 65535, 65536, 0, 2 * 1024 * 1024}},
        {"one byte at a time", std::vector<qsizetype>(40, 1)},
    };
    int pings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype total = 0;
        for (qsizetype p : c.parts)
            total += p;
        const QByteArray message = pattern(total, pings + 3);
        peer.send(frame(1, "not for the engine"));
        qsizetype at = 0;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const bool last = i + 1 == c.parts.size();
            peer.send(frame(i == 0 ? 2 : 0, message.mid(at, c.parts[i]), last));
            at += c.parts[i];
            if (i == 0 && !last)
                peer.send(frame(9, "ping " + QByteArray::number(++pings)));
        }
        const size_t before = client.messages.size();
        ASSERT_TRUE(testsupport::waitUntil([&] { return client.messages.size() > before || client.closed > 0; }));
        ASSERT_EQ(client.closed, 0) << client.why.toStdString();
        ASSERT_EQ(client.messages.size(), before + 1);
        EXPECT_EQ(client.messages.back().size(), message.size());
        EXPECT_TRUE(client.messages.back() == message);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return int(framesOf(peer, 10).size()) == pings; }));
    const std::vector<ClientFrame> pongs = framesOf(peer, 10);
    for (int i = 0; i < pings; ++i) {
        EXPECT_EQ(pongs[size_t(i)].payload, "ping " + QByteArray::number(i + 1));
        EXPECT_TRUE(pongs[size_t(i)].masked);
    }

    // Closing is quiet: no report of it, nothing more from the channel.
    client.channel->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.clientGone(); }));
    EXPECT_EQ(client.closed, 0);
}

// Each way the peer ends or spoils an open connection ends it exactly once,
// hands on no part of a message, and tells the peer why where the protocol
// has a code for it.
TEST(RemoteChannel, EachWayAPeerEndsTheConnectionIsReportedOnce)
{
    const struct Case {
        const char* name;
        QByteArray bytes;  // sent, then the peer drops the connection if `goAway`
        bool goAway;
        int closeCode;  // the close frame the client answers with; 0: none looked for
    } cases[] = {
        {"gone in the middle of a frame", frame(2, pattern(100000, 1)).left(50000), true, 0},
        {"gone between the frames of a message", frame(2, pattern(1000, 1), false), true, 0},
        {"gone at once", {}, true, 0},
        {"a close frame", frame(8, closePayload(1001)), false, 1001},
        {"a masked frame", frame(2, "masked", true, true), false, 1002},
        {"a reserved bit", frame(2, "deflated?", true, false, 4), false, 1002},
        {"a continuation without a message", frame(0, "orphan"), false, 1002},
        {"a new message inside another", frame(2, "first", false) + frame(2, "second"), false, 1002},
        {"a split control frame", frame(9, "ping", false), false, 1002},
        {"an unknown frame type", frame(3, "?"), false, 1002},
        {"a message far over any answer's size", QByteArray::fromHex("827f0000010000000000") + "a start", false, 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandPeer peer(ours());
        Observed client;
        client.open(QStringLiteral("wss://127.0.0.1:%1").arg(peer.port()), ours().caPem);
        ASSERT_TRUE(client.settled());
        ASSERT_EQ(client.connected, 1) << client.why.toStdString();
        // One whole message first: it arrives, what follows ends the rest.
        peer.send(frame(2, "before"));
        if (!c.bytes.isEmpty())
            peer.send(c.bytes);
        if (c.goAway)
            peer.goAway();
        ASSERT_TRUE(testsupport::waitUntil([&] { return client.closed > 0; }));
        EXPECT_EQ(client.messages, std::vector<QByteArray>{QByteArray("before")});
        if (c.closeCode) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return peer.clientGone(); }));
            const std::vector<ClientFrame> closes = framesOf(peer, 8);
            ASSERT_EQ(closes.size(), 1u);
            EXPECT_EQ(closes[0].payload, closePayload(quint16(c.closeCode)));
        }
        // Nothing more is said of it, even when asked to close after.
        client.channel->send("after");
        client.channel->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(client.closed, 1);
        EXPECT_EQ(client.connected, 1);
    }
}

// A TLS peer that does not take the WebSocket as asked is not used.
TEST(RemoteChannel, AnUpgradeThatIsNotAWebSocketsIsRefused)
{
    const struct Case {
        const char* name;
        HandPeer::Upgrade upgrade;
    } cases[] = {
        {"an accept value not made from the key", HandPeer::Upgrade::WrongAccept},
        {"not switching protocols", HandPeer::Upgrade::NotSwitching},
        {"no Upgrade header", HandPeer::Upgrade::NoUpgradeHeader},
        {"an extension not offered", HandPeer::Upgrade::WithExtension},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandPeer peer(ours(), c.upgrade);
        Observed client;
        client.open(QStringLiteral("wss://127.0.0.1:%1").arg(peer.port()), ours().caPem);
        ASSERT_TRUE(client.settled());
        EXPECT_EQ(client.connected, 0);
        EXPECT_EQ(client.closed, 1);
        EXPECT_TRUE(peer.upgraded());
        EXPECT_EQ(client.channel->failure, Failure::Other);
    }
}

// What keeps a connection from being made, told apart: the certificate is
// checked against the authority given and no other, and against the host
// the address names; a peer that does not speak TLS, an address where
// nothing listens and a name that does not exist each say so. The peer
// never sees an upgrade request from a client that did not trust it.
TEST(RemoteChannel, AConnectionThatCannotBeMadeSaysWhy)
{
    QTemporaryDir folder;
    const testsupport::ServerCredentials theirs =
        testsupport::makeServerCredentials(folder.filePath(QStringLiteral("theirs")));
    QDir(folder.path()).mkpath(QStringLiteral("misnamed"));
    QDir(folder.path()).mkpath(QStringLiteral("theirs-misnamed"));
    const testsupport::ServerCredentials misnamed = forAnotherHost(ours(), folder.filePath(QStringLiteral("misnamed")));
    const testsupport::ServerCredentials theirsMisnamed =
        forAnotherHost(theirs, folder.filePath(QStringLiteral("theirs-misnamed")));

    enum class Peer { Tls, PlainAnswer, ClosesAtOnce, Nothing };
    const struct Case {
        const char* name;
        Peer peer;
        const testsupport::ServerCredentials* serverTls;
        QByteArray trusted;
        const char* host;
        Failure failure;
    } cases[] = {
        {"trusted", Peer::Tls, &ours(), ours().caPem, "127.0.0.1", Failure::Other},
        {"another authority", Peer::Tls, &theirs, ours().caPem, "127.0.0.1", Failure::UntrustedCertificate},
        {"no authority at all", Peer::Tls, &ours(), "not a certificate", "127.0.0.1", Failure::UntrustedCertificate},
        {"another host, by address", Peer::Tls, &misnamed, ours().caPem, "127.0.0.1",
         Failure::CertificateForAnotherHost},
        {"another host, by name", Peer::Tls, &misnamed, ours().caPem, "localhost", Failure::CertificateForAnotherHost},
        {"another host and another authority", Peer::Tls, &theirsMisnamed, ours().caPem, "127.0.0.1",
         Failure::CertificateForAnotherHost},
        {"a plain-text answer", Peer::PlainAnswer, nullptr, ours().caPem, "127.0.0.1", Failure::NotTls},
        {"closed at once", Peer::ClosesAtOnce, nullptr, ours().caPem, "127.0.0.1", Failure::NotTls},
        {"nothing listens", Peer::Nothing, nullptr, ours().caPem, "127.0.0.1", Failure::Refused},
        {"no such host", Peer::Nothing, nullptr, ours().caPem, "kalvento-no-such-host.invalid", Failure::HostNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HandPeer> tlsPeer;
        QTcpServer plain;
        quint16 port = 0;
        switch (c.peer) {
        case Peer::Tls:
            tlsPeer = std::make_unique<HandPeer>(*c.serverTls);
            port = tlsPeer->port();
            break;
        case Peer::PlainAnswer:
        case Peer::ClosesAtOnce:
            ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
            port = plain.serverPort();
            QObject::connect(&plain, &QTcpServer::pendingConnectionAvailable, &plain, [&plain, &c] {
                QTcpSocket* s = plain.nextPendingConnection();
                if (c.peer == Peer::PlainAnswer) {
                    s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    s->flush();
                }
                s->disconnectFromHost();
            });
            break;
        case Peer::Nothing: {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
            break;
        }
        }
        Observed client;
        client.open(QStringLiteral("wss://%1:%2").arg(QLatin1String(c.host)).arg(port), c.trusted);
        ASSERT_TRUE(client.settled());
        if (c.failure == Failure::Other) {
            EXPECT_EQ(client.connected, 1) << client.why.toStdString();
            continue;
        }
        EXPECT_EQ(client.connected, 0);
        EXPECT_EQ(client.closed, 1);
        EXPECT_EQ(client.channel->failure, c.failure) << client.why.toStdString();
        if (tlsPeer) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(tlsPeer->upgraded());
        }
    }
}

// A handler may drop the channel from inside a report: nothing more is
// reported, and the rest of what was read is not touched.
TEST(RemoteChannel, AHandlerMayDropTheChannelFromInsideAReport)
{
    for (const bool onClose : {false, true}) {
        SCOPED_TRACE(onClose ? "dropped when told of the end" : "dropped on the first message");
        HandPeer peer(ours());
        Observed client;
        client.open(QStringLiteral("wss://127.0.0.1:%1").arg(peer.port()), ours().caPem);
        ASSERT_TRUE(client.settled());
        ASSERT_EQ(client.connected, 1) << client.why.toStdString();
        int reports = 0;
        if (onClose) {
            client.channel->onClosed = [&](const QString&) {
                ++reports;
                client.channel.reset();
            };
            // Two whole messages, then a close, in one record.
            peer.send(frame(2, "one") + frame(2, "two") + frame(8, closePayload(1000)));
        } else {
            client.channel->onMessage = [&](const QByteArray&) {
                ++reports;
                client.channel.reset();
            };
            peer.send(frame(2, "one") + frame(2, "two") + frame(2, "three"));
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !client.channel && peer.clientGone(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 1);
    }
}
