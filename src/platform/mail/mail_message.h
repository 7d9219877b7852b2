#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace platform {

struct MailAddress {
    QString address;
    QString displayName;
};

// One file of a message. The bytes are read from filePath when the message
// is built; fileName is only what the recipient sees.
struct MailAttachment {
    QString filePath;
    QString fileName;
    QString contentType = QStringLiteral("application/octet-stream");
    bool isInline = false;
    QString contentId;                          // without angle brackets
    QList<QPair<QString, QString>> extraHeaders; // e.g. X-Attachment-Id
};

// One HTML message to one recipient.
struct MailMessage {
    MailAddress from;
    MailAddress to;
    QString subject;
    QString html;
    QList<MailAttachment> attachments;
};

// A send that failed: connection, TLS, login, refusal, or a message that
// could not be built. The text names no credential.
class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

namespace mime {

// True for exactly one plain address (local@domain), nothing else on the line.
bool isValidAddress(const QString& address);
// Control characters (line breaks included) removed, blanks collapsed.
QString cleanHeaderText(const QString& text);
// An RFC 2047 encoded-word form of a header text when it is not plain ASCII.
QByteArray encodeHeaderText(const QString& text);
// The whole RFC 5322 message: headers, HTML body, inline parts, attachments.
// Raises MailError for a bad address or an unreadable attachment.
QByteArray buildMessage(const MailMessage& message, const QString& messageIdDomain = QStringLiteral("kalvento.local"));

}  // namespace mime

}  // namespace platform
