/*
 * Account service for a device connected to a server: it sends each account operation over the
 * remote store and mirrors the server's answer in user_. Opening an account goes through the
 * session, other operations through store->call(), and adopt() then rebuilds user_ from the
 * identity the store holds. The identity carries only the uid, e-mail, verified flag and provider
 * names, so names, photos and provider subjects learnt from sign-in results are merged in here.
 * StoreErrors from the operations a person asks for become AuthExceptions through accountError(),
 * while restoreSession() and signOut() only log them.
 */
#include "platform/accounts/server_account_service.h"

#include "platform/accounts/password_credentials.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/remote_session.h"
#include "platform/store/store_error.h"

#include <QCborArray>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServerAccounts, "platform.accounts.server")

namespace platform {

namespace {

const QString kPasswordProvider = QStringLiteral("password");

// The server's refusal as the account layer's own error: its message is the
// code the device's accounts use (a lock-out carries its wait).
AuthException accountError(const cloud::StoreError& e, const QString& email)
{
    const QString said = e.message();
    // The server's wrong-password is given out under the code invalid-credential, so callers have
    // one code to handle for a failed sign-in.
    if (said == QLatin1String("wrong-password"))
        return AuthException(QStringLiteral("invalid-credential"),
                             QStringLiteral("The e-mail or the password is wrong."), email);
    // Matched by prefix because the wait follows a colon: from "too-many-requests: 30" the section
    // after it, trimmed, gives "30" for the sentence.
    if (said.startsWith(QLatin1String("too-many-requests"))) {
        const QString seconds = said.section(QLatin1Char(':'), 1).trimmed();
        return AuthException(QStringLiteral("too-many-requests"),
                             QStringLiteral("Too many failed attempts. Try again in %1 seconds.").arg(seconds), email);
    }
    if (said == QLatin1String("email-already-in-use"))
        return AuthException(said, QStringLiteral("The e-mail address is already in use by another account."), email);
    if (said == QLatin1String("invalid-email"))
        return AuthException(said, QStringLiteral("The e-mail address is not valid."), email);
    if (said == QLatin1String("weak-password"))
        return AuthException(said, QStringLiteral("The password is too short or too long."), email);
    if (said == QLatin1String("invalid-verification-code"))
        return AuthException(said, QStringLiteral("The code is wrong or has expired."), email);
    if (said == QLatin1String("mail-not-configured"))
        return AuthException(said, QStringLiteral("No mail is configured to send the code."), email);
    if (said == QLatin1String("code-not-sent"))
        return AuthException(said, QStringLiteral("The code could not be sent."), email);
    if (said == QLatin1String("invalid-credential"))
        return AuthException(said, QStringLiteral("The credential is not valid."), email);
    if (said == QLatin1String("account-exists-with-different-credential"))
        return AuthException(said, QStringLiteral("An account already exists with the same e-mail address."), email);
    if (said == QLatin1String("operation-not-allowed"))
        return AuthException(said, QStringLiteral("This way of signing in is not available on this server."), email);
    if (said == QLatin1String("no-current-user"))
        return AuthException(said, QStringLiteral("No user is signed in."), email);
    if (said == QLatin1String("provider-already-linked"))
        return AuthException(said, QStringLiteral("The account already has this provider."), email);
    if (said == QLatin1String("credential-already-in-use"))
        return AuthException(said, QStringLiteral("This credential is already linked to another account."), email);
    if (said == QLatin1String("requires-recent-login"))
        return AuthException(said, QStringLiteral("This operation needs a recent sign-in. Sign in again."), email);
    // This looks at the error's code, not its message, and comes after the message tests, so a
    // refusal the list above knows keeps its own meaning.
    if (e.code() == QLatin1String("unavailable"))
        return AuthException(QStringLiteral("network-request-failed"), QStringLiteral("The server cannot be reached."),
                             email);
    // An unrecognised refusal reaches the caller only as internal-error, so the log is where its
    // real code and message can be found.
    qCWarning(lcServerAccounts) << "the server refused an account operation:" << e.code() << said;
    return AuthException(QStringLiteral("internal-error"), QStringLiteral("The server refused the sign-in."), email);
}

// The nonce a provider's token must carry for this server connection.
QCoro::Task<QString> serverNonce(std::shared_ptr<cloud::RemoteDocumentStore> store)
{
    // A StoreError is not translated here and goes on to whoever asked for the nonce; an answer
    // without one gives an empty string.
    const QCborMap answer = co_await store->call(QStringLiteral("signInNonce"), QCborMap());
    co_return answer.value(QLatin1StringView("nonce")).toString();
}

}  // namespace

ServerAccountService::ServerAccountService(std::shared_ptr<cloud::RemoteDocumentStore> store,
                                           std::shared_ptr<cloud::RemoteSession> session, QObject* parent)
    : AccountService(parent), store_(std::move(store)), session_(std::move(session))
{}

// Provides this service only when a remote store is registered and has a session. On false nothing
// has been registered, so the caller still has no account service from here.
bool ServerAccountService::registerIfServer(PluginRegistrar& registrar)
{
    auto* store = ServiceLocator::find<cloud::RemoteDocumentStore>();
    if (!store || !store->session())
        return false;
    // The raw pointer from find() is enough for the test, but the service keeps the store across
    // suspended calls and so needs a share in its ownership.
    std::shared_ptr<cloud::RemoteDocumentStore> shared = ServiceLocator::shared<cloud::RemoteDocumentStore>();
    registrar.provide<AccountService>(std::make_shared<ServerAccountService>(shared, store->session()));
    return true;
}

std::optional<AccountUser> ServerAccountService::currentUser() const
{
    return user_;
}

// Makes the given identity the current user; an identity without a uid, such as an empty map,
// means nobody is signed in. What the identity does not carry is taken over from the old user_,
// but only while the uid stays the same, so that one person's name or photo never ends up on
// another's account.
void ServerAccountService::adopt(const QCborMap& identity)
{
    std::optional<AccountUser> now;
    const QString uid = identity.value(QLatin1StringView("uid")).toString();
    const bool same = user_ && user_->uid == uid;
    if (!uid.isEmpty()) {
        AccountUser user;
        user.uid = uid;
        user.email = identity.value(QLatin1StringView("email")).toString();
        user.emailVerified = identity.value(QLatin1StringView("emailVerified")).toBool();
        // The server names the account's ways in; a server that does not
        // knows only password accounts.
        QStringList ways{kPasswordProvider};
        // A missing list and an empty one differ: without the key the account is taken to have a
        // password, while an empty list leaves it with no ways in.
        if (identity.contains(QLatin1StringView("providers"))) {
            ways.clear();
            for (const QCborValue& way : identity.value(QLatin1StringView("providers")).toArray())
                ways.append(way.toString());
        }
        for (const QString& way : ways) {
            UserInfo info;
            info.providerId = way;
            // For a password the provider's uid is the e-mail itself. For the others the identity
            // names no subject, so it stays empty until a sign-in or link on this device supplies
            // it.
            info.uid = way == kPasswordProvider ? user.email : QString();
            info.email = user.email;
            // What a sign-in or a link on this device learnt of a provider
            // (its subject, the person's name and photo) stays.
            if (same)
                for (const UserInfo& known : user_->providerData)
                    if (known.providerId == way)
                        info = known;
            user.providerData.append(info);
        }
        if (same) {
            user.displayName = user_->displayName;
            user.photoUrl = user_->photoUrl;
        }
        now = user;
    }
    // True when someone signs in, signs out or is replaced by a different uid. A refresh of the
    // same user, say with emailVerified now set, emits nothing here, so a caller that needs it
    // told must emit userChanged itself.
    const bool changed = (now.has_value() != user_.has_value()) || (now && !same);
    // Stored before the signal goes out, so a listener that asks currentUser() already sees the
    // new state.
    user_ = now;
    if (changed)
        emit currentUserChanged();
}

// Needs user_ to be set, which both callers check first. adopt() may already have listed this
// provider with a bare entry, so a match is replaced in place and only an unknown provider is
// appended; each provider keeps a single entry.
void ServerAccountService::keepWayIn(const UserInfo& info)
{
    for (UserInfo& known : user_->providerData)
        if (known.providerId == info.providerId) {
            known = info;
            return;
        }
    user_->providerData.append(info);
}

QCoro::Task<> ServerAccountService::restoreSession()
{
    // The local copy keeps the store alive while the coroutine is suspended. The other calls do
    // the same, but those that touch user_ or adopt() afterwards also need the service itself to
    // outlive them.
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    try {
        // The connection presents the kept token at hello; the server says
        // whom it opens.
        co_await store->call(QStringLiteral("ping"), QCborMap());
    } catch (const cloud::StoreError& e) {
        qCWarning(lcServerAccounts) << "the server could not be asked for the session:" << e.code();
        // user_ is left as it was and the caller gets no exception, so a server that cannot be
        // reached does not count as a sign-out.
        co_return;
    }
    adopt(store->identity());
}

// Shared path of sign-up and sign-in, which differ only in the operation name and the isNewUser
// flag; the flag is the caller's word, not the server's.
QCoro::Task<UserCredential> ServerAccountService::openAccount(QString op, QString email, QString password, bool isNew)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    std::shared_ptr<cloud::RemoteSession> session = session_;
    QCborMap body;
    // The e-mail is trimmed but the password below goes out exactly as typed, since spaces may be
    // part of it.
    body.insert(QLatin1StringView("email"), email.trimmed());
    body.insert(QLatin1StringView("password"), password);
    try {
        // Goes through the session rather than store->call(), because this request changes who the
        // connection belongs to; adopt() below then reads the new identity from the store.
        co_await session->open(*store, std::move(op), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email.trimmed());
    }
    adopt(store->identity());
    UserCredential out;
    // Stays empty if the store's identity names no uid after the call.
    out.user = user_;
    AdditionalUserInfo info;
    info.isNewUser = isNew;
    info.providerId = kPasswordProvider;
    out.additionalUserInfo = info;
    co_return out;
}

