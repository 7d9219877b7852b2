// One-time codes of local accounts, mailed by the server: the check of an
// address and the reset of a forgotten password.
#include "auth_work.h"
#include "server_auth.h"

#include "pg_document_engine.h"

#include "platform/accounts/password_credentials.h"
#include "platform/async/report_failures.h"
#include "platform/clock/clock.h"
#include "platform/mail/smtp_client.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"
#include "services/onboarding/code_mail_message.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAccountCodes, "kalvento.server.codes")

namespace kvserver {

using cloud::StoreError;
namespace errc = cloud::errc;
namespace remote = cloud::remote;
namespace pwc = platform::password_credentials;

namespace {

constexpr QLatin1StringView kVerifyPurpose("verify");
constexpr QLatin1StringView kResetPurpose("reset");

// Codes mailed within one window: a few for one account (a person asks
// again when a mail is slow), more for one peer (a shared office address);
// past that the mail server would be ours to flood.
constexpr qint64 kCodeWindowMs = 15 * 60 * 1000;
constexpr int kCodesPerAccount = 5;
constexpr int kCodesPerPeer = 20;

[[noreturn]] void refuseCode(const char* storeCode, const char* accountCode)
{
    throw StoreError(QString::fromLatin1(storeCode), QString::fromLatin1(accountCode));
}

qint64 codeNowMs()
{
    return platform::Clock::current().nowMicros() / 1000;
}

QString freshCode()
{
    return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0'));
}

// Bound to the account and the purpose: a verification code never resets
// a password.
QByteArray codeHash(const QString& uid, const QString& purpose, const QString& code)
{
    return QCryptographicHash::hash((uid + QLatin1Char(':') + purpose + QLatin1Char(':') + code).toUtf8(),
                                    QCryptographicHash::Sha256)
        .toHex();
}

bool sameCodeHash(const QByteArray& a, const QByteArray& b)
{
    return !a.isEmpty() && a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// A language code as the catalogue names them; anything else: its default.
QString languageOf(const QCborMap& request)
{
    const QString code = request.value(QLatin1StringView("language")).toString();
    if (code.size() > 8)
        return {};
    for (QChar c : code)
        if (!(c.isLetter() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return {};
    return code;
}

bool codePlausibleAddress(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1
           && !email.contains(QLatin1Char(' ')) && !email.contains(QLatin1Char('\n')) && email.size() <= 254;
}

}  // namespace

bool ServerAuth::mailConfigured() const
{
    return settings_.mail.isComplete();
}

QCoro::Task<> ServerAuth::mailCode(QString email, QString code, QString language, bool reset)
{
    const platform::SmtpSettings mail = settings_.mail;
    const int minutes = int(settings_.codeLifetime.count() / 60);
    const platform::MailMessage message =
        code_mail::message(mail.senderAddress(), email, code, language, minutes,
                           reset ? code_mail::Purpose::passwordReset : code_mail::Purpose::verification);
    std::function<bool()> sending = [mail, message] {
        try {
            platform::SmtpClient::send(mail, message);
            return true;
        } catch (const platform::MailError& e) {
            // The mail layer's text names no credential.
            qCWarning(lcAccountCodes) << "one-time code not sent:" << e.what();
            return false;
        }
    };
    const bool sent = co_await offThread(sending);
    if (!sent)
        refuseCode(errc::Unavailable, "code-not-sent");
}

QCoro::Task<> ServerAuth::keepCode(QString uid, QString purpose, QByteArray hash)
{
    QList<PgStatement> keep;
    keep.append(PgStatement{"INSERT INTO kv_account_codes (uid, purpose, code_hash, expires_ms, attempts)"
                            " VALUES ($1, $2, $3, $4, 0) ON CONFLICT (uid, purpose) DO UPDATE"
                            " SET code_hash = EXCLUDED.code_hash, expires_ms = EXCLUDED.expires_ms, attempts = 0",
                            {PgParam::text(uid), PgParam::text(purpose), PgParam::utf8(hash),
                             PgParam::integer(codeNowMs() + qint64(settings_.codeLifetime.count()) * 1000)}});
    co_await engine_.execute(std::move(keep));
}

QCoro::Task<> ServerAuth::countCodeSend(QString account, QString peer)
{
    const qint64 now = codeNowMs();
    const struct {
        QString key;
        int limit;
    } counters[] = {{QStringLiteral("code:account:") + account, kCodesPerAccount},
                    {QStringLiteral("code:peer:") + peer, kCodesPerPeer}};
    // One statement per counter, so sends at once on many connections or
    // server processes all count; a window that ran out starts again.
    QList<PgStatement> count;
    for (const auto& c : counters)
        count.append(PgStatement{"INSERT INTO kv_auth_throttles (key, failures, locked_until_ms) VALUES ($1, 1, $3)"
                                 " ON CONFLICT (key) DO UPDATE SET"
                                 " failures = CASE WHEN kv_auth_throttles.locked_until_ms <= $2 THEN 1"
                                 " ELSE kv_auth_throttles.failures + 1 END,"
                                 " locked_until_ms = CASE WHEN kv_auth_throttles.locked_until_ms <= $2 THEN $3"
                                 " ELSE kv_auth_throttles.locked_until_ms END"
                                 " RETURNING failures, locked_until_ms",
                                 {PgParam::text(c.key), PgParam::integer(now), PgParam::integer(now + kCodeWindowMs)}});
    const QList<PgResult> counted = co_await engine_.execute(std::move(count));
    for (qsizetype i = 0; i < counted.size(); ++i) {
        if (counted[i].rows() == 1 && counted[i].integer(0, 0) > counters[i].limit) {
            const qint64 seconds = std::max<qint64>(1, (counted[i].integer(0, 1) - now + 999) / 1000);
            throw StoreError(QStringLiteral("resource-exhausted"),
                             QStringLiteral("too-many-requests: %1").arg(seconds));
        }
    }
}

QCoro::Task<bool> ServerAuth::useCode(QString uid, QString purpose, QString code)
{
    // The try is counted before the comparison, in one statement, so tries
    // sent at once on many connections cannot pass the limit.
    QList<PgStatement> count;
    count.append(PgStatement{"UPDATE kv_account_codes SET attempts = attempts + 1"
                             " WHERE uid = $1 AND purpose = $2 AND expires_ms > $3 AND attempts < $4"
                             " RETURNING code_hash, attempts",
                             {PgParam::text(uid), PgParam::text(purpose), PgParam::integer(codeNowMs()),
                              PgParam::integer(platform::AttemptThrottle::kFreeAttempts)}});
    const QList<PgResult> counted = co_await engine_.execute(std::move(count));
    if (counted.constFirst().rows() != 1)
        co_return false;
    const QByteArray stored = counted.constFirst().text(0, 0).toLatin1();
    const bool match = sameCodeHash(codeHash(uid, purpose, code), stored);
    const bool spent = counted.constFirst().integer(0, 1) >= platform::AttemptThrottle::kFreeAttempts;
    if (!match && !spent)
        co_return false;
    // A right code is used once; a code out of tries is gone.
    QList<PgStatement> drop;
    drop.append(PgStatement{"DELETE FROM kv_account_codes WHERE uid = $1 AND purpose = $2 AND code_hash = $3"
                            " RETURNING 1",
                            {PgParam::text(uid), PgParam::text(purpose), PgParam::utf8(stored)}});
    const QList<PgResult> dropped = co_await engine_.execute(std::move(drop));
    co_return match&& dropped.constFirst().rows() == 1;
}

QCoro::Task<AuthAnswer> ServerAuth::sendVerificationCode(QCborMap request, ConnectionAuth current)
{
    if (current.identity.uid.isEmpty())
        refuseCode("unauthenticated", "no-current-user");
    if (!mailConfigured())
        refuseCode(errc::FailedPrecondition, "mail-not-configured");
    const QString uid = current.identity.uid;
    co_await countCodeSend(uid, current.peer);
    const QString code = freshCode();
    // Sent first and kept only once sent: a send that fails leaves no code
    // waiting that nobody received.
    co_await mailCode(current.identity.email, code, languageOf(request), false);
    co_await keepCode(uid, QString(kVerifyPurpose), codeHash(uid, QString(kVerifyPurpose), code));
    co_return AuthAnswer{};
}

QCoro::Task<AuthAnswer> ServerAuth::confirmVerificationCode(QCborMap request, ConnectionAuth current)
{
    if (current.identity.uid.isEmpty())
        refuseCode("unauthenticated", "no-current-user");
    const QString code = remote::requireText(request, QLatin1StringView("code")).trimmed();
    const QString uid = current.identity.uid;
    const bool used = co_await useCode(uid, QString(kVerifyPurpose), code);
    if (!used)
        refuseCode(errc::InvalidArgument, "invalid-verification-code");
    QList<PgStatement> verify;
    verify.append(PgStatement{"UPDATE kv_accounts SET email_verified = true WHERE uid = $1", {PgParam::text(uid)}});
    co_await engine_.execute(std::move(verify));
    AuthAnswer answer;
    ConnectionAuth verified = current;
    verified.identity.emailVerified = true;
    answer.auth = verified;
    co_return answer;
}

QCoro::Task<AuthAnswer> ServerAuth::sendResetCode(QCborMap request, ConnectionAuth current)
{
    const QString email = remote::requireText(request, QLatin1StringView("email")).trimmed();
    if (!codePlausibleAddress(email))
        refuseCode(errc::InvalidArgument, "invalid-email");
    // Asked before the address is looked up, so the answer says nothing of
    // which addresses have accounts.
    if (!mailConfigured())
        refuseCode(errc::FailedPrecondition, "mail-not-configured");
    // Counted by the address asked for, whether it has an account or not.
    co_await countCodeSend(email.toLower(), current.peer);
    QList<PgStatement> find;
    find.append(PgStatement{"SELECT uid, email, password_hash FROM kv_accounts WHERE email = $1",
                            {PgParam::text(email.toLower())}});
    const QList<PgResult> found = co_await engine_.execute(std::move(find));
    // Every address gets the same answer after the same work; the code of
    // a password account is kept and mailed afterwards, and a mail that
    // fails is logged, not told, since telling would say the account exists.
    if (found.constFirst().rows() == 1 && !found.constFirst().text(0, 2).isEmpty())
        async::reportingFailures(
            mailResetCode(found.constFirst().text(0, 0), found.constFirst().text(0, 1), languageOf(request)));
    co_return AuthAnswer{};
}

QCoro::Task<> ServerAuth::mailResetCode(QString uid, QString email, QString language)
{
    const QString code = freshCode();
    const QByteArray hash = codeHash(uid, QString(kResetPurpose), code);
    // Kept before it is sent, so the person who reads the mail finds it
    // waiting; taken back when the mail does not go.
    co_await keepCode(uid, QString(kResetPurpose), hash);
    bool sent = true;
    try {
        co_await mailCode(email, code, language, true);
    } catch (const StoreError&) {
        sent = false;
    }
    if (sent)
        co_return;
    QList<PgStatement> drop;
    drop.append(PgStatement{"DELETE FROM kv_account_codes WHERE uid = $1 AND purpose = $2 AND code_hash = $3",
                            {PgParam::text(uid), PgParam::text(QString(kResetPurpose)), PgParam::utf8(hash)}});
    co_await engine_.execute(std::move(drop));
}

QCoro::Task<AuthAnswer> ServerAuth::resetPassword(QCborMap request)
{
    const QString email = remote::requireText(request, QLatin1StringView("email")).trimmed();
    const QString code = remote::requireText(request, QLatin1StringView("code")).trimmed();
    const QString newPassword = remote::requireText(request, QLatin1StringView("newPassword"));
    if (newPassword.size() < pwc::kMinLength || newPassword.size() > pwc::kMaxLength)
        refuseCode(errc::InvalidArgument, "weak-password");
    QList<PgStatement> find;
    find.append(
        PgStatement{"SELECT uid, password_hash FROM kv_accounts WHERE email = $1", {PgParam::text(email.toLower())}});
    const QList<PgResult> found = co_await engine_.execute(std::move(find));
    const bool known = found.constFirst().rows() == 1 && !found.constFirst().text(0, 1).isEmpty();
    const QString uid = known ? found.constFirst().text(0, 0) : QString();
    // An unknown address tries the same code statement (matching nothing),
    // so the answer's time does not tell which addresses have accounts.
    const bool used = co_await useCode(uid, QString(kResetPurpose), code);
    if (!known || !used)
        refuseCode(errc::InvalidArgument, "invalid-verification-code");
    std::function<QString()> hashing = [newPassword] { return pwc::hash(newPassword); };
    const QString hash = co_await offThread(hashing);
    // The code came back, so the address is the person's; whoever knew the
    // old password no longer holds a way in, and the lock-out of the old
    // guesses ends.
    QList<PgStatement> change;
    change.append(PgStatement{"UPDATE kv_accounts SET password_hash = $2, email_verified = true WHERE uid = $1",
                              {PgParam::text(uid), PgParam::text(hash)}});
    change.append(PgStatement{"UPDATE kv_sessions SET revoked = true WHERE uid = $1", {PgParam::text(uid)}});
    change.append(PgStatement{"DELETE FROM kv_auth_throttles WHERE key = $1",
                              {PgParam::text(QStringLiteral("signin:") + email.toLower())}});
    co_await engine_.execute(std::move(change));
    ++revocations_;
    co_return AuthAnswer{};
}

}  // namespace kvserver
