#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

class QSslServer;
class QTcpServer;
class QTcpSocket;
class QSslCertificate;
class QSslKey;

namespace testsupport {

// A PNG file of one colour, as a download would bring it.
QByteArray pngBytes(const QColor& color, QSize size = {64, 48});

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that downloads:
// each path answers as its route says (status, body, a delay, a body that
// never ends), and the peer counts requests and open connections. With a
// certificate and key it speaks HTTPS instead.
class HttpTestPeer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int delayMs = 0;             // before the answer; -1 never answers
        bool endless = false;        // sends data until the client leaves
        bool sendLength = true;      // Content-Length header
        QByteArray location;         // for redirects

        // A PNG image of one colour.
        static Route png(const QColor& color, QSize size = {64, 48});

        static Route status404()
        {
            Route r;
            r.status = 404;
            r.body = "not found";
            r.contentType = "text/plain";
            return r;
        }
    };

    HttpTestPeer();
    ~HttpTestPeer();
    HttpTestPeer(const HttpTestPeer&) = delete;
    HttpTestPeer& operator=(const HttpTestPeer&) = delete;

    bool start(quint16 port = 0);
    bool startTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port = 0);
    void stop();

    quint16 port() const { return port_; }
    QString url(const QString& path) const;  // "http://127.0.0.1:port/path"

    void setRoute(const QString& path, Route route) { routes_[path] = std::move(route); }
    int hits(const QString& path) const { return hits_.value(path); }
    // Requests whose path (with its query) starts with the prefix.
    int hitsUnder(const QString& prefix) const
    {
        int n = 0;
        for (auto it = hits_.cbegin(); it != hits_.cend(); ++it)
            n += it.key().startsWith(prefix) ? it.value() : 0;
        return n;
    }
    // When a request was read whole, in milliseconds of the monotonic clock
    // that QDeadlineTimer::current() reads, and the path it asked for.
    struct Arrival {
        qint64 atMs = 0;
        QString path;
    };
    // The request line and headers of the last request, and every request
    // in the order they arrived.
    QByteArray lastRequestHead() const { return lastHead_; }
    const QList<Arrival>& arrivals() const { return arrivals_; }
    int openConnections() const;

private:
    void accept(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer* server_ = nullptr;
    bool tls_ = false;
    quint16 port_ = 0;
    QHash<QString, Route> routes_;
    QHash<QString, int> hits_;
    QByteArray lastHead_;
    QList<Arrival> arrivals_;
    QList<QPointer<QTcpSocket>> sockets_;
};

// A self-signed certificate for 127.0.0.1 made with the openssl tool, and its
// key; false when the tool is missing.
bool makeTestCertificate(QSslCertificate* certificate, QSslKey* key);

}  // namespace testsupport
