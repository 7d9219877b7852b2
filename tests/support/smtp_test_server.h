#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A local SMTP server (Debian's aiosmtpd under /usr/bin/python3) over TLS
// with login, with a fresh self-signed certificate for 127.0.0.1. Messages
// it accepts are read back as JSON (envelope, decoded headers, HTML body,
// attachment list; each part whole in the file named by its "path").
class SmtpTestServer {
public:
    enum class Mode { ImplicitTls, StartTls };

    explicit SmtpTestServer(Mode mode = Mode::ImplicitTls, QString user = QStringLiteral("mailer@kalvento.test"),
                            QString password = QStringLiteral("s3cret-pw"));
    ~SmtpTestServer();

    bool started() const
    {
        return port_ > 0;
    }
    int port() const
    {
        return port_;
    }
    QString caFile() const;  // the certificate to trust
    QString otherCaFile();  // a certificate the server does not use
    const QString& user() const
    {
        return user_;
    }
    const QString& password() const
    {
        return password_;
    }

    // Messages received so far, oldest first; waits up to timeoutMs for at
    // least `atLeast` of them.
    QList<QJsonObject> messages(int atLeast = 0, int timeoutMs = 30000) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString user_;
    QString password_;
    int port_ = 0;
};

}  // namespace testsupport
