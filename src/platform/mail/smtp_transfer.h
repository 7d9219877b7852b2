#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// One message ready for the wire, as the SMTP module receives it: checked
// addresses, the built message and the limits. Plain data, so the module
// needs nothing of ours but this header.
struct SmtpTransfer {
    QByteArray url;       // smtps://host:port or smtp://host:port
    bool implicitTls = true;
    QByteArray user;
    QByteArray password;
    QByteArray caFile;    // empty: the system's trusted certificates
    QByteArray from;      // <address>
    QByteArray to;        // <address>
    QByteArray message;   // the whole MIME message
    long connectTimeoutSeconds = 20;
    long timeoutSeconds = 60;
};

// The SMTP module's one entry point (module kalvento_mail, symbol
// "kalvento_mail_send"): sends the transfer, blocking the calling thread.
// True with the server's final status in `status`; false with the reason in
// `error` (the client's error code and text).
extern "C" {
using SmtpSendEntry = bool (*)(const SmtpTransfer& transfer, long* status, QString* error);
}

}  // namespace platform
