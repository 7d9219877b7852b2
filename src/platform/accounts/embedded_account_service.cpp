/*
 * Keeps the accounts in one JSON file and proves a session by a secret in the secret store, of
 * which the file holds just the hash. Changing methods copy records_, edit the copy and hand it to
 * commit(), which writes the file first and then adopts the copy. load() sets at most
 * rememberedUid_; restoreSession() or a sign-in turns that into currentUid_. Other coroutines can
 * run during a co_await, so the methods check the signed-in id or copy records_ again after it. ID
 * tokens are signed here with a key from the same secret store.
 */
#include "platform/accounts/embedded_account_service.h"

#include "platform/accounts/server_account_service.h"

#include "platform/accounts/sign_in_methods.h"

#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "platform/notices/repair_notices.h"
#include "platform/registry/plugin_registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <sodium.h>

Q_LOGGING_CATEGORY(lcAccounts, "platform.accounts")

namespace platform {

namespace {

// The entry's name in the secret store. Under another name the stored key would not be found, a
// new one would be made, and tokens already handed out would no longer verify.
const QString kSigningKeySecret = QStringLiteral("accounts/signing-key");
// Written as "iss" by mintIdToken() and demanded by verifyIdToken(), so a change refuses the
// tokens already handed out.
const QString kTokenIssuer = QStringLiteral("kalvento-accounts");
constexpr int kFileVersion = 1;

// One entry for each account, so the secret of the person signing in and that of the person
// leaving can be written and removed separately.
QString sessionSecretKey(const QString& uid)
{
    return QStringLiteral("accounts/session/") + uid;
}

// n must be a multiple of 4, because the buffer is filled in 32-bit words: 32 bytes are 8 words,
// while 34 would leave the last two bytes unset.
QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(out.data()),
                                         reinterpret_cast<quint32*>(out.data()) + n / 4);
    return out;
}

// 28 picks from 62 symbols give about 166 random bits. The bound 62 is the alphabet's length
// without its closing zero byte and has to change with it.
QString newUid()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return uid;
}