QCoro::Task<UserCredential> ServerAccountService::createUserWithEmailAndPassword(QString email, QString password)
{
    co_return co_await openAccount(QStringLiteral("signUp"), std::move(email), std::move(password), true);
}

QCoro::Task<UserCredential> ServerAccountService::signInWithEmailAndPassword(QString email, QString password)
{
    co_return co_await openAccount(QStringLiteral("signIn"), std::move(email), std::move(password), false);
}

QCoro::Task<> ServerAccountService::changePassword(QString currentPassword, QString newPassword)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    if (!user_)
        throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    // Copied before the await, because user_ may be replaced or cleared while the request is under
    // way and the error still has to name this address.
    const QString email = user_->email;
    QCborMap body;
    body.insert(QLatin1StringView("currentPassword"), currentPassword);
    body.insert(QLatin1StringView("newPassword"), newPassword);
    try {
        co_await store->call(QStringLiteral("changePassword"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email);
    }
}

// Only the language is taken; the sender is not kept, because the codes are requested from the
// server. It is read once, so a later change of language needs another call, and a null sender
// resets it to the empty string.
void ServerAccountService::setEmailCodeSender(std::shared_ptr<EmailCodeSender> sender)
{
    language_ = sender ? sender->languageCode() : QString();
}

QCoro::Task<> ServerAccountService::sendEmailVerificationCode()
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    if (!user_)
        throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    const QString email = user_->email;
    QCborMap body;
    body.insert(QLatin1StringView("language"), language_);
    try {
        co_await store->call(QStringLiteral("sendEmailVerificationCode"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email);
    }
}

