// Local e-mail and password accounts, kept by the server.
#include "auth_work.h"
#include "server_auth.h"

#include "pg_document_engine.h"

#include "platform/accounts/password_credentials.h"
#include "platform/clock/clock.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

namespace kvserver {

using cloud::StoreError;
namespace errc = cloud::errc;
namespace remote = cloud::remote;
namespace pwc = platform::password_credentials;

namespace {

// The message of an account error is the account layer's own code, so the
// client raises the same error as with accounts kept on the device.
[[noreturn]] void refuse(const char* storeCode, const char* accountCode)
{
    throw StoreError(QString::fromLatin1(storeCode), QString::fromLatin1(accountCode));
}

// A shape check only, with nothing looked up: "a@b" passes, since its '@' is at 1 and the last
// index is 2. "a@" fails because 1 is not below 1, and a text without '@' fails because indexOf
// gives -1. The size counts UTF-16 units.
bool plausibleAddress(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1
           && !email.contains(QLatin1Char(' ')) && !email.contains(QLatin1Char('\n')) && email.size() <= 254;
}

QString freshUid()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    // The alphabet holds 26 + 26 + 10 = 62 characters and bounded(62) gives 0 to 61, so the
    // string's closing zero byte is never picked; a changed alphabet needs a changed bound. The
    // system generator makes the uid unpredictable, with about 166 bits over 28 characters.
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return uid;
}

QString throttleKey(const QString& email)
{
    // Lower-cased like the address in kv_accounts, so writing it in another case does not open a
    // second budget of guesses.
    return QStringLiteral("signin:") + email.toLower();
}

QCborMap accountResult(const QString& uid, const QString& email, bool verified, const QString& token, qint64 expiresMs)
{
    QCborMap out;
    out.insert(QLatin1StringView("uid"), uid);
    out.insert(QLatin1StringView("email"), email);
    out.insert(QLatin1StringView("emailVerified"), verified);
    out.insert(QLatin1StringView("token"), token);
    out.insert(QLatin1StringView("expires"), expiresMs);
    return out;
}

}  // namespace

// The request is taken by value because the coroutine suspends several times and a reference could
// outlive the caller's map. The account row is written before a token is issued, so no session is
// made for an address that turns out to be taken.
QCoro::Task<AuthAnswer> ServerAuth::signUp(QCborMap request)
{
    const QString email = remote::requireText(request, QLatin1StringView("email")).trimmed();
    const QString password = remote::requireText(request, QLatin1StringView("password"));
    if (!plausibleAddress(email))
        refuse(errc::InvalidArgument, "invalid-email");
    // Checked before the hashing, so a password of refused length costs no hash.
    if (password.size() < pwc::kMinLength || password.size() > pwc::kMaxLength)
        refuse(errc::InvalidArgument, "weak-password");
    std::function<QString()> hashing = [password] { return pwc::hash(password); };
    const QString hash = co_await offThread(hashing);
    const QString uid = freshUid();
    QList<PgStatement> insert;
    // The insert itself decides whether the address is free; a separate look beforehand would let
    // two sign-ups at once both find it free. On a conflict DO NOTHING makes RETURNING give no
    // row, which is read below as the address being in use.
    insert.append(PgStatement{"INSERT INTO kv_accounts (uid, email, password_hash, created_ms) VALUES ($1, $2, $3, $4)"
                              " ON CONFLICT (email) DO NOTHING RETURNING uid",
                              {PgParam::text(uid), PgParam::text(email.toLower()), PgParam::text(hash),
                               PgParam::integer(platform::Clock::current().nowMicros() / 1000)}});
    const QList<PgResult> inserted = co_await engine_.execute(std::move(insert));
    if (inserted.constFirst().rows() != 1)
        refuse(errc::AlreadyExists, "email-already-in-use");
    ServerIdentity identity;
    identity.uid = uid;
    identity.email = email.toLower();
    const Issued issued = co_await issueToken(identity, QString());
    AuthAnswer answer;
    answer.result = accountResult(uid, identity.email, false, issued.token, issued.expiresMs);
    ConnectionAuth auth;
    auth.identity = identity;
    // The connection keeps the token's digest, not the token; changePassword compares this digest
    // with token_hash to spare the session in use.
    auth.tokenHash = QCryptographicHash::hash(issued.token.toUtf8(), QCryptographicHash::Sha256);
    answer.auth = auth;
    co_return answer;
}

