// Sign-in with a Google or Apple ID token, checked by the server.
#include "provider_keys.h"
#include "server_auth.h"

#include "pg_document_engine.h"

#include "platform/clock/clock.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>

namespace kvserver {

using cloud::StoreError;
namespace errc = cloud::errc;
namespace remote = cloud::remote;

namespace {

// How long a nonce given for a sign-in waits for its token: the browser
// round trip of a person choosing an account.
constexpr qint64 kNonceLifetimeMs = 10 * 60 * 1000;

// Milliseconds, the unit of the nonce expiry and of the created_ms, signed_in_ms and expires_ms
// columns.
qint64 providerNowMs()
{
    return platform::Clock::current().nowMicros() / 1000;
}

// Draws 28 characters from the system's random generator. bounded(62) gives 0 to 61, so the
// literal's closing zero byte is never picked.
QString providerAccountUid()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return uid;
}

bool claimTrue(const QJsonValue& v)
{
    // Apple sends "true" as text.
    return v.toBool() || v.toString() == QLatin1String("true");
}

// The message is the account layer's own code, as for the other account
// errors.
[[noreturn]] void refuseLink(const char* storeCode, const char* accountCode)
{
    throw StoreError(QString::fromLatin1(storeCode), QString::fromLatin1(accountCode));
}

// Claims the token lacks are left out of the map, while one that is present but not text becomes
// an empty string.
QCborMap profileOf(const QJsonObject& claims)
{
    QCborMap profile;
    for (const char* key : {"sub", "email", "name", "given_name", "family_name", "picture"})
        if (claims.contains(QLatin1String(key)))
            profile.insert(QLatin1StringView(key), claims.value(QLatin1String(key)).toString());
    return profile;
}

}  // namespace

// Gives the connection a fresh nonce to be placed in the ID token it asks the provider for. The
// rest of the connection's state is carried over, and an earlier nonce is replaced, so only the
// latest one can match.
QCoro::Task<AuthAnswer> ServerAuth::signInNonce(ConnectionAuth current)
{
    QByteArray random(32, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    // The 32 random bytes become 43 characters of URL-safe Base64, with no padding to escape in an
    // address.
    const QString nonce =
        QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    AuthAnswer answer;
    answer.result.insert(QLatin1StringView("nonce"), nonce);
    ConnectionAuth next = current;
    next.signInNonce = nonce;
    next.signInNonceExpiresMs = providerNowMs() + kNonceLifetimeMs;
    answer.auth = next;
    co_return answer;
}

// Verifies the token, finds the account linked to its subject or creates one, then issues a
// session token. Nothing is read from or written to the database until verify has accepted the
// token.
QCoro::Task<AuthAnswer> ServerAuth::signInWithIdToken(QCborMap request, ConnectionAuth current)
{
    const QString providerId = remote::requireText(request, QLatin1StringView("providerId"));
    const QString idToken = remote::requireText(request, QLatin1StringView("idToken"));
    // An expired nonce is passed on as an empty one, which verify refuses. The comparison is
    // strict, so a nonce is already too old at the exact millisecond of its expiry.
    const QString nonce = current.signInNonceExpiresMs > providerNowMs() ? current.signInNonce : QString();
    const QJsonObject claims = co_await providerKeys_->verify(providerId, idToken, nonce);
    const QString subject = claims.value("sub").toString();
    const QString email = claims.value("email").toString().trimmed().toLower();
    const bool emailVerified = claimTrue(claims.value("email_verified"));

    QList<PgStatement> find;
    // The lookup goes by provider and subject, not by address, so a person whose address at the
    // provider has changed still reaches the same account.
    find.append(PgStatement{"SELECT a.uid, a.email, a.email_verified FROM kv_account_providers p"
                            " JOIN kv_accounts a ON a.uid = p.uid WHERE p.provider_id = $1 AND p.subject = $2",
                            {PgParam::text(providerId), PgParam::text(subject)}});
    const QList<PgResult> found = co_await engine_.execute(std::move(find));
    ServerIdentity identity;
    bool isNew = false;
    if (found.constFirst().rows() == 1) {
        identity.uid = found.constFirst().text(0, 0);
        identity.email = found.constFirst().text(0, 1);
        // PostgreSQL writes a boolean as "t" or "f" in its text form.
        identity.emailVerified = found.constFirst().text(0, 2) == QLatin1String("t");
        // The provider checked the same address since.
        if (!identity.emailVerified && emailVerified && email == identity.email) {
            QList<PgStatement> verify;
            verify.append(PgStatement{"UPDATE kv_accounts SET email_verified = true WHERE uid = $1",
                                      {PgParam::text(identity.uid)}});
            // Awaited before the flag is set in the identity, so a failed update raises instead of
            // answering with a state the database lacks.
            co_await engine_.execute(std::move(verify));
            identity.emailVerified = true;
        }
    } else {
        // One account per address: a provider that merely reports the
        // address of an existing account does not open it.
        if (email.isEmpty())
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("invalid-email"));
        // The address is only tried here: whether it is already taken is settled by the insert
        // itself, not by a separate query that another sign-in could overtake.
        identity.uid = providerAccountUid();
        identity.email = email;
        identity.emailVerified = emailVerified;
        // One statement: the account and its provider link are made
        // together or not at all (a second sign-in racing this one fails on
        // the link and makes nothing).
        QList<PgStatement> create;
        // When the address is taken, the first insert returns no row, the second has nothing to
        // select, and the statement yields zero rows. The empty password_hash marks an account
        // without a password, which waysIn leaves out of its list.
        create.append(PgStatement{
            "WITH made AS (INSERT INTO kv_accounts (uid, email, password_hash, email_verified, created_ms)"
            " VALUES ($1, $2, '', $3::boolean, $4) ON CONFLICT (email) DO NOTHING RETURNING uid)"
            " INSERT INTO kv_account_providers (provider_id, subject, uid) SELECT $5, $6, uid FROM made RETURNING uid",
            {PgParam::text(identity.uid), PgParam::text(email), PgParam::text(emailVerified ? "t" : "f"),
             PgParam::integer(providerNowMs()), PgParam::text(providerId), PgParam::text(subject)}});
        const QList<PgResult> created = co_await engine_.execute(std::move(create));
        // No row means that the address belongs to an existing account, which has to be opened in
        // its own way first.
        if (created.constFirst().rows() != 1)
            throw StoreError(QString::fromLatin1(errc::AlreadyExists),
                             QStringLiteral("account-exists-with-different-credential"));
        isNew = true;
    }
    // Existing and new accounts meet here: both have filled in identity, and from now on differ
    // only in isNewUser.
    const Issued issued = co_await issueToken(identity, QString());
    AuthAnswer answer;
    answer.result.insert(QLatin1StringView("uid"), identity.uid);
    answer.result.insert(QLatin1StringView("email"), identity.email);
    answer.result.insert(QLatin1StringView("emailVerified"), identity.emailVerified);
    answer.result.insert(QLatin1StringView("token"), issued.token);
    answer.result.insert(QLatin1StringView("expires"), issued.expiresMs);
    answer.result.insert(QLatin1StringView("isNewUser"), isNew);
    answer.result.insert(QLatin1StringView("profile"), profileOf(claims));
    // Built anew rather than copied from current, so the nonce is not carried over and the same
    // token cannot be presented again under the new state.
    ConnectionAuth auth;
    auth.identity = identity;
    // The connection keeps the hash and not the token; linkProvider finds the session row by it.
    auth.tokenHash = QCryptographicHash::hash(issued.token.toUtf8(), QCryptographicHash::Sha256);
    answer.auth = auth;
    co_return answer;
}