// Gives 64 hex characters for every input, the empty one included. A hash of nothing is therefore
// not empty, and callers have to test the secret itself for being there.
QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The alphabet and the missing "=" padding are what the three parts of a JWT need; session secrets
// use the same form.
QByteArray b64url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An invalid time becomes an empty string, which parseTime() reads back as invalid, so "not set"
// survives a trip through the file.
QString isoTime(const QDateTime& t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Expects UTC text as isoTime() writes it. Missing or malformed text gives an invalid time, which
// the code checks treat as expired.
QDateTime parseTime(const QJsonValue& v)
{
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (t.isValid())
        t.setTimeZone(QTimeZone::utc());
    return t;
}

// The keys have to match those in userInfoFromJson(); a key renamed on one side alone reads back
// as an empty string.
QJsonObject toJson(const UserInfo& info)
{
    return {{"providerId", info.providerId},
            {"uid", info.uid},
            {"email", info.email},
            {"displayName", info.displayName},
            {"photoUrl", info.photoUrl}};
}

// The values fill UserInfo by position, so their order must follow the order of its fields.
UserInfo userInfoFromJson(const QJsonObject& o)
{
    return {o.value("providerId").toString(), o.value("uid").toString(), o.value("email").toString(),
            o.value("displayName").toString(), o.value("photoUrl").toString()};
}

// A keychain that could not be read leaves the session and the token key as
// they are: taking the fault for "nothing stored" would end the session or
// replace the key for good.
AuthException keychainUnreadable(const std::exception& e)
{
    // The cause goes to the log alone; the caller gets a general message that suggests another
    // try, since the session is still there.
    qCWarning(lcAccounts) << "keychain could not be read:" << e.what();
    return AuthException(QStringLiteral("internal-error"),
                         QStringLiteral("The session could not be read from the keychain. Try again."));
}

AuthException passwordNotAllowed()
{
    return AuthException(QStringLiteral("operation-not-allowed"),
                         QStringLiteral("Sign-in with e-mail and password is not enabled."));
}

// One text for an unknown address and for a wrong password, so the refusal does not tell which of
// them it was.
AuthException wrongPassword()
{
    return AuthException(QStringLiteral("invalid-credential"), QStringLiteral("The e-mail or the password is wrong."));
}

// An address of one line with something on each side of one "@".
bool plausibleEmail(const QString& email)
{
    // "a@b" passes with the "@" at index 1 of 3 characters; "@b", "a@" and "a@b@c" fail. Callers
    // trim first, because a blank anywhere refuses the address.
    const int at = email.indexOf(QLatin1Char('@'));
    return at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1
           && !email.contains(QLatin1Char(' ')) && !email.contains(QLatin1Char('\n')) && email.size() <= 254;
}

// The addresses a damaged account file still shows, in the order they
// appear, each once.
QStringList addressesIn(const QByteArray& damaged)
{
    // Works on the raw text, since damaged JSON cannot be parsed. A value with a backslash escape
    // is passed over rather than shown half decoded.
    static const QRegularExpression email(QStringLiteral("\"email\"\\s*:\\s*\"([^\"\\\\]*)\""));
    QStringList out;
    for (auto it = email.globalMatch(QString::fromUtf8(damaged)); it.hasNext();) {
        // The same address usually stands under the account and again under its providers, so
        // repeats are dropped whatever their letter case.
        const QString address = it.next().captured(1).trimmed();
        if (plausibleEmail(address) && !out.contains(address, Qt::CaseInsensitive))
            out << address;
    }
    return out;
}

// The uid is part of the hashed text, so the same six digits sent to two accounts give different
// hashes and a code fits just the account it was made for.
QByteArray codeHashFor(const QString& uid, const QString& code)
{
    return sha256Hex((uid + QLatin1Char(':') + code).toUtf8());
}

// Its own purpose in the hash: a verification code never resets a password.
QByteArray resetHashFor(const QString& uid, const QString& code)
{
    return sha256Hex((uid + QStringLiteral(":reset:") + code).toUtf8());
}

// Draws 0 to 999999 and pads to six digits, so 42 becomes "000042". The leading zeros belong to
// the code and are hashed with it, so it must stay a string.
QString newCode()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// sodium_memcmp needs equal lengths and takes the same time wherever the bytes differ. Two empty
// hashes do not match, so a cleared hash can never be met by an empty one.
bool sameHash(const QByteArray& a, const QByteArray& b)
{
    return !a.isEmpty() && a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

AuthException weakPassword(const QString& email)
{
    return AuthException(QStringLiteral("weak-password"),
                         QStringLiteral("The password must have %1 to %2 characters.")
                             .arg(password_credentials::kMinLength)
                             .arg(password_credentials::kMaxLength),
                         email);
}

// Both limits are inclusive and count UTF-16 units, as QString::size() does; a character outside
// the basic plane counts as two.
bool acceptablePassword(const QString& password)
{
    return password.size() >= password_credentials::kMinLength && password.size() <= password_credentials::kMaxLength;
}

AuthException noCurrentUser()
{
    return AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
}

}  // namespace

// Reads the file at once but signs nobody in: currentUser() stays empty until restoreSession() or
// a sign-in. The in-memory store stands in for a missing one, so later code can use
// options_.secrets without a null test.
EmbeddedAccountService::EmbeddedAccountService(Options options, QObject* parent)
    : AccountService(parent), options_(std::move(options))
{
    if (!options_.secrets)
        options_.secrets = std::make_shared<MemorySecretStore>();
    // Whether secrets persist is not asked here: the system store finds its
    // keychain on first use and warns then when there is none.
    load();
}

EmbeddedAccountService::~EmbeddedAccountService() = default;

void EmbeddedAccountService::registerWith(PluginRegistrar& registrar)
{
    // With the data on a server, the accounts are the server's.
    if (ServerAccountService::registerIfServer(registrar))
        return;
    Options options;
    options.filePath = dataFilePath(QStringLiteral("accounts.json"));
    options.secrets = makeSystemSecretStore(QStringLiteral("Kalvento"));
    options.passwordAccounts = SignInMethods::fromDeployment().password;
    registrar.provide<AccountService>(std::make_shared<EmbeddedAccountService>(std::move(options)));
}

// Replaces the accounts in memory with those in the file and leaves currentUid_ empty.
// sessionRefresh_ is not touched, which lets reload() prove the session again afterwards. A
// missing file simply means no accounts yet.
void EmbeddedAccountService::load()
{
    records_.clear();
    currentUid_.clear();
    rememberedUid_.clear();
    QFile file(options_.filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAccounts) << "account file cannot be read:" << file.errorString();
        return;
    }
    QJsonParseError parseError{};
    const QByteArray content = file.readAll();
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    // Closed before the rename below, which some systems refuse for an open file; the bytes stay
    // in content for addressesIn().
    file.close();
    // An empty file or a top-level array ends up here too, since neither is a JSON object. The new
    // name carries the time in seconds, for example "accounts.json.unreadable-1700000000".
    if (!doc.isObject()) {
        // Kept aside rather than overwritten, so an operator can look at it.
        const QString aside = options_.filePath + QStringLiteral(".unreadable-")
                              + QString::number(Clock::current().nowUtc().toSecsSinceEpoch());
        if (!QFile::rename(options_.filePath, aside)) {
            qCWarning(lcAccounts) << "account file is not valid JSON and cannot be moved aside:"
                                  << parseError.errorString();
            // The damaged file is still in its place, so no notice is posted that would name a
            // copy.
            return;
        }
        qCWarning(lcAccounts) << "account file is not valid JSON, moved to" << aside << ":" << parseError.errorString();
        // The sessions went with the file: whoever the damaged text still
        // names is told to sign in again.
        RepairNotices::post({RepairNotice::Kind::AccountsReset, aside, addressesIn(content)});
        return;
    }
    const QJsonObject root = doc.object();
    const QJsonObject users = root.value("users").toObject();
    // A missing key reads as empty, false or 0, so an entry without, say, reset fields still loads
    // and simply has no reset code waiting.
    for (auto it = users.begin(); it != users.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Record r;
        r.user.uid = it.key();
        r.user.email = o.value("email").toString();
        r.user.emailVerified = o.value("emailVerified").toBool();
        r.user.displayName = o.value("displayName").toString();
        r.user.photoUrl = o.value("photoUrl").toString();
        r.user.creationTime = parseTime(o.value("creationTime"));
        r.user.lastSignInTime = parseTime(o.value("lastSignInTime"));
        for (const QJsonValue& p : o.value("providers").toArray())
            r.user.providerData.append(userInfoFromJson(p.toObject()));
        r.sessionHash = o.value("sessionHash").toString().toLatin1();
        r.passwordHash = o.value("passwordHash").toString();
        r.codeHash = o.value("codeHash").toString().toLatin1();
        r.codeExpiry = parseTime(o.value("codeExpiry"));
        r.codeAttempts = o.value("codeAttempts").toInt();
        r.resetHash = o.value("resetHash").toString().toLatin1();
        r.resetExpiry = parseTime(o.value("resetExpiry"));
        r.resetAttempts = o.value("resetAttempts").toInt();
        records_.emplace(r.user.uid, std::move(r));
    }
    // Emptied only after the file has parsed. On the early returns above, the locks already in
    // memory stay in force.
    throttles_.clear();
    const QJsonObject throttles = root.value("throttle").toObject();
    for (auto it = throttles.begin(); it != throttles.end(); ++it) {
        AttemptThrottle t;
        t.failures = it.value().toObject().value("failures").toInt();
        t.lockedUntil = parseTime(it.value().toObject().value("lockedUntil"));
        throttles_.emplace(it.key(), t);
    }
    // The file only says who was signed in; the keychain secret proves it.
    const QString current = root.value("currentUid").toString();
    // An id without an account is dropped, so after load() rememberedUid_ is either empty or a key
    // of records_.
    if (records_.count(current))
        rememberedUid_ = current;
}

