#pragma once

#include "server_config.h"
#include "server_identity.h"

#include "platform/mail/smtp_client.h"
#include "platform/store/document_backend.h"
#include "platform/store/remote_protocol.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCborMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace kvserver {

class PgDocumentEngine;
class ProviderKeys;

// What one connection has proved about itself, kept by its session.
struct ConnectionAuth {
    ServerIdentity identity;
    // The device token presented at hello ("": none); PIN checks count and
    // bind by it.
    QString device;
    // The address the connection comes from; sends of one-time codes are
    // counted by it.
    QString peer;
    // The SHA-256 of the session token in use, so signing out revokes it.
    QByteArray tokenHash;
    // The nonce given for a provider sign-in on this connection; its ID
    // token must carry it.
    QString signInNonce;
    qint64 signInNonceExpiresMs = 0;
};

// The answer to an identity operation, and the connection's new state when
// it changes (sign-in, PIN login, sign-out).
struct AuthAnswer {
    QCborMap result;
    std::optional<ConnectionAuth> auth;
};

struct AuthSettings {
    std::chrono::seconds sessionLifetime{std::chrono::hours(24 * 30)};
    // How long an open connection goes on trusting a session it saw holding
    // before asking the database again (revocations on other processes and
    // expiry are seen within it).
    std::chrono::milliseconds sessionRecheck{1000};
    // The mailer account of one-time codes; incomplete: none are sent.
    platform::SmtpSettings mail;
    std::chrono::seconds codeLifetime{std::chrono::minutes(15)};
    // The providers whose ID tokens sign people in.
    QList<IdTokenProvider> providers;
    // How long after its sign-in a session may still link a provider to its
    // account: a device left signed in does not let anyone add a way in.
    std::chrono::seconds recentSignIn{std::chrono::hours(1)};
};

// Accounts, session tokens and worker PIN checks on the server: every secret
// (password hashes, PIN hashes, session tokens) stays in PostgreSQL, and a
// connection's identity is only ever set here, from what it proved.
class ServerAuth {
public:
    ServerAuth(PgDocumentEngine& engine, AuthSettings settings = {});
    ~ServerAuth();

    // Makes or updates the tables of accounts, sessions and throttles.
    QCoro::Task<> prepare();

    // Forgets sessions that expired or were revoked, and sign-in counts
    // whose lock ran out a day ago.
    QCoro::Task<> prune();

    static bool handles(const QString& op);
    // Raises StoreError for a refused request; `current` is the state of the
    // connection asking.
    QCoro::Task<AuthAnswer> answer(QString op, QCborMap request, ConnectionAuth current);

    // The connection state a session token presented at hello gives, or
    // StoreError "unauthenticated" when it is unknown, expired, revoked or
    // bound to another device.
    QCoro::Task<ConnectionAuth> resumeSession(QString token, QString device);
    // Whether the session of a connection still holds: not revoked (by a
    // sign-out, a password change or reset, on any server process), not
    // expired, and its account still there. Raises StoreError when the
    // database does not answer.
    QCoro::Task<bool> sessionHolds(QByteArray tokenHash);
    // The ways into an account: "password" when it has one, and the ids of
    // the providers linked to it; none for an account the server does not
    // keep.
    QCoro::Task<QStringList> waysIn(QString uid);
    // How many times this process (any of its threads) has revoked
    // sessions; a connection that saw its session hold asks again once this
    // moves.
    static quint64 revocations()
    {
        return revocations_.load();
    }
    // How long a connection trusts a session it saw holding.
    qint64 sessionRecheckMs() const
    {
        return qint64(settings_.sessionRecheck.count());
    }

    // The document as a client may see it: a worker's PIN hash never leaves
    // the server. In its place the client gets a reference to the document
    // it came from, which it may write back or into a copy of the worker.
    static cloud::StoredDocument withoutSecrets(cloud::StoredDocument doc);
    // Whether withoutSecrets replaces PIN hashes; one setting per server
    // process, from its configuration.
    static void setWithholdPins(bool withhold);
    // The writes with every PIN reference replaced by the hash it stands
    // for; raises StoreError "invalid-argument" for one that names another
    // worker or a document without a PIN.
    QCoro::Task<QList<cloud::WriteOp>> resolvePinReferences(QList<cloud::WriteOp> writes);
    // Whether any write holds a PIN reference: nearly no commit does, and
    // those go without resolvePinReferences' coroutine.
    static bool holdsPinReferences(const QList<cloud::WriteOp>& writes);
    static inline const QString kPinReferencePrefix = QString::fromLatin1(cloud::remote::kPinReferencePrefix);
    static bool isWorkerDocument(const QString& path);
    // Whether a query filters or orders on a PIN hash: refused, since its
    // answers would tell the hash one comparison at a time.
    static bool queryTouchesSecrets(const cloud::QuerySpec& query);
    // A device token a hello may present: text of a sane length.
    static bool validDeviceToken(const QString& device);