QCoro::Task<> ServerAccountService::confirmEmailVerificationCode(QString code)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    if (!user_)
        throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    const QString email = user_->email;
    QCborMap body;
    body.insert(QLatin1StringView("code"), code.trimmed());
    try {
        co_await store->call(QStringLiteral("confirmEmailVerificationCode"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email);
    }
    // Read after the await but before adopt() replaces user_, so it reflects the latest state and
    // not the one at the start of the call.
    const bool wasVerified = user_ && user_->emailVerified;
    adopt(store->identity());
    // adopt() is silent for an unchanged uid, so the step from unverified to verified is announced
    // here, and only when it really happened.
    if (user_ && user_->emailVerified && !wasVerified)
        emit userChanged();
}

// Needs no signed-in user: the address comes from the caller, and user_ is neither read nor
// changed.
QCoro::Task<> ServerAccountService::sendPasswordResetCode(QString email)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    QCborMap body;
    body.insert(QLatin1StringView("email"), email.trimmed());
    body.insert(QLatin1StringView("language"), language_);
    try {
        co_await store->call(QStringLiteral("sendPasswordResetCode"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email.trimmed());
    }
}

// Changes the password on the server and nothing here: no identity is adopted, so the person still
// has to sign in with the new password.
QCoro::Task<> ServerAccountService::resetPasswordWithCode(QString email, QString code, QString newPassword)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    QCborMap body;
    body.insert(QLatin1StringView("email"), email.trimmed());
    body.insert(QLatin1StringView("code"), code.trimmed());
    body.insert(QLatin1StringView("newPassword"), newPassword);
    try {
        co_await store->call(QStringLiteral("resetPasswordWithCode"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email.trimmed());
    }
}