// Turns the remembered id into a signed-in one if the stored secret hashes to the value in the
// file. It does nothing when someone is already signed in or nobody is remembered.
QCoro::Task<> EmbeddedAccountService::restoreSession()
{
    // A copy, because rememberedUid_ can change while the secret store is being read.
    const QString uid = rememberedUid_;
    if (!currentUid_.isEmpty() || uid.isEmpty())
        co_return;
    std::optional<QByteArray> stored;
    try {
        stored = co_await options_.secrets->read(sessionSecretKey(uid));
    } catch (const std::exception& e) {
        qCWarning(lcAccounts) << "keychain could not be read; signed out for this run:" << e.what();
        // Neither the file nor rememberedUid_ is changed here, so a fault in the keychain is not
        // taken for a missing secret.
        co_return;
    }
    // A sign-in or a reload may have finished during the wait; the answer then belongs to an
    // outdated question and is dropped.
    if (rememberedUid_ != uid || !currentUid_.isEmpty() || !records_.count(uid))
        co_return;
    const QByteArray expected = records_.at(uid).sessionHash;
    // With no secret stored this stays empty, and so is the file's hash after a sign-out. Both
    // sizes would then be 0 and compare as equal, which is why the test below asks for the secret
    // first.
    const QByteArray actual = stored ? sha256Hex(*stored) : QByteArray();
    rememberedUid_.clear();
    if (!stored || stored->isEmpty() || expected.size() != actual.size()
        || sodium_memcmp(expected.constData(), actual.constData(), size_t(actual.size())) != 0) {
        qCInfo(lcAccounts) << "remembered session has no matching keychain secret; signing out";
        // Set just for the next call: dropSessionLocally() clears the hash of the account in
        // currentUid_ and emits the signal only if there is one.
        currentUid_ = uid;
        dropSessionLocally();
        co_return;
    }
    currentUid_ = uid;
    // Kept in memory so that getIdToken() need not ask the secret store again. The signal comes
    // last, when listeners already see the new state.
    sessionRefresh_ = *stored;
    emit currentUserChanged();
}

// Writes the given state to the file and adopts it in memory only when that has worked. On failure
// it throws "internal-error", with records_ and currentUid_ as they were, so callers should change
// their own session fields after this call.
void EmbeddedAccountService::commit(Records records, QString currentUid)
{
    QJsonObject users;
    for (const auto& [uid, r] : records) {
        QJsonArray providers;
        for (const UserInfo& info : r.user.providerData)
            providers.append(toJson(info));
        users.insert(uid, QJsonObject{{"email", r.user.email},
                                      {"emailVerified", r.user.emailVerified},
                                      {"displayName", r.user.displayName},
                                      {"photoUrl", r.user.photoUrl},
                                      {"creationTime", isoTime(r.user.creationTime)},
                                      {"lastSignInTime", isoTime(r.user.lastSignInTime)},
                                      {"providers", providers},
                                      {"sessionHash", QString::fromLatin1(r.sessionHash)},
                                      {"passwordHash", r.passwordHash},
                                      {"codeHash", QString::fromLatin1(r.codeHash)},
                                      {"codeExpiry", isoTime(r.codeExpiry)},
                                      {"codeAttempts", r.codeAttempts},
                                      {"resetHash", QString::fromLatin1(r.resetHash)},
                                      {"resetExpiry", isoTime(r.resetExpiry)},
                                      {"resetAttempts", r.resetAttempts}});
    }
    QJsonObject throttles;
    // The locks come from the member and not from a parameter: callers change throttles_ first,
    // and their next commit() carries the change to the file.
    for (const auto& [key, t] : throttles_)
        throttles.insert(key, QJsonObject{{"failures", t.failures}, {"lockedUntil", isoTime(t.lockedUntil)}});
    const QJsonObject root{
        {"version", kFileVersion}, {"currentUid", currentUid}, {"users", users}, {"throttle", throttles}};
    QSaveFile file(options_.filePath);
    // QSaveFile writes to a temporary file and puts it in place in commit(), so a failure at any
    // of the three steps leaves the former account file whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit()) {
        qCWarning(lcAccounts) << "account file cannot be written:" << file.errorString();
        throw AuthException(QStringLiteral("internal-error"), QStringLiteral("The account could not be saved."));
    }
    records_ = std::move(records);
    currentUid_ = std::move(currentUid);
    // From here currentUid_ alone says who is signed in. A restoreSession() still waiting for its
    // secret sees the emptied id and gives up.
    rememberedUid_.clear();
}

// Gives a copy, so the caller's value does not follow later changes. An id that is merely
// remembered does not count as signed in.
std::optional<AccountUser> EmbeddedAccountService::currentUser() const
{
    auto it = records_.find(currentUid_);
    if (currentUid_.isEmpty() || it == records_.end())
        return std::nullopt;
    return it->second.user;
}

QList<AccountUser> EmbeddedAccountService::users() const
{
    QList<AccountUser> out;
    for (const auto& [uid, r] : records_)
        out.append(r.user);
    return out;
}

void EmbeddedAccountService::setCredentialVerifier(const QString& providerId,
                                                   std::shared_ptr<CredentialVerifier> verifier)
{
    // A second verifier for the same provider replaces the first; a sign-in already waiting keeps
    // its own through the shared pointer.
    verifiers_.insert(providerId, std::move(verifier));
}

// Refuses before any verification starts: a provider without a verifier gives
// "operation-not-allowed", a credential without an ID token "invalid-credential".
std::shared_ptr<CredentialVerifier> EmbeddedAccountService::verifierFor(const AuthCredential& credential) const
{
    auto verifier = verifiers_.value(credential.providerId);
    if (!verifier)
        throw AuthException(QStringLiteral("operation-not-allowed"),
                            QStringLiteral("Sign-in with %1 is not enabled.").arg(credential.providerId));
    if (credential.idToken.isEmpty())
        throw AuthException(QStringLiteral("invalid-credential"), QStringLiteral("The credential has no ID token."), {},
                            credential);
    return verifier;
}

// Both parts have to match, because a subject is unique only within its provider. Returns an empty
// id when no account has the pair.
QString EmbeddedAccountService::findByProvider(const QString& providerId, const QString& subject) const
{
    for (const auto& [uid, r] : records_)
        for (const UserInfo& info : r.user.providerData)
            if (info.providerId == providerId && info.uid == subject)
                return uid;
    return {};
}

QString EmbeddedAccountService::findByEmail(const QString& email) const
{
    // Without this test, an identity that brings no address would match the first account that has
    // none either.
    if (email.isEmpty())
        return {};
    for (const auto& [uid, r] : records_)
        if (r.user.email.compare(email, Qt::CaseInsensitive) == 0)
            return uid;
    return {};
}

