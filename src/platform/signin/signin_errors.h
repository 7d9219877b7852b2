#pragma once

#include <QString>
#include <QVariant>

#include <stdexcept>

namespace platform {

// A failure of a platform layer itself (not configured, no network, no
// browser), with a code, a message and optional details.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message, QVariant details = {})
        : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString()),
          code_(std::move(code)),
          message_(std::move(message)),
          details_(std::move(details))
    {
    }
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const QVariant& details() const { return details_; }

private:
    QString code_;
    QString message_;
    QVariant details_;
};

// How an interactive sign-in ended when it gave no account: "canceled",
// "state-mismatch", "authorization-failed", "token-request-failed",
// "invalid-id-token" (reason() says which check failed).
class SignInException : public std::runtime_error {
public:
    SignInException(QString code, QString reason)
        : std::runtime_error(QStringLiteral("SignInException(%1: %2)").arg(code, reason).toStdString()),
          code_(std::move(code)),
          reason_(std::move(reason))
    {
    }
    const QString& code() const { return code_; }
    const QString& reason() const { return reason_; }

private:
    QString code_;
    QString reason_;
};

}  // namespace platform