// Lists how an account can be entered: "password" if it has one, then its linked providers, all
// sorted together by name. An unknown uid gives an empty list.
QCoro::Task<QStringList> ServerAuth::waysIn(QString uid)
{
    QList<PgStatement> read;
    read.append(PgStatement{"SELECT 'password' FROM kv_accounts WHERE uid = $1 AND password_hash <> ''"
                            " UNION ALL SELECT provider_id FROM kv_account_providers WHERE uid = $1 ORDER BY 1",
                            {PgParam::text(uid)}});
    const QList<PgResult> found = co_await engine_.execute(std::move(read));
    QStringList ways;
    for (int row = 0; row < found.constFirst().rows(); ++row)
        ways.append(found.constFirst().text(row, 0));
    co_return ways;
}

// Adds a provider to the account already signed in. The session checks come first, as they need no
// provider keys; then the token is verified, conflicts are looked up for a precise error, and the
// insert makes the final decision.
QCoro::Task<AuthAnswer> ServerAuth::linkProvider(QCborMap request, ConnectionAuth current)
{
    // A worker session is the person at a shared device, who does not own
    // the account even when the worker's document names it.
    const QString uid = current.identity.uid;
    if (uid.isEmpty() || !current.identity.workerId.isEmpty())
        refuseLink("unauthenticated", "no-current-user");
    const QString providerId = remote::requireText(request, QLatin1StringView("providerId"));
    const QString idToken = remote::requireText(request, QLatin1StringView("idToken"));

    // The sign-in time is the server's record of this session, whatever the
    // device says about it.
    QList<PgStatement> read;
    // Both questions go in one call, and their results are read by position: found[0] is the
    // existing link, found[1] the live session.
    read.append(PgStatement{"SELECT 1 FROM kv_account_providers WHERE uid = $1 AND provider_id = $2",
                            {PgParam::text(uid), PgParam::text(providerId)}});
    read.append(
        PgStatement{"SELECT signed_in_ms FROM kv_sessions WHERE token_hash = $1 AND uid = $2"
                    " AND NOT revoked AND expires_ms > $3",
                    {PgParam::bytea(current.tokenHash), PgParam::text(uid), PgParam::integer(providerNowMs())}});
    const QList<PgResult> found = co_await engine_.execute(std::move(read));
    if (found[0].rows() > 0)
        refuseLink(errc::AlreadyExists, "provider-already-linked");
    // The setting is in seconds and is widened before the multiplication: 300 gives 300000 ms.
    const qint64 windowMs = qint64(settings_.recentSignIn.count()) * 1000;
    // A session that is revoked, expired or absent returns no row and is treated like an old one.
    // An age of exactly windowMs still passes.
    if (found[1].rows() != 1 || providerNowMs() - found[1].integer(0, 0) > windowMs)
        refuseLink(errc::FailedPrecondition, "requires-recent-login");

    // As in signInWithIdToken, an expired nonce turns into an empty one that verify refuses.
    const QString nonce = current.signInNonceExpiresMs > providerNowMs() ? current.signInNonce : QString();
    const QJsonObject claims = co_await providerKeys_->verify(providerId, idToken, nonce);
    const QString subject = claims.value("sub").toString();
    const QString email = claims.value("email").toString().trimmed().toLower();

    QList<PgStatement> holders;
    // held[0] tells who has this provider account, held[1] whether another account uses its
    // address.
    holders.append(PgStatement{"SELECT uid FROM kv_account_providers WHERE provider_id = $1 AND subject = $2",
                               {PgParam::text(providerId), PgParam::text(subject)}});
    holders.append(PgStatement{"SELECT 1 FROM kv_accounts WHERE email = $1 AND uid <> $2",
                               {PgParam::text(email), PgParam::text(uid)}});
    const QList<PgResult> held = co_await engine_.execute(std::move(holders));
    // The same uid can turn up here although the earlier check found no link, when a second
    // request linked it while the token was being verified.
    if (held[0].rows() > 0)
        refuseLink(errc::AlreadyExists,
                   held[0].text(0, 0) == uid ? "provider-already-linked" : "credential-already-in-use");
    // A token without an address has nothing to collide with, so the result for the empty text is
    // disregarded.
    if (!email.isEmpty() && held[1].rows() > 0)
        refuseLink(errc::AlreadyExists, "email-already-in-use");

    // Either key taken meanwhile (the provider account by another account,
    // or this account's provider by a second link) makes nothing.
    QList<PgStatement> link;
    // Selecting the uid from kv_accounts makes a deleted account insert nothing. ON CONFLICT names
    // no column, so a clash on any unique key also gives zero rows rather than an error.
    link.append(PgStatement{"INSERT INTO kv_account_providers (provider_id, subject, uid)"
                            " SELECT $1, $2, uid FROM kv_accounts WHERE uid = $3 ON CONFLICT DO NOTHING RETURNING uid",
                            {PgParam::text(providerId), PgParam::text(subject), PgParam::text(uid)}});
    // This and the next statement change nothing; they are there to tell why the insert made no
    // row.
    link.append(PgStatement{"SELECT uid FROM kv_account_providers WHERE provider_id = $1 AND subject = $2",
                            {PgParam::text(providerId), PgParam::text(subject)}});
    link.append(PgStatement{"SELECT 1 FROM kv_accounts WHERE uid = $1", {PgParam::text(uid)}});
    const QList<PgResult> linked = co_await engine_.execute(std::move(link));
    // The causes are told apart in order: the provider account belongs to someone else, this
    // account is gone, or, with both ruled out, this account already has a link to the provider.
    if (linked[0].rows() != 1) {
        if (linked[1].rows() == 1 && linked[1].text(0, 0) != uid)
            refuseLink(errc::AlreadyExists, "credential-already-in-use");
        if (linked[2].rows() != 1)
            refuseLink("unauthenticated", "no-current-user");
        refuseLink(errc::AlreadyExists, "provider-already-linked");
    }

    AuthAnswer answer;
    answer.result.insert(QLatin1StringView("uid"), uid);
    answer.result.insert(QLatin1StringView("providerId"), providerId);
    answer.result.insert(QLatin1StringView("profile"), profileOf(claims));
    // The nonce is spent: the same token is not taken twice here.
    ConnectionAuth next = current;
    next.signInNonce.clear();
    // Cleared together with the nonce, so no expiry is left standing without one.
    next.signInNonceExpiresMs = 0;
    answer.auth = next;
    co_return answer;
}

}  // namespace kvserver