// The account is found by the provider and subject in the verified token, not by the address. A
// first sign-in makes the record, a later one refreshes it, and both end in startSession(), which
// does the writing.
QCoro::Task<UserCredential> EmbeddedAccountService::signInWithCredential(AuthCredential credential)
{
    auto verifier = verifierFor(credential);
    const VerifiedIdentity id = co_await verifier->verifyCredential(credential);
    const QDateTime now = Clock::current().nowUtc();

    // Copied after the wait, so that changes made while the token was being checked are not
    // overwritten by the commit.
    Records records = records_;
    QString uid = findByProvider(id.providerId, id.subject);
    const bool isNew = uid.isEmpty();
    if (isNew) {
        // One account per e-mail: a second provider is added by linking, not
        // by signing in, so nobody takes over an account through a provider
        // that merely reports the same address.
        if (!findByEmail(id.email).isEmpty())
            throw AuthException(QStringLiteral("account-exists-with-different-credential"),
                                QStringLiteral("An account already exists with the same e-mail address."), id.email,
                                credential);
        uid = newUid();
        Record r;
        r.user.uid = uid;
        r.user.email = id.email;
        r.user.emailVerified = id.emailVerified;
        r.user.displayName = id.displayName;
        r.user.photoUrl = id.photoUrl;
        r.user.creationTime = now;
        r.user.providerData.append({id.providerId, id.subject, id.email, id.displayName, id.photoUrl});
        records.emplace(uid, std::move(r));
    }
    Record& r = records.at(uid);
    // Refreshes just the entry of the provider used. Empty values are skipped, since they mean
    // "not sent this time" and would otherwise wipe what an earlier sign-in brought.
    for (UserInfo& info : r.user.providerData) {
        if (info.providerId != id.providerId)
            continue;
        // Apple sends the name and e-mail only on the first sign-in.
        if (!id.email.isEmpty())
            info.email = id.email;
        if (!id.displayName.isEmpty())
            info.displayName = id.displayName;
        if (!id.photoUrl.isEmpty())
            info.photoUrl = id.photoUrl;
    }
    // The account's own fields are filled only while empty: a name it already has stays, even when
    // the provider's entry above takes a new one.
    if (r.user.email.isEmpty())
        r.user.email = id.email;
    if (!id.email.isEmpty() && r.user.email.compare(id.email, Qt::CaseInsensitive) == 0 && id.emailVerified)
        r.user.emailVerified = true;
    if (r.user.displayName.isEmpty())
        r.user.displayName = id.displayName;
    if (r.user.photoUrl.isEmpty())
        r.user.photoUrl = id.photoUrl;
    r.user.lastSignInTime = now;
    QVariantMap profile;
    profile.insert(QStringLiteral("sub"), id.subject);
    profile.insert(QStringLiteral("email"), id.email);
    profile.insert(QStringLiteral("name"), id.displayName);
    profile.insert(QStringLiteral("picture"), id.photoUrl);
    co_return co_await startSession(std::move(records), uid, id.providerId, isNew, profile, credential);
}

// The common end of the credential and password sign-ins. uid must already be a key of records. It
// makes a new secret, commits its hash, stores the secret, then emits; a failed commit leaves the
// running session and the secret store untouched.
QCoro::Task<UserCredential> EmbeddedAccountService::startSession(Records records, QString uid, QString providerId,
                                                                 bool isNew, QVariantMap profile,
                                                                 AuthCredential credential)
{
    Record& r = records.at(uid);
    r.user.lastSignInTime = Clock::current().nowUtc();
    // 32 random bytes become 43 characters of base64url. The secret goes to the secret store and
    // the file gets its hash, so the file alone cannot restore a session.
    const QByteArray refresh = b64url(randomBytes(32));
    r.sessionHash = sha256Hex(refresh);
    // Read before commit(), which replaces currentUid_. It is empty when nobody was signed in, and
    // then no record matches it below.
    const QString previousUid = currentUid_;
    const bool switched = previousUid != uid;
    // Signing in as someone else ends the previous person's session.
    if (switched && records.count(previousUid))
        records.at(previousUid).sessionHash.clear();
    commit(std::move(records), uid);
    sessionRefresh_ = refresh;
    // The cached token was minted for the former session, perhaps for another person, so the next
    // getIdToken() has to make a new one.
    cachedIdToken_.clear();
    lastProviderId_ = providerId;
    try {
        // A failure here does not undo the sign-in: sessionRefresh_ serves this run, but the next
        // start finds no matching secret and signs out. The new secret is written before the old
        // one is removed.
        co_await options_.secrets->write(sessionSecretKey(uid), refresh);
        if (switched && !previousUid.isEmpty())
            co_await options_.secrets->remove(sessionSecretKey(previousUid));
    } catch (const std::exception& e) {
        qCWarning(lcAccounts) << "session could not be kept in the keychain; it ends with this run:" << e.what();
    }
    // Signing in again as the same person is reported as a change of details, not of person.
    if (switched)
        emit currentUserChanged();
    else
        emit userChanged();

    UserCredential out;
    out.user = records_.at(uid).user;
    out.additionalUserInfo = AdditionalUserInfo{isNew, providerId, profile};
    // The two empty fields are the ID and access tokens, so the result carries none back to the
    // caller.
    out.credential = AuthCredential{credential.providerId, credential.signInMethod, {}, {}};
    co_return out;
}

