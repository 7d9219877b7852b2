// Sign-in with a provider's ID token: checked by the server with the
// program's own verifier (platform/signin/id_token.cpp).
#include "provider_keys.h"

#include "platform/clock/clock.h"
#include "platform/signin/id_token.h"
#include "platform/signin/signin_errors.h"
#include "platform/store/store_error.h"

#include <qcoro/qcorosignal.h>

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

Q_LOGGING_CATEGORY(lcProviderKeys, "kalvento.server.signin")

namespace kvserver {

using cloud::StoreError;

namespace {

// Keys read at 12:00:00 are served from memory up to 12:59:59; at 3600 seconds they are read
// again.
constexpr qint64 kKeysKeptSeconds = 3600;
constexpr qint64 kMaxKeysBytes = 1024 * 1024;

[[noreturn]] void keysUnavailable()
{
    throw StoreError(QString::fromLatin1(cloud::errc::Unavailable),
                     QStringLiteral("The sign-in provider's keys cannot be read."));
}

// Takes the "keys" array out of a key document. Text that does not parse, or that has no such
// array, counts as unavailable keys, so a bad document never replaces the kept ones.
QJsonArray keysIn(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject() || !doc.object().value("keys").isArray())
        keysUnavailable();
    return doc.object().value("keys").toArray();
}

}  // namespace

ProviderKeys::ProviderKeys(QList<IdTokenProvider> providers) : providers_(std::move(providers)) {}

// Defined here because the header only forward declares QNetworkAccessManager, and destroying the
// unique_ptr needs the complete type.
ProviderKeys::~ProviderKeys() = default;

// The pointer leads into providers_, and is null for a provider that is not configured.
const IdTokenProvider* ProviderKeys::provider(const QString& providerId) const
{
    for (const IdTokenProvider& p : providers_)
        if (p.providerId == providerId)
            return &p;
    return nullptr;
}

// The provider is taken by value since the coroutine may suspend while fetching, and a reference
// could outlive what it refers to.
QCoro::Task<QJsonArray> ProviderKeys::keys(IdTokenProvider provider, bool refresh)
{
    // Taken before the fetch, so the age of the keys counts from the start of the reading, not its
    // end.
    const QDateTime now = platform::Clock::current().nowUtc();
    if (auto it = kept_.constFind(provider.providerId);
        !refresh && it != kept_.constEnd() && it->readAt.secsTo(now) < kKeysKeptSeconds)
        co_return QJsonArray(it->keys);
    QJsonArray found;
    if (!provider.keysFile.isEmpty()) {
        QFile file(provider.keysFile);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcProviderKeys) << "keys of" << provider.providerId << "unreadable:" << file.errorString();
            keysUnavailable();
        }
        found = keysIn(file.read(kMaxKeysBytes));
    } else {
        if (!network_)
            network_ = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request{QUrl(provider.keysUrl)};
        request.setTransferTimeout(15000);
        // The reply can be destroyed while the coroutine waits; QPointer then turns null, which is
        // checked before any use.
        QPointer<QNetworkReply> reply = network_->get(request);
        co_await qCoro(reply.data(), &QNetworkReply::finished);
        if (!reply)
            keysUnavailable();
        // Deletion waits for the event loop, so the reply can still be read below, where nothing
        // suspends.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(lcProviderKeys) << "keys of" << provider.providerId << "not fetched:" << reply->errorString();
            keysUnavailable();
        }
        found = keysIn(reply->read(kMaxKeysBytes));
    }
    // Reached only after a successful read: a failed refresh throws earlier and leaves the
    // previous entry in place.
    kept_.insert(provider.providerId, Kept{found, now});
    co_return found;
}

QCoro::Task<QJsonObject> ProviderKeys::verify(QString providerId, QString idToken, QString nonce)
{
    const IdTokenProvider* configured = provider(providerId);
    if (!configured)
        throw StoreError(QString::fromLatin1(cloud::errc::FailedPrecondition), QStringLiteral("operation-not-allowed"));
    // Copied so that the settings used after each co_await do not depend on a pointer into the
    // list.
    const IdTokenProvider p = *configured;
    const auto refused = [] {
        return StoreError(QStringLiteral("unauthenticated"), QStringLiteral("invalid-credential"));
    };
    // A token must carry the nonce this connection was given: without one
    // there is nothing to compare, and any token of the person would do.
    if (nonce.isEmpty())
        throw refused();
    QJsonArray known = co_await keys(p, false);
    const QString kid = platform::idtoken::keyId(idToken);
    // A key id missing from the kept set forces one fresh read. If it is still missing, validate
    // decides with the new keys.
    if (!kid.isEmpty() && !platform::idtoken::hasKey(known, kid))
        known = co_await keys(p, true);
    platform::idtoken::Expectations expected;
    expected.issuer = p.issuer;
    expected.audience = p.clientId;
    expected.nonce = nonce;
    expected.now = platform::Clock::current().nowUtc();
    // A SignInException means the token itself was refused and leads to "invalid-credential"
    // below; a PlatformException means it could not be checked and is reported as unavailable.
    try {
        co_return platform::idtoken::validate(idToken, known, expected);
    } catch (const platform::SignInException& e) {
        qCInfo(lcProviderKeys) << "ID token of" << providerId << "refused:" << e.reason();
    } catch (const platform::PlatformException& e) {
        qCWarning(lcProviderKeys) << "ID token of" << providerId << "not checked:" << e.message();
        keysUnavailable();
    }
    throw refused();
}

}  // namespace kvserver
