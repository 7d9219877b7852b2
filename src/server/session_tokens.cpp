// Session tokens and the dispatch of the identity operations.
#include "server_auth.h"

#include "pg_document_engine.h"
#include "provider_keys.h"

#include "platform/clock/clock.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"

#include <sodium.h>

#include <QCryptographicHash>

namespace kvserver {

using cloud::StoreError;
namespace errc = cloud::errc;

namespace {

// Tokens carry a prefix so that one pasted in the wrong place is recognised,
// and 32 random bytes; only their SHA-256 is stored, so a copy of the
// database opens no session.
constexpr QLatin1StringView kTokenPrefix("kvs1.");
// Encoded as unpadded base64url, 32 bytes become 43 characters, so with the five of the prefix an
// issued token is 48 characters long.
constexpr int kTokenBytes = 32;
// The cap leaves ample room above an issued token's length and stops an oversized string before it
// is hashed or looked up.
constexpr qsizetype kMaxTokenChars = 200;
constexpr qsizetype kMinDeviceChars = 16;
constexpr qsizetype kMaxDeviceChars = 200;

// prepare() runs these in array order on each call, so a statement must be harmless when its
// object already exists and must stand after the table it refers to: the ALTER after kv_sessions,
// the unique index after kv_account_providers. A column added later needs its own ALTER, because
// CREATE TABLE IF NOT EXISTS leaves an existing table as it is.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS kv_accounts ("
    " uid text PRIMARY KEY,"
    " email text NOT NULL UNIQUE,"
    " password_hash text NOT NULL,"
    " email_verified boolean NOT NULL DEFAULT false,"
    " created_ms bigint NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kv_sessions ("
    " token_hash bytea PRIMARY KEY,"
    " uid text NOT NULL DEFAULT '',"
    " empresa_id text NOT NULL DEFAULT '',"
    " worker_id text NOT NULL DEFAULT '',"
    " device_hash text NOT NULL DEFAULT '',"
    " expires_ms bigint NOT NULL,"
    " revoked boolean NOT NULL DEFAULT false)",
    // When the session's sign-in was proved, for the operations that want a
    // recent one; sessions older than the column count as long ago.
    "ALTER TABLE kv_sessions ADD COLUMN IF NOT EXISTS signed_in_ms bigint NOT NULL DEFAULT 0",
    "CREATE TABLE IF NOT EXISTS kv_auth_throttles ("
    " key text PRIMARY KEY,"
    " failures integer NOT NULL,"
    " locked_until_ms bigint NOT NULL)",
    // Devices that proved a password or a PIN before, which keep budgets of
    // their own (ServerAuth::knownDevice).
    "CREATE TABLE IF NOT EXISTS kv_known_devices ("
    " key text PRIMARY KEY,"
    " since_ms bigint NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kv_device_workers ("
    " device_hash text NOT NULL,"
    " empresa_id text NOT NULL,"
    " worker_id text NOT NULL,"
    " PRIMARY KEY (device_hash, empresa_id, worker_id))",
    // One-time codes mailed to an account, by purpose: only their SHA-256.
    "CREATE TABLE IF NOT EXISTS kv_account_codes ("
    " uid text NOT NULL,"
    " purpose text NOT NULL,"
    " code_hash text NOT NULL,"
    " expires_ms bigint NOT NULL,"
    " attempts integer NOT NULL,"
    " PRIMARY KEY (uid, purpose))",
    // Which provider account opens which account.
    "CREATE TABLE IF NOT EXISTS kv_account_providers ("
    " provider_id text NOT NULL,"
    " subject text NOT NULL,"
    " uid text NOT NULL,"
    " PRIMARY KEY (provider_id, subject))",
    // An account has at most one provider account of each provider.
    "CREATE UNIQUE INDEX IF NOT EXISTS kv_account_providers_one_each ON kv_account_providers (uid, provider_id)",
};
// Server processes starting together make the tables one after the other.
constexpr long long kAuthSchemaLockKey = 0x4b5661757468LL;  // "KVauth"

// Gives the 32 raw digest bytes, as the bytea column token_hash holds them; deviceDigest gives hex
// text instead. Issuing and resuming must hash the same way or no stored row would match.
QByteArray tokenHash(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

// Compares without stopping at the first differing byte, so the time taken does not show how much
// matched. sodium_memcmp takes one length for both sides, hence the size check first.
bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    return sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// Session expiry and sign-in times are taken from the platform clock, so they follow it when it is
// replaced. The division drops the remainder: 1,999 microseconds give 1 ms.
qint64 nowMs()
{
    return platform::Clock::current().nowMicros() / 1000;
}

// Callers rely on this not returning: the lines after their checks read the row as if the check
// had passed.
[[noreturn]] void refuseToken()
{
    // One answer for every reason, so a probe learns nothing about a token.
    throw StoreError(QStringLiteral("unauthenticated"), QString::fromLatin1(cloud::remote::kSessionRefused));
}

}  // namespace

// providerKeys_ is built from the member settings_, and members are initialised in the order the
// class declares them, so settings_ has to be declared before it.
ServerAuth::ServerAuth(PgDocumentEngine& engine, AuthSettings settings)
    : engine_(engine), settings_(settings), providerKeys_(std::make_unique<ProviderKeys>(settings_.providers))
{
    // sodium_init returns 1 when the library was already initialised, which is fine; a negative
    // result alone means failure. It has to succeed before issueToken draws random bytes.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Defined here because deleting through the unique_ptr needs the complete ProviderKeys type, which
// provider_keys.h provides.
ServerAuth::~ServerAuth() = default;

// Builds the schema in one transaction, so a failure part way leaves none of it behind. It must
// finish before the other operations use these tables.
QCoro::Task<> ServerAuth::prepare()
{
    QList<PgStatement> statements;
    statements.append(PgStatement{"BEGIN", {}});
    // The lock is taken before the first CREATE and is released by PostgreSQL when the transaction
    // ends. A second process waits here and then finds the tables made.
    statements.append(PgStatement{"SELECT pg_advisory_xact_lock($1)", {PgParam::integer(kAuthSchemaLockKey)}});
    for (const char* sql : kSchema)
        statements.append(PgStatement{QByteArray(sql), {}});
    statements.append(PgStatement{"COMMIT", {}});
    co_await engine_.execute(std::move(statements));
}

// Removes rows that no longer affect an answer, so the tables do not grow with dead sessions and
// codes. One reading of the clock serves the four deletions.
QCoro::Task<> ServerAuth::prune()
{
    const qint64 now = nowMs();
    constexpr qint64 kDayMs = 86400000;
    QList<PgStatement> statements;
    // Revoked sessions go even before they expire: the lookups refuse a missing row just as they
    // refuse a revoked one.
    statements.append(PgStatement{"DELETE FROM kv_sessions WHERE expires_ms < $1 OR revoked", {PgParam::integer(now)}});
    // With six failures or more, a row stays for a day after its lock ends. Locked until
    // 1,000,000, it goes once the clock passes 87,400,000.
    statements.append(PgStatement{"DELETE FROM kv_auth_throttles WHERE locked_until_ms < $1 AND failures > 5",
                                  {PgParam::integer(now - kDayMs)}});
    statements.append(PgStatement{"DELETE FROM kv_account_codes WHERE expires_ms < $1", {PgParam::integer(now)}});
    // Rows under this key prefix go as soon as their time has passed, whatever their failure
    // count.
    statements.append(
        PgStatement{"DELETE FROM kv_auth_throttles WHERE starts_with(key, 'code:') AND locked_until_ms < $1",
                    {PgParam::integer(now)}});
    co_await engine_.execute(std::move(statements));
}

// The names must stay in step with the chain in answerFor: one listed here without a branch there
// would end in the unknown-operation error.
bool ServerAuth::handles(const QString& op)
{
    static const QStringList ops{QStringLiteral("signUp"),
                                 QStringLiteral("signIn"),
                                 QStringLiteral("signOut"),
                                 QStringLiteral("pinLogin"),
                                 QStringLiteral("pinChange"),
                                 QStringLiteral("biometricEnable"),
                                 QStringLiteral("biometricLogin"),
                                 QStringLiteral("selfAssignWorkerToCompany"),
                                 QStringLiteral("changePassword"),
                                 QStringLiteral("sendEmailVerificationCode"),
                                 QStringLiteral("confirmEmailVerificationCode"),
                                 QStringLiteral("sendPasswordResetCode"),
                                 QStringLiteral("resetPasswordWithCode"),
                                 QStringLiteral("signInNonce"),
                                 QStringLiteral("signInWithIdToken"),
                                 QStringLiteral("linkProvider")};
    return ops.contains(op);
}

QCoro::Task<AuthAnswer> ServerAuth::answer(QString op, QCborMap request, ConnectionAuth current)
{
    // Copied before `current` is moved into answerFor; afterwards its strings can no longer be
    // relied on.
    const QString device = current.device;
    const QString peer = current.peer;
    AuthAnswer answered = co_await answerFor(std::move(op), std::move(request), std::move(current));
    // The device token is the connection's, from its hello: a sign-in on
    // it changes who speaks, not which device speaks.
    if (answered.auth) {
        // An answer without auth skips this, as it carries no new identity to complete.
        answered.auth->device = device;
        answered.auth->peer = peer;
    }
    co_return answered;
}

// Names are matched exactly, case included. Arguments are taken by value because a coroutine can
// outlive its caller's variables, and moving them in several branches is fine since at most one
// branch runs.
QCoro::Task<AuthAnswer> ServerAuth::answerFor(QString op, QCborMap request, ConnectionAuth current)
{
    if (op == QLatin1String("signUp"))
        co_return co_await signUp(std::move(request));
    if (op == QLatin1String("signIn"))
        co_return co_await signIn(std::move(request), std::move(current));
    if (op == QLatin1String("signOut"))
        co_return co_await signOut(std::move(current));
    if (op == QLatin1String("pinLogin"))
        co_return co_await pinLogin(std::move(request), std::move(current));
    if (op == QLatin1String("pinChange"))
        co_return co_await pinChange(std::move(request), std::move(current));
    if (op == QLatin1String("biometricEnable"))
        co_return co_await biometricEnable(std::move(request), std::move(current));
    if (op == QLatin1String("biometricLogin"))
        co_return co_await biometricLogin(std::move(request), std::move(current));
    if (op == QLatin1String("selfAssignWorkerToCompany"))
        co_return co_await selfAssign(std::move(request), std::move(current));
    if (op == QLatin1String("changePassword"))
        co_return co_await changePassword(std::move(request), std::move(current));
    if (op == QLatin1String("sendEmailVerificationCode"))
        co_return co_await sendVerificationCode(std::move(request), std::move(current));
    if (op == QLatin1String("confirmEmailVerificationCode"))
        co_return co_await confirmVerificationCode(std::move(request), std::move(current));
    if (op == QLatin1String("sendPasswordResetCode"))
        co_return co_await sendResetCode(std::move(request), std::move(current));
    if (op == QLatin1String("resetPasswordWithCode"))
        co_return co_await resetPassword(std::move(request));
    if (op == QLatin1String("signInNonce"))
        co_return co_await signInNonce(std::move(current));
    if (op == QLatin1String("signInWithIdToken"))
        co_return co_await signInWithIdToken(std::move(request), std::move(current));
    if (op == QLatin1String("linkProvider"))
        co_return co_await linkProvider(std::move(request), std::move(current));
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Operación desconocida"));
}

// Gives 64 lower-case hex characters, the form kept in the text column device_hash. Changing it
// would cut existing worker sessions off from their devices.
QString ServerAuth::deviceDigest(const QString& device)
{
    return QString::fromLatin1(QCryptographicHash::hash(device.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The row stores the token's hash, so the returned value is the one place the caller can get the
// token itself. It is returned after the insert has finished; if that throws, no token is handed
// out.
QCoro::Task<ServerAuth::Issued> ServerAuth::issueToken(ServerIdentity identity, QString device)
{
    // Left uninitialised because the next call fills the whole buffer.
    QByteArray random(kTokenBytes, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    Issued issued;
    issued.token =
        kTokenPrefix
        + QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Wipes the raw bytes once encoded; the text form lives on in `issued`.
    sodium_memzero(random.data(), size_t(random.size()));
    // Widened before multiplying: a lifetime of 30 days is 2,592,000 seconds, and its
    // 2,592,000,000 ms would overflow a 32-bit int.
    issued.expiresMs = nowMs() + qint64(settings_.sessionLifetime.count()) * 1000;
    // A worker session belongs to the device that proved the PIN: its token
    // is worth nothing elsewhere.
    const QString deviceHash = identity.workerId.isEmpty() ? QString() : deviceDigest(device);
    QList<PgStatement> insert;
    insert.append(PgStatement{
        "INSERT INTO kv_sessions (token_hash, uid, empresa_id, worker_id, device_hash, expires_ms, signed_in_ms)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {PgParam::bytea(tokenHash(issued.token)), PgParam::text(identity.uid), PgParam::text(identity.empresaId),
         PgParam::text(identity.workerId), PgParam::text(deviceHash), PgParam::integer(issued.expiresMs),
         PgParam::integer(nowMs())}});
    co_await engine_.execute(std::move(insert));
    co_return issued;
}

// An empty hash means there is no stored session to end, so neither the table nor the counter is
// touched.
QCoro::Task<> ServerAuth::revokeToken(QByteArray hash)
{
    if (hash.isEmpty())
        co_return;
    QList<PgStatement> update;
    update.append(
        PgStatement{"UPDATE kv_sessions SET revoked = true WHERE token_hash = $1", {PgParam::bytea(std::move(hash))}});
    co_await engine_.execute(std::move(update));
    // Raised after the update has finished, so whoever notices the new count finds the session
    // already revoked. It rises even when no row matched.
    ++revocations_;
}

// Turns a presented token back into an identity: check its shape, find the live row by hash, then
// apply the rule for a worker or for an account. Each failed check ends in refuseToken.
QCoro::Task<ConnectionAuth> ServerAuth::resumeSession(QString token, QString device)
{
    if (!token.startsWith(kTokenPrefix) || token.size() > kMaxTokenChars)
        refuseToken();
    const QByteArray hash = tokenHash(token);
    QList<PgStatement> find;
    // The LEFT JOIN keeps worker sessions that have no matching account, with coalesce turning the
    // missing values into '' and false. A token whose expiry equals the present moment is already
    // refused.
    find.append(PgStatement{"SELECT s.uid, coalesce(a.email, ''), coalesce(a.email_verified, false), s.empresa_id,"
                            " s.worker_id, s.device_hash FROM kv_sessions s LEFT JOIN kv_accounts a ON a.uid = s.uid"
                            " WHERE s.token_hash = $1 AND NOT s.revoked AND s.expires_ms > $2",
                            {PgParam::bytea(hash), PgParam::integer(nowMs())}});
    const QList<PgResult> found = co_await engine_.execute(std::move(find));
    const PgResult& row = found.constFirst();
    // token_hash is the primary key, so the result has one row or none.
    if (row.rows() != 1)
        refuseToken();
    ConnectionAuth auth;
    auth.device = device;
    auth.tokenHash = hash;
    auth.identity.uid = row.text(0, 0);
    auth.identity.email = row.text(0, 1);
    // PostgreSQL writes a boolean in text form as "t" or "f".
    auth.identity.emailVerified = row.text(0, 2) == QLatin1String("t");
    auth.identity.empresaId = row.text(0, 3);
    auth.identity.workerId = row.text(0, 4);
    const QString boundTo = row.text(0, 5);
    if (!auth.identity.workerId.isEmpty()) {
        // A connection that named no device cannot resume a worker session. A row with an empty
        // device_hash fails too, since its length differs from the 64 characters of a digest.
        if (device.isEmpty() || !sameText(boundTo, deviceDigest(device)))
            refuseToken();
        // The identity carries the digest, not the device token itself.
        auth.identity.deviceId = boundTo;
    } else if (auth.identity.uid.isEmpty() || auth.identity.email.isEmpty()) {
        // The account behind the token is gone.
        refuseToken();
    }
    co_return auth;
}

// Asks whether a session already resumed still stands, answering false instead of throwing. It
// does not check the device again. An account session also ends when its account row is gone,
// while a worker session does not depend on one.
QCoro::Task<bool> ServerAuth::sessionHolds(QByteArray hash)
{
    QList<PgStatement> find;
    find.append(
        PgStatement{"SELECT 1 FROM kv_sessions s WHERE s.token_hash = $1 AND NOT s.revoked AND s.expires_ms > $2"
                    " AND (s.worker_id <> '' OR EXISTS (SELECT 1 FROM kv_accounts a WHERE a.uid = s.uid))",
                    {PgParam::bytea(std::move(hash)), PgParam::integer(nowMs())}});
    const QList<PgResult> found = co_await engine_.execute(std::move(find));
    co_return found.constFirst().rows() == 1;
}

// Revokes first: if the database fails, the exception leaves before a signed-out identity is
// given. With no token the revocation does nothing and the sign-out still succeeds.
QCoro::Task<AuthAnswer> ServerAuth::signOut(ConnectionAuth current)
{
    co_await revokeToken(current.tokenHash);
    AuthAnswer answer;
    // The default identity replaces the signed-in one, and its empty tokenHash means a second
    // sign-out has nothing to revoke.
    ConnectionAuth nobody;
    nobody.device = current.device;
    answer.auth = nobody;
    co_return answer;
}

// Both bounds are included: 16 and 200 characters pass, 15 and 201 do not. Just the length is
// checked, counted in QString's UTF-16 units.
bool ServerAuth::validDeviceToken(const QString& device)
{
    return device.size() >= kMinDeviceChars && device.size() <= kMaxDeviceChars;
}

}  // namespace kvserver