// Refuses what it can before the token is verified, then checks the rest against the verified
// identity. The session and the sign-in time stay as they are, so linking does not extend the
// window for a recent sign-in.
QCoro::Task<UserCredential> EmbeddedAccountService::linkWithCredential(AuthCredential credential)
{
    if (currentUid_.isEmpty())
        throw noCurrentUser();
    auto verifier = verifierFor(credential);
    {
        // The reference lives only inside this block: the wait further down may replace records_
        // and leave it dangling.
        const AccountUser& user = records_.at(currentUid_).user;
        if (user.hasProvider(credential.providerId))
            throw AuthException(QStringLiteral("provider-already-linked"),
                                QStringLiteral("The account already has this provider."), user.email, credential);
        const QDateTime now = Clock::current().nowUtc();
        // An age equal to the window still passes: with a window of 300 seconds, 300 is accepted
        // and 301 refused. An account with no recorded sign-in time is refused too.
        if (!user.lastSignInTime.isValid()
            || user.lastSignInTime.secsTo(now) > qint64(options_.recentLoginWindow.count()))
            throw AuthException(QStringLiteral("requires-recent-login"),
                                QStringLiteral("This operation needs a recent sign-in. Sign in again."), user.email,
                                credential);
    }
    const QString uid = currentUid_;
    const VerifiedIdentity id = co_await verifier->verifyCredential(credential);
    // The account that asked may have been signed out during the wait; the link must not land on
    // whoever is signed in now.
    if (currentUid_ != uid)
        throw noCurrentUser();

    const QString holder = findByProvider(id.providerId, id.subject);
    // A holder equal to uid passes here and is refused further down as "provider-already-linked",
    // which describes the case better.
    if (!holder.isEmpty() && holder != uid)
        throw AuthException(QStringLiteral("credential-already-in-use"),
                            QStringLiteral("This credential is already linked to another account."), id.email,
                            credential);
    const QString emailOwner = findByEmail(id.email);
    if (!emailOwner.isEmpty() && emailOwner != uid)
        throw AuthException(QStringLiteral("email-already-in-use"),
                            QStringLiteral("The e-mail address is already in use by another account."), id.email,
                            credential);

    Records records = records_;
    Record& r = records.at(uid);
    // Asked a second time because another link may have finished during the wait, and because this
    // id comes from the verified identity rather than from the caller's credential.
    if (r.user.hasProvider(id.providerId))
        throw AuthException(QStringLiteral("provider-already-linked"),
                            QStringLiteral("The account already has this provider."), r.user.email, credential);
    r.user.providerData.append({id.providerId, id.subject, id.email, id.displayName, id.photoUrl});
    // The address and its verified flag are taken together, so the flag never vouches for an
    // address from elsewhere.
    if (r.user.email.isEmpty()) {
        r.user.email = id.email;
        r.user.emailVerified = id.emailVerified;
    }
    if (r.user.displayName.isEmpty())
        r.user.displayName = id.displayName;
    if (r.user.photoUrl.isEmpty())
        r.user.photoUrl = id.photoUrl;
    commit(std::move(records), uid);
    emit userChanged();

    UserCredential out;
    out.user = records_.at(uid).user;
    out.additionalUserInfo = AdditionalUserInfo{false, id.providerId, {}};
    out.credential = AuthCredential{credential.providerId, credential.signInMethod, {}, {}};
    co_return out;
}

// Reads the file again and keeps the session only if the secret in memory still fits it. Otherwise
// the session is dropped and "user-not-found" thrown, also when the account exists but its session
// was replaced.
QCoro::Task<> EmbeddedAccountService::reload()
{
    if (currentUid_.isEmpty())
        throw noCurrentUser();
    // Copied first, because load() empties currentUid_.
    const QString uid = currentUid_;
    load();  // another instance of the program may have changed the accounts
    // Still ours when the file still names us with the session we hold.
    if (rememberedUid_ == uid && records_.count(uid) && !sessionRefresh_.isEmpty()
        && records_.at(uid).sessionHash == sha256Hex(sessionRefresh_)) {
        currentUid_ = uid;
        rememberedUid_.clear();
    }
    // After load() the id is set again only by the proof above, so a mismatch means that the proof
    // failed.
    if (currentUid_ != uid || !records_.count(uid)) {
        dropSessionLocally();
        throw AuthException(QStringLiteral("user-not-found"), QStringLiteral("The account no longer exists."));
    }
    emit userChanged();
    co_return;
}

// Ends the session in memory and in the file without touching the secret store; signOut() removes
// the secret itself. Clearing the hash makes a secret left behind worthless once the file is
// written.
void EmbeddedAccountService::dropSessionLocally()
{
    // Read before commit() empties currentUid_; afterwards there would be no telling whether
    // anyone had been signed in.
    const bool hadUser = !currentUid_.isEmpty();
    Records records = records_;
    if (auto it = records.find(currentUid_); it != records.end())
        it->second.sessionHash.clear();
    try {
        commit(std::move(records), QString());
    } catch (const AuthException&) {
        currentUid_.clear();  // signed out for this run even if the file could not say so
    }
    sessionRefresh_.clear();
    cachedIdToken_.clear();
    if (hadUser)
        emit currentUserChanged();
}

// Returns the cached token or proves the session once more and mints a new one. A secret that is
// missing or no longer fits signs the person out with "user-token-expired"; a secret store that
// cannot be read throws and keeps the session.
QCoro::Task<QString> EmbeddedAccountService::getIdToken(bool forceRefresh)
{
    if (currentUid_.isEmpty())
        throw noCurrentUser();
    const QString uid = currentUid_;
    const QDateTime now = Clock::current().nowUtc();
    // A token with 301 seconds left is handed out again, one with 300 is renewed, so the caller
    // has some time to use it.
    if (!forceRefresh && !cachedIdToken_.isEmpty() && now.secsTo(cachedIdTokenExpiry_) > 300)
        co_return QString(cachedIdToken_);  // a copy: QCoro moves from a returned lvalue

    if (sessionRefresh_.isEmpty()) {
        std::optional<QByteArray> stored;
        try {
            stored = co_await options_.secrets->read(sessionSecretKey(uid));
        } catch (const AuthException&) {
            throw;
        } catch (const std::exception& e) {
            throw keychainUnreadable(e);
        }
        // Without this check, the secret read for the former account would be stored as that of
        // the person now signed in.
        if (currentUid_ != uid)
            throw noCurrentUser();
        if (stored)
            sessionRefresh_ = *stored;
    }
    // Compared at each renewal and not just at start-up, because reading the file again may have
    // brought a hash that another instance wrote.
    const QByteArray expected = records_.at(uid).sessionHash;
    const QByteArray actual = sha256Hex(sessionRefresh_);
    if (sessionRefresh_.isEmpty() || expected.size() != actual.size()
        || sodium_memcmp(expected.constData(), actual.constData(), size_t(actual.size())) != 0) {
        qCInfo(lcAccounts) << "stored session is missing or stale; signing out";
        dropSessionLocally();
        throw AuthException(QStringLiteral("user-token-expired"),
                            QStringLiteral("The session has ended. Sign in again."));
    }
    const AccountUser user = records_.at(uid).user;
    // startSession() sets lastProviderId_, so it is empty after a session restored at start-up;
    // the first linked provider then stands in for the "sign_in_provider" claim.
    QString provider = lastProviderId_;
    if (provider.isEmpty() && !user.providerData.isEmpty())
        provider = user.providerData.first().providerId;
    const QString token = co_await mintIdToken(user, provider);
    if (currentUid_ != uid)
        throw noCurrentUser();
    cachedIdToken_ = token;
    // Counts from the time taken before minting, so the cached expiry is never later than the
    // "exp" inside the token.
    cachedIdTokenExpiry_ = now.addSecs(options_.idTokenLifetime.count());
    co_return token;
}