QCoro::Task<UserCredential> ServerAccountService::signInWithCredential(AuthCredential credential)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    std::shared_ptr<cloud::RemoteSession> session = session_;
    // Refused before any request is sent, and the exception carries the credential back to the
    // caller.
    if (credential.idToken.isEmpty())
        throw AuthException(QStringLiteral("invalid-credential"), QStringLiteral("The credential has no ID token."), {},
                            credential);
    QCborMap body;
    body.insert(QLatin1StringView("providerId"), credential.providerId);
    body.insert(QLatin1StringView("idToken"), credential.idToken);
    QCborMap result;
    try {
        // The result is kept because the profile and isNewUser come only with this answer and are
        // not read from the store's identity.
        result = co_await session->open(*store, QStringLiteral("signInWithIdToken"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, {});
    }
    // Has to run before the profile is merged, since it sets user_ and rebuilds the provider list
    // that keepWayIn() then completes.
    adopt(store->identity());
    if (user_) {
        // The provider's way in, as the device's own accounts list it.
        const QCborMap profile = result.value(QLatin1StringView("profile")).toMap();
        UserInfo info;
        info.providerId = credential.providerId;
        info.uid = profile.value(QLatin1StringView("sub")).toString();
        info.email = user_->email;
        info.displayName = profile.value(QLatin1StringView("name")).toString();
        info.photoUrl = profile.value(QLatin1StringView("picture")).toString();
        keepWayIn(info);
        // A sign-in overwrites the account's name and photo with the provider's, even when the
        // profile has none; linkWithCredential() only fills in what is empty.
        user_->displayName = info.displayName;
        user_->photoUrl = info.photoUrl;
    }
    UserCredential out;
    out.user = user_;
    AdditionalUserInfo info;
    info.isNewUser = result.value(QLatin1StringView("isNewUser")).toBool();
    info.providerId = credential.providerId;
    info.profile = result.value(QLatin1StringView("profile")).toMap().toVariantMap();
    out.additionalUserInfo = info;
    // Only the provider and the method go back to the caller; the two remaining fields are left
    // empty, so the ID token does not travel on with the result.
    out.credential = AuthCredential{credential.providerId, credential.signInMethod, {}, {}};
    co_return out;
}