QCoro::Task<AuthAnswer> ServerAuth::signIn(QCborMap request, ConnectionAuth current)
{
    const QString email = remote::requireText(request, QLatin1StringView("email")).trimmed();
    const QString password = remote::requireText(request, QLatin1StringView("password"));
    // Raises on a locked key or a wrong password, so everything after this line runs for a proved
    // account only.
    const CheckedAccount account = co_await checkPassword(email, password, current.device);
    ServerIdentity identity;
    identity.uid = account.uid;
    identity.email = email.toLower();
    identity.emailVerified = account.verified;
    const Issued issued = co_await issueToken(identity, QString());
    AuthAnswer answer;
    answer.result = accountResult(account.uid, identity.email, account.verified, issued.token, issued.expiresMs);
    ConnectionAuth auth;
    auth.identity = identity;
    auth.tokenHash = QCryptographicHash::hash(issued.token.toUtf8(), QCryptographicHash::Sha256);
    answer.auth = auth;
    co_return answer;
}

QCoro::Task<AuthAnswer> ServerAuth::changePassword(QCborMap request, ConnectionAuth current)
{
    if (current.identity.uid.isEmpty())
        refuse("unauthenticated", "no-current-user");
    const QString password = remote::requireText(request, QLatin1StringView("currentPassword"));
    const QString newPassword = remote::requireText(request, QLatin1StringView("newPassword"));
    if (newPassword.size() < pwc::kMinLength || newPassword.size() > pwc::kMaxLength)
        refuse(errc::InvalidArgument, "weak-password");
    // The current password goes through the sign-in's own check and lock-out.
    const CheckedAccount account = co_await checkPassword(current.identity.email, password, current.device);
    // The check finds the account by address, while the connection is bound to a uid. Without this
    // comparison, the password of whichever account now has the address would be enough to go on.
    if (account.uid != current.identity.uid)
        refuse("unauthenticated", "wrong-password");
    std::function<QString()> hashing = [newPassword] { return pwc::hash(newPassword); };
    const QString hash = co_await offThread(hashing);
    // Every other session of the account ends with the old password; this
    // connection's goes on.
    QList<PgStatement> change;
    change.append(PgStatement{"UPDATE kv_accounts SET password_hash = $2 WHERE uid = $1",
                              {PgParam::text(account.uid), PgParam::text(hash)}});
    change.append(PgStatement{"UPDATE kv_sessions SET revoked = true WHERE uid = $1 AND token_hash <> $2",
                              {PgParam::text(account.uid), PgParam::bytea(current.tokenHash)}});
    co_await engine_.execute(std::move(change));
    // Moved only after the update has run: a connection that saw the new count earlier could ask
    // the database, find its session still unrevoked and go on trusting it.
    ++revocations_;
    // No connection state is returned, so this connection keeps its identity and token.
    co_return AuthAnswer{};
}

QCoro::Task<bool> ServerAuth::knownDevice(QString key)
{
    QList<PgStatement> read;
    read.append(PgStatement{"SELECT 1 FROM kv_known_devices WHERE key = $1", {PgParam::text(key)}});
    const QList<PgResult> found = co_await engine_.execute(std::move(read));
    co_return found.constFirst().rows() == 1;
}

QCoro::Task<> ServerAuth::rememberDevice(QString key)
{
    QList<PgStatement> write;
    // Two sign-ins from one new device may both get here; the second changes nothing and the first
    // since_ms stays.
    write.append(PgStatement{"INSERT INTO kv_known_devices (key, since_ms) VALUES ($1, $2) ON CONFLICT (key) DO NOTHING",
                             {PgParam::text(key), PgParam::integer(platform::Clock::current().nowMicros() / 1000)}});
    co_await engine_.execute(std::move(write));
}