// Returns the key from memory, else from the secret store, else a new one. A failed read throws
// instead of making a key, since a new key would void the tokens signed with the old one.
QCoro::Task<QByteArray> EmbeddedAccountService::signingKey()
{
    if (!signingKey_.isEmpty())
        co_return QByteArray(signingKey_);
    std::optional<QByteArray> stored;
    try {
        stored = co_await options_.secrets->read(kSigningKeySecret);
    } catch (const AuthException&) {
        throw;
    } catch (const std::exception& e) {
        throw keychainUnreadable(e);
    }
    // Another call may have set the key during the wait; using it keeps the tokens of both calls
    // under one key.
    if (!signingKey_.isEmpty())
        co_return QByteArray(signingKey_);
    // A stored value shorter than 32 bytes counts as no key and is replaced.
    if (stored && stored->size() >= 32) {
        signingKey_ = *stored;
        co_return QByteArray(signingKey_);
    }
    QByteArray key = randomBytes(32);
    try {
        // If the write fails, the key still serves this run, but tokens signed with it will not
        // verify after a restart.
        co_await options_.secrets->write(kSigningKeySecret, key);
    } catch (const std::exception& e) {
        qCWarning(lcAccounts) << "token key kept for this run only:" << e.what();
    }
    if (signingKey_.isEmpty())
        signingKey_ = key;
    co_return QByteArray(signingKey_);
}

// Builds a JWT: header and claims as compact JSON, each in base64url, joined by a dot and followed
// by their HMAC-SHA256. Times are whole seconds, so issued at 1000 with a lifetime of 3600 it
// expires at 4600.
QCoro::Task<QString> EmbeddedAccountService::mintIdToken(AccountUser user, QString providerId)
{
    const QByteArray key = co_await signingKey();
    const qint64 iat = Clock::current().nowUtc().toSecsSinceEpoch();
    const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    const QJsonObject claims{{"iss", kTokenIssuer},
                             {"aud", "kalvento"},
                             {"sub", user.uid},
                             {"user_id", user.uid},
                             {"email", user.email},
                             {"email_verified", user.emailVerified},
                             {"iat", iat},
                             {"exp", iat + qint64(options_.idTokenLifetime.count())},
                             {"auth_time", user.lastSignInTime.toSecsSinceEpoch()},
                             {"sign_in_provider", providerId}};
    const QByteArray signingInput = b64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
                                    + b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The MAC covers the encoded text, dot included, so the verifier can check it without
    // rebuilding the JSON.
    const QByteArray mac = QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256);
    co_return QString::fromLatin1(signingInput + '.' + b64url(mac));
}

// Gives the account's uid for a token signed here, unexpired and naming an existing account, and
// nothing for any other token. A key that cannot be read throws instead, so a fault of the secret
// store is not taken for a bad token.
QCoro::Task<std::optional<QString>> EmbeddedAccountService::verifyIdToken(QString idToken)
{
    const QList<QByteArray> parts = idToken.toLatin1().split('.');
    if (parts.size() != 3)
        co_return std::nullopt;
    const QByteArray key = co_await signingKey();
    const QByteArray expected =
        b64url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], key, QCryptographicHash::Sha256));
    // Checked before any JSON is parsed, so the header and claims below are read only from text
    // that was signed with this key.
    if (expected.size() != parts[2].size()
        || sodium_memcmp(expected.constData(), parts[2].constData(), size_t(expected.size())) != 0)
        co_return std::nullopt;
    const QJsonObject header =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding)).object();
    if (header.value("alg").toString() != QLatin1String("HS256"))
        co_return std::nullopt;
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    if (claims.value("iss").toString() != kTokenIssuer)
        co_return std::nullopt;
    // The second named in "exp" already counts as expired. A missing claim reads as 0 and is
    // refused too.
    if (qint64(claims.value("exp").toDouble()) <= Clock::current().nowUtc().toSecsSinceEpoch())
        co_return std::nullopt;
    const QString uid = claims.value("sub").toString();
    if (!records_.count(uid))
        co_return std::nullopt;
    co_return uid;
}

// Picks up accounts and locks written by other instances while keeping who is signed in here.
// Unlike reload() it neither proves the session again nor emits a signal, so it suits the middle
// of another operation.
void EmbeddedAccountService::reloadAccounts()
{
    const QString current = currentUid_;
    const QString remembered = rememberedUid_;
    load();
    if (records_.count(current))
        currentUid_ = current;
    // Takes the id remembered before, not the one load() just read, so a person signed in by
    // another instance is not adopted here. An id whose account is gone becomes empty.
    rememberedUid_ = records_.count(remembered) ? remembered : QString();
}

// Stores the address's counter in memory and then in the file, so a lock outlasts a restart and
// holds for other instances. A counter of 0 is removed, which keeps the map to addresses with
// failures.
void EmbeddedAccountService::recordThrottle(const QString& key, const AttemptThrottle& throttle)
{
    if (throttle.failures == 0)
        throttles_.erase(key);
    else
        throttles_[key] = throttle;
    try {
        commit(records_, currentUid_);
    } catch (const AuthException&) {
        // Kept in memory for this run: a full disk must not lift a lock.
    }
}