QCoro::Task<UserCredential> ServerAccountService::linkWithCredential(AuthCredential credential)
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    if (!user_)
        throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    // Remembered so that the check after the await can tell whether the same person is still
    // signed in.
    const QString uid = user_->uid;
    const QString email = user_->email;
    if (credential.idToken.isEmpty())
        throw AuthException(QStringLiteral("invalid-credential"), QStringLiteral("The credential has no ID token."),
                            email, credential);
    QCborMap body;
    body.insert(QLatin1StringView("providerId"), credential.providerId);
    body.insert(QLatin1StringView("idToken"), credential.idToken);
    QCborMap result;
    try {
        result = co_await store->call(QStringLiteral("linkProvider"), std::move(body));
    } catch (const cloud::StoreError& e) {
        throw accountError(e, email);
    }
    // During the call the user may have signed out, or someone else signed in. Going on would read
    // an empty user_ or put this profile on the wrong account, so the call fails here although the
    // server has already accepted the link.
    if (!user_ || user_->uid != uid)
        throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    const QCborMap profile = result.value(QLatin1StringView("profile")).toMap();
    UserInfo info;
    info.providerId = credential.providerId;
    info.uid = profile.value(QLatin1StringView("sub")).toString();
    // The provider's own address, which may differ from the account's; a sign-in records the
    // account's address instead.
    info.email = profile.value(QLatin1StringView("email")).toString();
    info.displayName = profile.value(QLatin1StringView("name")).toString();
    info.photoUrl = profile.value(QLatin1StringView("picture")).toString();
    keepWayIn(info);
    // Linking must not rename the account: a name or photo already there stays, and the provider's
    // is used only to fill a gap.
    if (user_->displayName.isEmpty())
        user_->displayName = info.displayName;
    if (user_->photoUrl.isEmpty())
        user_->photoUrl = info.photoUrl;
    // The uid is the same and adopt() was not called, so this is the only signal that tells
    // listeners of the new provider.
    emit userChanged();

    UserCredential out;
    out.user = user_;
    out.additionalUserInfo = AdditionalUserInfo{false, credential.providerId, {}};
    out.credential = AuthCredential{credential.providerId, credential.signInMethod, {}, {}};
    co_return out;
}

// Takes over the identity the store already holds and asks the server nothing, so it can only show
// what an earlier exchange brought in.
QCoro::Task<> ServerAccountService::reload()
{
    adopt(store_->identity());
    co_return;
}

// Answers with an empty string whatever forceRefresh says, and makes no request.
QCoro::Task<QString> ServerAccountService::getIdToken(bool forceRefresh)
{
    Q_UNUSED(forceRefresh);
    co_return QString();
}

QCoro::Task<> ServerAccountService::signOut()
{
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    std::shared_ptr<cloud::RemoteSession> session = session_;
    try {
        co_await session->signOut(*store);
    } catch (const cloud::StoreError& e) {
        // The token is already forgotten here; the server's copy expires.
        qCWarning(lcServerAccounts) << "the server could not be told of the sign-out:" << e.code();
    }
    // Reached after a StoreError as well, so the person is signed out on this device even when the
    // server did not hear of it. The empty map has no uid, which makes adopt() clear user_ and
    // emit currentUserChanged if someone was signed in.
    adopt(QCborMap());
}

void ServerAccountService::setCredentialVerifier(const QString& providerId,
                                                 std::shared_ptr<CredentialVerifier> verifier)
{
    Q_UNUSED(providerId);
    // The server checks the token; the provider's sign-in only has to carry
    // the nonce the server gives this connection.
    if (!verifier)
        return;
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    // The lambda captures the store and not this, so a nonce can still be fetched after the
    // service is gone. It is a plain function that passes the store as an argument, which
    // serverNonce() copies into its coroutine frame; a coroutine lambda would instead depend on
    // its captures staying alive while suspended.
    verifier->setNonceSource([store] { return serverNonce(store); });
}

}  // namespace platform