    // The same as the device token's digest the PIN attempt entries name.
    static QString deviceDigest(const QString& device);

private:
    struct Issued {
        QString token;
        qint64 expiresMs = 0;
    };
    QCoro::Task<Issued> issueToken(ServerIdentity identity, QString device);
    QCoro::Task<> revokeToken(QByteArray tokenHash);

    QCoro::Task<AuthAnswer> signUp(QCborMap request);
    QCoro::Task<AuthAnswer> signIn(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> changePassword(QCborMap request, ConnectionAuth current);
    struct CheckedAccount {
        QString uid;
        bool verified = false;
    };
    // The account of a right password, through the address's lock-out;
    // raises the account errors otherwise. A device (its token) that signed
    // in to the account before counts its failures apart and is not held
    // back by the failures of others.
    QCoro::Task<CheckedAccount> checkPassword(QString email, QString password, QString device);
    // Devices that proved a secret before: "signin:{address}:{device}" for
    // an account's password, "pin:{company}:{device}" for a company's PINs
    // (the device by its digest).
    QCoro::Task<bool> knownDevice(QString key);
    QCoro::Task<> rememberDevice(QString key);
    QCoro::Task<AuthAnswer> answerFor(QString op, QCborMap request, ConnectionAuth current);

    // One-time codes by mail (account_codes.cpp).
    bool mailConfigured() const;
    // Raises StoreError "unavailable" "code-not-sent" when the mail server
    // refuses or cannot be reached.
    QCoro::Task<> mailCode(QString email, QString code, QString language, bool reset);
    QCoro::Task<> keepCode(QString uid, QString purpose, QByteArray hash);
    // Counts a send of a one-time code for the account (its uid, or the
    // address a reset names) and for the peer; raises "too-many-requests"
    // once either has asked for too many within the window.
    QCoro::Task<> countCodeSend(QString account, QString peer);
    // Keeps a reset code and mails it, after the answer: the answer's time
    // is the same whether the address has an account or not.
    QCoro::Task<> mailResetCode(QString uid, QString email, QString language);
    // Whether `code` is the account's waiting code of that purpose; counts
    // the try, and uses the code up when right or out of tries.
    QCoro::Task<bool> useCode(QString uid, QString purpose, QString code);
    QCoro::Task<AuthAnswer> sendVerificationCode(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> confirmVerificationCode(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> sendResetCode(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> resetPassword(QCborMap request);

    // Provider sign-in (provider_sign_in.cpp).
    QCoro::Task<AuthAnswer> signInNonce(ConnectionAuth current);
    QCoro::Task<AuthAnswer> signInWithIdToken(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> linkProvider(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> signOut(ConnectionAuth current);
    QCoro::Task<AuthAnswer> pinLogin(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> pinChange(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> biometricEnable(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> biometricLogin(QCborMap request, ConnectionAuth current);
    QCoro::Task<AuthAnswer> selfAssign(QCborMap request, ConnectionAuth current);

    // The worker session a PIN or biometric check opens on this connection.
    QCoro::Task<AuthAnswer> openWorkerSession(QString empresaId, QString workerId, ConnectionAuth current,
                                              QCborMap result);

    enum class PinOutcome { Accepted, Rejected, Throttled, LockedOut };
    struct PinResult {
        PinOutcome outcome = PinOutcome::Rejected;
        int failures = 0;
        qint64 retryAfterMs = 0;
    };
    // The attempt limits of the program's own PIN checks, counted in the
    // same documents, so an administrator's unlock works alike. An accepted
    // PIN still stored plain or with weaker settings is stored again as a
    // current hash, unless the caller is about to replace it anyway.
    QCoro::Task<PinResult> checkPin(QString empresaId, QString workerId, QString pin, QString device,
                                    bool refreshOutdated = true);
    static QCborMap encodePinResult(const PinResult& r);
    // Stores the Argon2id hash of an accepted PIN over the worker document
    // version it was checked against.
    QCoro::Task<> storeCurrentHash(QString path, qint64 readVersion, QString pin);
    // Whether the connection is the worker himself: his PIN session here,
    // or the account his worker document names.
    QCoro::Task<bool> isWorkerHimself(const ConnectionAuth& current, QString empresaId, QString workerId);

    PgDocumentEngine& engine_;
    AuthSettings settings_;
    static inline std::atomic<quint64> revocations_{0};
    std::unique_ptr<ProviderKeys> providerKeys_;
};

}  // namespace kvserver