QCoro::Task<ServerAuth::CheckedAccount> ServerAuth::checkPassword(QString email, QString password, QString device)
{
    // Guessing from anywhere spends the address's budget; a device the
    // owner signed in with before has one of its own, so that others'
    // guesses do not lock him out.
    const QString deviceKey = validDeviceToken(device)
                                  ? QStringLiteral("signin:%1:%2").arg(email.toLower(), deviceDigest(device))
                                  : QString();
    // Without a valid device token the key is empty and the database is not asked.
    const bool known = !deviceKey.isEmpty() && co_await knownDevice(deviceKey);
    // One key serves the whole check: the lock read, the failure counted and the count cleared. If
    // strangers lock "signin:{address}", a known device still reads "signin:{address}:{digest}"
    // and is held back only by its own failures.
    const QString key = known ? deviceKey : throttleKey(email);
    // Taken once, so the lock test and any new lock are measured from the same moment, however
    // long the hashing takes.
    const QDateTime now = platform::Clock::current().nowUtc();

    QList<PgStatement> read;
    read.append(
        PgStatement{"SELECT failures, locked_until_ms FROM kv_auth_throttles WHERE key = $1", {PgParam::text(key)}});
    read.append(PgStatement{"SELECT uid, password_hash, email_verified FROM kv_accounts WHERE email = $1",
                            {PgParam::text(email.toLower())}});
    const QList<PgResult> found = co_await engine_.execute(std::move(read));
    platform::AttemptThrottle throttle;
    // The results come in the order of the statements: the throttle first, then the account. No
    // throttle row means no failures counted, and the default throttle stands.
    if (found[0].rows() == 1) {
        throttle.failures = int(found[0].integer(0, 0));
        throttle.lockedUntil = QDateTime::fromMSecsSinceEpoch(found[0].integer(0, 1), Qt::UTC);
    }
    // Tested before the password is verified, so during a lock even the right password is refused
    // and no hash is computed.
    if (throttle.locked(now))
        throw StoreError(QStringLiteral("resource-exhausted"),
                         QStringLiteral("too-many-requests: %1").arg(throttle.secondsLeft(now)));
    const bool exists = found[1].rows() == 1;
    const QString uid = exists ? found[1].text(0, 0) : QString();
    const QString stored = exists ? found[1].text(0, 1) : QString();
    const bool verified = exists && found[1].text(0, 2) == QLatin1String("t");
    // An unknown address costs as much as a wrong password, so the time of
    // the answer does not tell which addresses have accounts.
    std::function<bool()> checking = [password, stored] {
        // Also taken when an account's stored hash is empty: such an account cannot be entered by
        // password, whatever is typed.
        if (stored.isEmpty()) {
            pwc::verifyNothing(password);
            return false;
        }
        return pwc::verify(password, stored);
    };
    const bool ok = co_await offThread(checking);
    if (!ok) {
        // Counted in the database, so every server process and every
        // concurrent try adds to the same count.
        QList<PgStatement> count;
        // The first failure inserts 1, the next makes it 2, and RETURNING gives the count with
        // this try included. A locked_until_ms of 0 reads back as 1970, which is long past.
        count.append(
            PgStatement{"INSERT INTO kv_auth_throttles (key, failures, locked_until_ms) VALUES ($1, 1, 0)"
                        " ON CONFLICT (key) DO UPDATE SET failures = kv_auth_throttles.failures + 1 RETURNING failures",
                        {PgParam::text(key)}});
        const QList<PgResult> counted = co_await engine_.execute(std::move(count));
        platform::AttemptThrottle next;
        // The returned count already includes this try, so one is taken off before fail()
        // registers it: a returned 5 starts from 4.
        next.failures = int(counted.constFirst().integer(0, 0)) - 1;
        next.fail(now);
        if (next.lockedUntil.isValid()) {
            QList<PgStatement> lock;
            // Concurrent failures may write their locks in any order; greatest() keeps a shorter
            // lock from replacing a longer one.
            lock.append(PgStatement{
                "UPDATE kv_auth_throttles SET locked_until_ms = greatest(locked_until_ms, $2) WHERE key = $1",
                {PgParam::text(key), PgParam::integer(next.lockedUntil.toMSecsSinceEpoch())}});
            co_await engine_.execute(std::move(lock));
        }
        // The same error for an unknown address and a wrong password, so the answer does not tell
        // them apart.
        refuse("unauthenticated", "wrong-password");
    }
    QList<PgStatement> clear;
    // Clears only the key this try was counted under. A known device's success leaves the
    // address's shared count as it is, so strangers guessing meanwhile get no fresh budget from
    // it.
    clear.append(PgStatement{"DELETE FROM kv_auth_throttles WHERE key = $1", {PgParam::text(key)}});
    co_await engine_.execute(std::move(clear));
    // Reached only after a right password, so guessing cannot earn a device a budget of its own.
    if (!deviceKey.isEmpty() && !known)
        co_await rememberDevice(deviceKey);
    co_return CheckedAccount{uid, verified};
}

}  // namespace kvserver
