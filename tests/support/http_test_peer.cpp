/*
 * Plays scripted HTTP or HTTPS answers on the loopback address to code that downloads. Both ways
 * of starting open a listener whose connections go to accept, which gathers the request head,
 * records it and passes the path to answer, which picks a route and writes the reply. It all runs
 * from Qt signals and timers, so nothing is served until the event loop turns. Routes, hits and
 * arrivals outlive a stop; the listener and its sockets do not.
 */
#include "http_test_peer.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace testsupport {

QByteArray pngBytes(const QColor& color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

HttpTestPeer::Route HttpTestPeer::Route::png(const QColor& color, QSize size)
{
    Route r;
    r.body = pngBytes(color, size);
    r.contentType = "image/png";
    return r;
}

HttpTestPeer::HttpTestPeer() = default;

HttpTestPeer::~HttpTestPeer()
{
    stop();
}

bool HttpTestPeer::start(quint16 port)
{
    stop();
    server_ = new QTcpServer;
    if (!server_->listen(QHostAddress::LocalHost, port))
        return false;
    // Port 0 lets the system choose a free port, so the number is known only once listening has
    // succeeded.
    port_ = server_->serverPort();
    QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, server_, [this] {
        while (QTcpSocket* s = server_->nextPendingConnection())
            accept(s);
    });
    return true;
}

bool HttpTestPeer::startTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port)
{
    stop();
    auto* server = new QSslServer;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    server_ = server;
    tls_ = true;
    if (!server_->listen(QHostAddress::LocalHost, port))
        return false;
    port_ = server_->serverPort();
    // QSslServer queues a connection only after its TLS handshake, so a client that refuses the
    // certificate never reaches accept.
    QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, server_, [this] {
        while (QTcpSocket* s = server_->nextPendingConnection())
            accept(s);
    });
    return true;
}

void HttpTestPeer::stop()
{
    // Sockets go before the listener that is their parent; one that already deleted itself is a
    // null QPointer here.
    for (const QPointer<QTcpSocket>& s : sockets_)
        if (s) {
            s->abort();
            s->deleteLater();
        }
    sockets_.clear();
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

QString HttpTestPeer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port_).arg(path);
}

int HttpTestPeer::openConnections() const
{
    int n = 0;
    for (const QPointer<QTcpSocket>& s : sockets_)
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void HttpTestPeer::accept(QTcpSocket* socket)
{
    sockets_.append(socket);
    auto* request = new QByteArray;
    // The buffer has no parent, so it is freed with its socket and lasts through every readyRead
    // of that connection.
    QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        // One request per connection: once the blank line has come, later bytes are left unread
        // and cannot trigger a second answer.
        if (request->contains("\r\n\r\n"))
            return;
        request->append(socket->readAll());
        const qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        lastHead_ = request->left(end);
        // "GET /a.png?v=1 HTTP/1.1" gives "/a.png?v=1": the query stays in the path, so a route
        // matches only when set with it.
        const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
        const QString path = first.size() >= 2 ? QString::fromLatin1(first[1]) : QString();
        arrivals_.append({QDeadlineTimer::current().deadline(), path});
        answer(socket, path);
    });
}

void HttpTestPeer::answer(QTcpSocket* socket, const QString& path)
{
    ++hits_[path];
    // A copy, so a delayed answer keeps the route as it was when the request came, even if
    // setRoute replaces it meanwhile.
    const Route route = routes_.value(path, Route::status404());
    auto send = [socket, route] {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        if (route.sendLength && !route.endless)
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (!route.endless) {
            socket->write(route.body);
            socket->disconnectFromHost();
            return;
        }
        auto* pump = new QTimer(socket);
        QObject::connect(pump, &QTimer::timeout, socket, [socket] {
            // Adds 64 KiB only while less than 256 KiB is unsent, so a slow client leaves under
            // 320 KiB waiting. The timer is the socket's child and ends with it.
            if (socket->bytesToWrite() < 256 * 1024)
                socket->write(QByteArray(64 * 1024, 'x'));
        });
        pump->start(2);
    };
    if (route.delayMs < 0)
        return;
    // With the socket as context, a delayed answer is dropped if the client leaves and the socket
    // is deleted first.
    if (route.delayMs == 0)
        send();
    else
        QTimer::singleShot(route.delayMs, socket, send);
}

bool makeTestCertificate(QSslCertificate* certificate, QSslKey* key)
{
    QTemporaryDir dir;
    QProcess openssl;
    // The address is also given as an IP subjectAltName, because clients check a numeric host
    // against that entry. The key is left unencrypted so that QSslKey can read it without a
    // passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = certs.first();
    *key = QSslKey(keyFile.readAll(), QSsl::Ec);
    return !key->isNull();
}

}  // namespace testsupport