// Makes the account and signs it in at once, with the address unverified until a code comes back.
// The refusals come before the hash, so no work goes into a password that cannot be used.
QCoro::Task<UserCredential> EmbeddedAccountService::createUserWithEmailAndPassword(QString email, QString password)
{
    if (!options_.passwordAccounts)
        throw passwordNotAllowed();
    email = email.trimmed();
    if (!plausibleEmail(email))
        throw AuthException(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is not valid."), email);
    if (password.size() < password_credentials::kMinLength || password.size() > password_credentials::kMaxLength)
        throw AuthException(QStringLiteral("weak-password"),
                            QStringLiteral("The password must have %1 to %2 characters.")
                                .arg(password_credentials::kMinLength)
                                .arg(password_credentials::kMaxLength),
                            email);
    if (!findByEmail(email).isEmpty())
        throw AuthException(QStringLiteral("email-already-in-use"),
                            QStringLiteral("The e-mail address is already in use by another account."), email);
    // Hashed before the file is read again, which keeps the time between that reading and the
    // write short.
    const QString hash = password_credentials::hash(password);
    // Another instance of the program may have made the account meanwhile.
    reloadAccounts();
    if (!findByEmail(email).isEmpty())
        throw AuthException(QStringLiteral("email-already-in-use"),
                            QStringLiteral("The e-mail address is already in use by another account."), email);
    Records records = records_;
    const QString uid = newUid();
    Record r;
    r.user.uid = uid;
    r.user.email = email;
    r.user.emailVerified = false;
    r.user.creationTime = Clock::current().nowUtc();
    // The lower-cased address serves as the subject, while the address as typed is kept for
    // display and mail.
    r.user.providerData.append({kPasswordProviderId, email.toLower(), email, {}, {}});
    r.passwordHash = hash;
    records.emplace(uid, std::move(r));
    QVariantMap profile;
    profile.insert(QStringLiteral("email"), email);
    const AuthCredential credential{kPasswordProviderId, kPasswordProviderId, {}, {}};
    co_return co_await startSession(std::move(records), uid, kPasswordProviderId, true, profile, credential);
}

// Reads the file again, checks the lock, then the password. A failure is counted and saved before
// the refusal; a success clears the counter and goes on to startSession().
QCoro::Task<UserCredential> EmbeddedAccountService::signInWithEmailAndPassword(QString email, QString password)
{
    if (!options_.passwordAccounts)
        throw passwordNotAllowed();
    email = email.trimmed();
    const QString key = email.toLower();
    reloadAccounts();  // the lock and the accounts as every instance of the program left them
    const QDateTime now = Clock::current().nowUtc();
    AttemptThrottle throttle;
    if (auto it = throttles_.find(key); it != throttles_.end())
        throttle = it->second;
    // Asked before the password is looked at: during a lock even the right one is refused.
    // Addresses without an account are counted and locked in the same way.
    if (throttle.locked(now))
        throw AuthException(
            QStringLiteral("too-many-requests"),
            QStringLiteral("Too many failed attempts. Try again in %1 seconds.").arg(throttle.secondsLeft(now)), email);
    const QString uid = findByEmail(email);
    // Also empty for an account made through another provider, which then gets the same refusal as
    // an unknown address.
    const QString stored = uid.isEmpty() ? QString() : records_.at(uid).passwordHash;
    bool ok = false;
    if (stored.isEmpty())
        password_credentials::verifyNothing(password);
    else
        ok = password_credentials::verify(password, stored);
    if (!ok) {
        throttle.fail(now);
        recordThrottle(key, throttle);
        throw wrongPassword();
    }
    // Reaches the file with the commit inside startSession(), so no write of its own is needed.
    throttles_.erase(key);
    QVariantMap profile;
    profile.insert(QStringLiteral("email"), email);
    const AuthCredential credential{kPasswordProviderId, kPasswordProviderId, {}, {}};
    co_return co_await startSession(records_, uid, kPasswordProviderId, false, profile, credential);
}

// Mails a fresh code to the signed-in account and stores its hash. A later code replaces the
// earlier one, so just the latest is valid. An exception from the sender passes through to the
// caller.
QCoro::Task<> EmbeddedAccountService::sendEmailVerificationCode()
{
    if (currentUid_.isEmpty())
        throw noCurrentUser();
    if (!codeSender_)
        throw AuthException(QStringLiteral("mail-not-configured"),
                            QStringLiteral("No mail is configured to send the code."));
    const QString uid = currentUid_;
    const AccountUser user = records_.at(uid).user;
    if (user.email.isEmpty())
        throw AuthException(QStringLiteral("invalid-email"), QStringLiteral("The account has no e-mail address."));
    const QString code = newCode();
    // Sent first and kept only once sent: a send that fails leaves no code
    // waiting that nobody received. A sender kept alive for the wait, should
    // another replace it meanwhile.
    const std::shared_ptr<EmailCodeSender> sender = codeSender_;
    co_await sender->sendVerificationCode(user.email, code);
    // The person may have left during the sending; the code is then not stored and cannot be used.
    if (currentUid_ != uid || records_.find(uid) == records_.end())
        co_return;
    Records records = records_;
    Record& r = records.at(uid);
    r.codeHash = codeHashFor(uid, code);
    // The lifetime starts when the sending is done, so a slow mail server does not shorten it.
    r.codeExpiry = Clock::current().nowUtc().addSecs(options_.verificationCodeLifetime.count());
    r.codeAttempts = 0;
    commit(std::move(records), currentUid_);
}

// A right code verifies the address and is used up; a wrong one costs a try. Wrong, used, expired
// and never sent all give the same refusal.
QCoro::Task<> EmbeddedAccountService::confirmEmailVerificationCode(QString code)
{
    if (currentUid_.isEmpty())
        throw noCurrentUser();
    const QString uid = currentUid_;
    Records records = records_;
    Record& r = records.at(uid);
    const QDateTime now = Clock::current().nowUtc();
    const auto invalid = AuthException(QStringLiteral("invalid-verification-code"),
                                       QStringLiteral("The code is wrong or has expired."), r.user.email);
    // The code is already expired at the moment of codeExpiry itself. An empty hash means that no
    // code is waiting, be it used, out of tries or never sent.
    if (r.codeHash.isEmpty() || !r.codeExpiry.isValid() || now >= r.codeExpiry)
        throw invalid;
    const QByteArray actual = codeHashFor(uid, code.trimmed());
    const bool match = actual.size() == r.codeHash.size()
                       && sodium_memcmp(actual.constData(), r.codeHash.constData(), size_t(actual.size())) == 0;
    if (!match) {
        // A code allows a few tries; then a new one has to be sent.
        if (++r.codeAttempts >= AttemptThrottle::kFreeAttempts)
            r.codeHash.clear();
        // Saved although the call fails, so that a restart does not give the tries back.
        commit(std::move(records), currentUid_);
        throw invalid;
    }
    r.codeHash.clear();
    r.codeExpiry = {};
    r.codeAttempts = 0;
    r.user.emailVerified = true;
    commit(std::move(records), currentUid_);
    // The cached token still carries the old "email_verified" value; the next request mints one
    // with the new value.
    cachedIdToken_.clear();
    emit userChanged();
    co_return;
}

// Refusals for a bad address or missing mail come before the account is looked up, so they are the
// same for every address. A code is stored only for an account with a password.
QCoro::Task<> EmbeddedAccountService::sendPasswordResetCode(QString email)
{
    if (!options_.passwordAccounts)
        throw passwordNotAllowed();
    email = email.trimmed();
    if (!plausibleEmail(email))
        throw AuthException(QStringLiteral("invalid-email"), QStringLiteral("The e-mail address is not valid."), email);
    const std::shared_ptr<EmailCodeSender> sender = codeSender_;
    const auto noMail = [&] {
        return AuthException(QStringLiteral("mail-not-configured"),
                             QStringLiteral("No mail is configured to send the code."), email);
    };
    if (!sender)
        throw noMail();
    // Asked before the lookup: if it were asked only for known addresses, "mail-not-configured"
    // would tell which ones have an account.
    const bool configured = co_await sender->mailConfigured();
    if (!configured)
        throw noMail();
    reloadAccounts();
    const QString uid = findByEmail(email);
    // An address without a local account gets nothing, and is told nothing else.
    if (uid.isEmpty() || records_.at(uid).passwordHash.isEmpty())
        co_return;
    const QString code = newCode();
    // Sent first and kept only once sent, as the verification code.
    co_await sender->sendPasswordResetCode(records_.at(uid).user.email, code);
    // Another instance may have written the file during the sending; committing the older records
    // would undo its changes.
    reloadAccounts();
    if (records_.find(uid) == records_.end())
        co_return;
    Records records = records_;
    Record& r = records.at(uid);
    r.resetHash = resetHashFor(uid, code);
    r.resetExpiry = Clock::current().nowUtc().addSecs(options_.verificationCodeLifetime.count());
    r.resetAttempts = 0;
    commit(std::move(records), currentUid_);
}

// Exchanges a mailed code for a new password and ends the account's session. It signs nobody in;
// the person does so afterwards with the new password.
QCoro::Task<> EmbeddedAccountService::resetPasswordWithCode(QString email, QString code, QString newPassword)
{
    if (!options_.passwordAccounts)
        throw passwordNotAllowed();
    email = email.trimmed();
    // Tested before the code, so a password of the wrong length does not cost one of the tries.
    if (!acceptablePassword(newPassword))
        throw weakPassword(email);
    reloadAccounts();
    const auto invalid = AuthException(QStringLiteral("invalid-verification-code"),
                                       QStringLiteral("The code is wrong or has expired."), email);
    const QString uid = findByEmail(email);
    if (uid.isEmpty())
        throw invalid;
    Records records = records_;
    Record& r = records.at(uid);
    const QDateTime now = Clock::current().nowUtc();
    // An account without a password is refused as well, so this path cannot add a password to one
    // made through another provider.
    if (r.resetHash.isEmpty() || !r.resetExpiry.isValid() || now >= r.resetExpiry || r.passwordHash.isEmpty())
        throw invalid;
    if (!sameHash(resetHashFor(uid, code.trimmed()), r.resetHash)) {
        // A code allows a few tries; then a new one has to be sent.
        if (++r.resetAttempts >= AttemptThrottle::kFreeAttempts)
            r.resetHash.clear();
        commit(std::move(records), currentUid_);
        throw invalid;
    }
    r.passwordHash = password_credentials::hash(newPassword);
    r.resetHash.clear();
    r.resetExpiry = {};
    r.resetAttempts = 0;
    r.user.emailVerified = true;
    // Whoever knew the old password no longer holds a way in.
    r.sessionHash.clear();
    // Lifts a lock left by failed sign-ins, so the new password works at once; the commit below
    // saves it.
    throttles_.erase(email.toLower());
    // Read before commit(), which signs this account out here by passing an empty id. If someone
    // else is signed in, their session goes on.
    const bool wasCurrent = currentUid_ == uid;
    commit(std::move(records), wasCurrent ? QString() : currentUid_);
    if (wasCurrent) {
        sessionRefresh_.clear();
        cachedIdToken_.clear();
        emit currentUserChanged();
    }
    try {
        co_await options_.secrets->remove(sessionSecretKey(uid));
    } catch (const std::exception& e) {
        // The cleared session hash already refuses the old secret.
        qCWarning(lcAccounts) << "old session secret kept in the keychain:" << e.what();
    }
}

// Needs the current password even though the person is signed in. The session hash is left alone,
// so the person stays signed in after the change.
QCoro::Task<> EmbeddedAccountService::changePassword(QString currentPassword, QString newPassword)
{
    if (currentUid_.isEmpty())
        throw noCurrentUser();
    const QString uid = currentUid_;
    // Another instance may have changed the password or removed the account, so the check has to
    // run against the file's present state.
    reloadAccounts();
    if (currentUid_ != uid || records_.find(uid) == records_.end())
        throw noCurrentUser();
    const QString email = records_.at(uid).user.email;
    const QString stored = records_.at(uid).passwordHash;
    if (!options_.passwordAccounts || stored.isEmpty())
        throw passwordNotAllowed();
    // The same counter as in signInWithEmailAndPassword(), so failures here and there add up to
    // one lock.
    const QString key = email.toLower();
    const QDateTime now = Clock::current().nowUtc();
    AttemptThrottle throttle;
    if (auto it = throttles_.find(key); it != throttles_.end())
        throttle = it->second;
    if (throttle.locked(now))
        throw AuthException(
            QStringLiteral("too-many-requests"),
            QStringLiteral("Too many failed attempts. Try again in %1 seconds.").arg(throttle.secondsLeft(now)), email);
    if (!password_credentials::verify(currentPassword, stored)) {
        throttle.fail(now);
        recordThrottle(key, throttle);
        throw wrongPassword();
    }
    // Tested after the current password, so a new one of the wrong length is reported only to
    // someone who knows the old one, and it adds no failure.
    if (!acceptablePassword(newPassword))
        throw weakPassword(email);
    throttles_.erase(key);
    Records records = records_;
    records.at(uid).passwordHash = password_credentials::hash(newPassword);
    commit(std::move(records), currentUid_);
    co_return;
}

// Ends the session locally first, then removes the secret. If the removal throws, the person is
// already signed out here. With nobody signed in it does nothing.
QCoro::Task<> EmbeddedAccountService::signOut()
{
    // Copied because dropSessionLocally() empties currentUid_, and the secret's name is built from
    // it afterwards.
    const QString uid = currentUid_;
    if (uid.isEmpty())
        co_return;
    dropSessionLocally();
    co_await options_.secrets->remove(sessionSecretKey(uid));
}

}  // namespace platform
