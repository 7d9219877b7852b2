/*
 * Runs a Python SMTP server as a child process and reads the mail it accepted from numbered JSON
 * files. The constructor makes the certificate, starts the script and waits for the port on its
 * first output line; if a step fails, the port stays 0 and started() is false. messages() then
 * polls the output folder, which lives as long as the object.
 */
#include "support/smtp_test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace testsupport {

namespace {

bool makeCertificate(const QString& cert, const QString& key)
{
    QProcess openssl;
    // The key has no passphrase, so the server can load it unattended. The address is in
    // subjectAltName because clients check an IP address there.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

}  // namespace

SmtpTestServer::SmtpTestServer(Mode mode, QString user, QString password)
    : user_(std::move(user)), password_(std::move(password))
{
    const QString cert = dir_.filePath("cert.pem"), key = dir_.filePath("key.pem");
    if (!makeCertificate(cert, key))
        return;
    QDir(dir_.path()).mkpath("out");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(KV_TEST_DATA_DIR "/smtp_server.py"), cert, key,
                    mode == Mode::ImplicitTls ? "implicit" : "starttls", dir_.filePath("out"), user_, password_});
    if (!process_.waitForStarted(10000))
        return;
    QElapsedTimer t;
    t.start();
    while (!process_.canReadLine() && t.elapsed() < 15000)
        process_.waitForReadyRead(200);
    port_ = process_.readLine().trimmed().toInt();
}

SmtpTestServer::~SmtpTestServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString SmtpTestServer::caFile() const
{
    return dir_.filePath("cert.pem");
}

QString SmtpTestServer::otherCaFile()
{
    const QString cert = dir_.filePath("other.pem");
    if (!QFile::exists(cert))
        makeCertificate(cert, dir_.filePath("other-key.pem"));
    return cert;
}

QList<QJsonObject> SmtpTestServer::messages(int atLeast, int timeoutMs) const
{
    QList<QJsonObject> out;
    QElapsedTimer t;
    t.start();
    // Every round reads all files again from 1.json up to the first gap, hence the clear(). One
    // round runs even with a timeout of 0. On timeout fewer than `atLeast` may come back, so
    // callers check the size. qWait keeps the event loop going for a client in this process.
    do {
        out.clear();
        for (int i = 1;; ++i) {
            QFile f(dir_.filePath(QStringLiteral("out/%1.json").arg(i)));
            if (!f.open(QIODevice::ReadOnly))
                break;
            out.append(QJsonDocument::fromJson(f.readAll()).object());
        }
        if (out.size() >= atLeast)
            break;
        QTest::qWait(50);
    } while (t.elapsed() < timeoutMs);
    return out;
}

}  // namespace testsupport
