#pragma once

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace platform {

// Sends a one-time code to an e-mail address; the mail layer provides one.
// Without a sender a local account's e-mail simply stays unverified.
class EmailCodeSender {
public:
    virtual ~EmailCodeSender() = default;
    virtual QCoro::Task<> sendVerificationCode(QString email, QString code) = 0;
    // The code that lets the owner of the address choose a new password; a
    // sender that cannot send it refuses with "mail-not-configured".
    virtual QCoro::Task<> sendPasswordResetCode(QString email, QString code);
    // Whether mail is set up at all, asked before anything is looked up so
    // the answer says nothing of which addresses have accounts.
    virtual QCoro::Task<bool> mailConfigured()
    {
        co_return true;
    }
    // The language the person reads, for a server that writes the mail
    // itself ("": its default).
    virtual QString languageCode() const
    {
        return {};
    }
};

// Passwords of local accounts: Argon2id in libsodium's encoded form, with the
// same cost settings as worker PINs. A password or hash is never logged.
namespace password_credentials {
constexpr int kMinLength = 8;
constexpr int kMaxLength = 128;
// A fresh salt every time.
QString hash(const QString& password);
// Refuses hashes whose cost settings are absurd, so a crafted file cannot
// make a sign-in allocate gigabytes.
bool verify(const QString& password, const QString& encoded);
// Spends the same effort as verify() against nothing, so an unknown address
// answers as slowly as a wrong password.
void verifyNothing(const QString& password);
}  // namespace password_credentials

// Failed attempts of one address and the lock-out they earn: the first
// kFreeAttempts failures cost nothing, each further one locks the address for
// twice as long as the last, from 30 s up to 15 minutes. A success clears it.
struct AttemptThrottle {
    static constexpr int kFreeAttempts = 5;
    int failures = 0;
    QDateTime lockedUntil;

    bool locked(const QDateTime& now) const
    {
        return lockedUntil.isValid() && now < lockedUntil;
    }
    qint64 secondsLeft(const QDateTime& now) const
    {
        return locked(now) ? now.secsTo(lockedUntil) + 1 : 0;
    }
    void fail(const QDateTime& now);
};

}  // namespace platform
