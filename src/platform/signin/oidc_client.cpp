#include "platform/signin/oidc_client.h"

#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/id_token.h"
#include "platform/signin/signin_errors.h"
#include "platform/url_opening/url_opener.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcOidc, "platform.signin")

namespace platform {

namespace {

QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isLoopback(const QUrl& url)
{
    const QHostAddress host(url.host());
    return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

// Provider endpoints must be protected by TLS; plain HTTP is only accepted
// on this machine's loopback interface.
bool acceptableEndpoint(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopback(url));
}

bool claimTrue(const QJsonValue& v)
{
    return v.isBool() ? v.toBool() : v.toString() == QLatin1String("true");
}

QString envValue(const QString& name)
{
    return qEnvironmentVariable(name.toLatin1().constData());
}

}  // namespace

QUrl OidcProviderSettings::effectiveDiscoveryUrl() const
{
    if (discoveryUrl.isValid() && !discoveryUrl.isEmpty())
        return discoveryUrl;
    QString base = issuer;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/.well-known/openid-configuration"));
}

OidcProviderSettings OidcProviderSettings::fromDeployment(const QString& section, const QString& providerId)
{
    OidcProviderSettings s;
    s.providerId = providerId;
    QString path = qEnvironmentVariable("KALVENTO_SIGNIN_CONFIG");
    if (path.isEmpty())
        path = dataFilePath(QStringLiteral("signin.ini"));
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(section);
    s.issuer = ini.value("issuer").toString();
    s.discoveryUrl = QUrl(ini.value("discovery_url").toString());
    s.clientId = ini.value("client_id").toString();
    s.clientSecret = ini.value("client_secret").toString();
    if (ini.contains("scopes"))
        s.scopes = ini.value("scopes").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (ini.contains("prompt"))
        s.extraAuthorizationParameters.insert(QStringLiteral("prompt"), ini.value("prompt").toString());
    if (ini.contains("timeout_seconds"))
        s.browserTimeout = std::chrono::seconds(ini.value("timeout_seconds").toInt());
    ini.endGroup();

    const QString prefix = QStringLiteral("KALVENTO_") + section.toUpper() + QLatin1Char('_');
    if (const QString v = envValue(prefix + "ISSUER"); !v.isEmpty())
        s.issuer = v;
    if (const QString v = envValue(prefix + "DISCOVERY_URL"); !v.isEmpty())
        s.discoveryUrl = QUrl(v);
    if (const QString v = envValue(prefix + "CLIENT_ID"); !v.isEmpty())
        s.clientId = v;
    if (const QString v = envValue(prefix + "CLIENT_SECRET"); !v.isEmpty())
        s.clientSecret = v;
    if (!s.scopes.contains(QStringLiteral("openid")))
        s.scopes.prepend(QStringLiteral("openid"));
    return s;
}

// One run of the browser flow; settles once, with tokens or an error.
class OidcClient::Flow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool done = false;
    std::exception_ptr error;
    QVariantMap tokens;
    QString code;

    template <class E>
    void fail(E e)
    {
        if (done)
            return;
        done = true;
        error = std::make_exception_ptr(std::move(e));
        emit settled();
    }
    void succeed(QVariantMap t)
    {
        if (done)
            return;
        done = true;
        tokens = std::move(t);
        emit settled();
    }

signals:
    void settled();
};

OidcClient::OidcClient(OidcProviderSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), nam_(new QNetworkAccessManager(this))
{
    opener_ = [](const QUrl& url) {
        if (auto* opener = ServiceLocator::find<UrlOpener>())
            return opener->openUrl(url);
        return DesktopUrlOpener().openUrl(url);
    };
}

OidcClient::~OidcClient() = default;

void OidcClient::requireConfigured() const
{
    if (!settings_.isConfigured())
        // The text carries the developer-error code the sign-in screen
        // recognises as "sign-in not configured".
        throw PlatformException(QStringLiteral("sign_in_failed"),
                                QStringLiteral("ApiException: 10: sign-in with %1 is not configured on this installation")
                                    .arg(settings_.providerId));
}

QCoro::Task<QJsonObject> OidcClient::getJson(QUrl url)
{
    if (!acceptableEndpoint(url))
        throw PlatformException(QStringLiteral("sign_in_failed"),
                                QStringLiteral("refusing a provider address without TLS: %1").arg(url.toString()));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nam_->get(request),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        throw PlatformException(QStringLiteral("network_error"), reply->errorString());
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (!doc.isObject())
        throw PlatformException(QStringLiteral("sign_in_failed"),
                                QStringLiteral("the provider answered with no JSON object: %1").arg(url.toString()));
    co_return doc.object();
}

QCoro::Task<OidcClient::Discovery> OidcClient::discovery()
{
    requireConfigured();
    if (discovery_)
        co_return Discovery(*discovery_);  // a copy: QCoro moves from a returned lvalue
    const QJsonObject doc = co_await getJson(settings_.effectiveDiscoveryUrl());
    Discovery d;
    d.issuer = doc.value("issuer").toString();
    d.authorizationEndpoint = QUrl(doc.value("authorization_endpoint").toString());
    d.tokenEndpoint = QUrl(doc.value("token_endpoint").toString());
    d.jwksUri = QUrl(doc.value("jwks_uri").toString());
    if (d.issuer != settings_.issuer)
        throw PlatformException(QStringLiteral("sign_in_failed"),
                                QStringLiteral("the provider's discovery document names another issuer"));
    for (const QUrl& u : {d.authorizationEndpoint, d.tokenEndpoint, d.jwksUri})
        if (!acceptableEndpoint(u))
            throw PlatformException(QStringLiteral("sign_in_failed"),
                                    QStringLiteral("the provider's discovery document has an unusable endpoint"));
    discovery_ = d;
    co_return d;
}

QCoro::Task<QJsonArray> OidcClient::keys(bool refresh)
{
    const QDateTime now = Clock::current().nowUtc();
    if (!refresh && !keys_.isEmpty() && keysFetchedAt_.isValid() && keysFetchedAt_.secsTo(now) < 3600)
        co_return QJsonArray(keys_);
    const Discovery d = co_await discovery();
    const QJsonObject jwks = co_await getJson(d.jwksUri);
    keys_ = jwks.value("keys").toArray();
    keysFetchedAt_ = now;
    co_return QJsonArray(keys_);
}

QCoro::Task<QJsonObject> OidcClient::verifyIdToken(QString idToken, std::optional<QString> nonce)
{
    QJsonArray ks = co_await keys(false);
    const QString kid = idtoken::keyId(idToken);
    // Providers rotate keys; a key we do not know yet is fetched once.
    if (!kid.isEmpty() && !idtoken::hasKey(ks, kid))
        ks = co_await keys(true);
    idtoken::Expectations expected;
    expected.issuer = settings_.issuer;
    expected.audience = settings_.clientId;
    expected.nonce = std::move(nonce);
    expected.now = Clock::current().nowUtc();
    co_return idtoken::validate(idToken, ks, expected);
}

QCoro::Task<VerifiedIdentity> OidcClient::verifyCredential(AuthCredential credential)
{
    if (!settings_.isConfigured())
        throw AuthException(QStringLiteral("operation-not-allowed"),
                            QStringLiteral("Sign-in with %1 is not configured.").arg(settings_.providerId), {},
                            credential);
    QJsonObject claims;
    try {
        claims = co_await verifyIdToken(credential.idToken, std::nullopt);
    } catch (const SignInException& e) {
        throw AuthException(QStringLiteral("invalid-credential"),
                            QStringLiteral("The credential is not valid (%1).").arg(e.reason()), {}, credential);
    } catch (const PlatformException& e) {
        throw AuthException(QStringLiteral("network-request-failed"), e.message(), {}, credential);
    }
    VerifiedIdentity id;
    id.providerId = settings_.providerId;
    id.subject = claims.value("sub").toString();
    id.email = claims.value("email").toString();
    id.emailVerified = claimTrue(claims.value("email_verified"));
    id.displayName = claims.value("name").toString();
    if (id.displayName.isEmpty())
        id.displayName = (claims.value("given_name").toString() + QLatin1Char(' ')
                          + claims.value("family_name").toString()).trimmed();
    id.photoUrl = claims.value("picture").toString();
    co_return id;
}

void OidcClient::cancel()
{
    if (auto* run = static_cast<Flow*>(running_.data()))
        run->fail(SignInException(QStringLiteral("canceled"), QStringLiteral("cancelled by the program")));
}

QCoro::Task<OidcTokens> OidcClient::authenticate(QStringList scopes)
{
    requireConfigured();
    cancel();  // one browser flow at a time
    const Discovery d = co_await discovery();

    auto* run = new Flow(this);
    running_ = run;
    auto* nam = new QNetworkAccessManager(run);
    auto* oauth = new QOAuth2AuthorizationCodeFlow(nam, run);
    auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, run);
    if (!handler->isListening()) {
        delete run;
        throw PlatformException(QStringLiteral("sign_in_failed"), QStringLiteral("no loopback port for the redirect"));
    }
    handler->setCallbackText(QStringLiteral("Kalvento: you can close this window and go back to the program."));

    oauth->setAuthorizationUrl(d.authorizationEndpoint);
    oauth->setAccessTokenUrl(d.tokenEndpoint);
    oauth->setClientIdentifier(settings_.clientId);
    if (!settings_.clientSecret.isEmpty())
        oauth->setClientIdentifierSharedKey(settings_.clientSecret);
    if (scopes.isEmpty())
        scopes = settings_.scopes;
    if (!scopes.contains(QStringLiteral("openid")))
        scopes.prepend(QStringLiteral("openid"));
    oauth->setScope(scopes.join(QLatin1Char(' ')));

    const QString state = randomToken(32);
    const QString nonce = randomToken(32);
    const QString verifier = randomToken(48);  // 64 characters
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    oauth->setState(state);
    const QVariantMap extra = settings_.extraAuthorizationParameters;
    oauth->setModifyParametersFunction(
        [challenge, verifier, nonce, extra](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* params) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                params->insert(QStringLiteral("code_challenge"), challenge);
                params->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                params->insert(QStringLiteral("nonce"), nonce);
                for (auto it = extra.begin(); it != extra.end(); ++it)
                    params->insert(it.key(), it.value());
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                params->insert(QStringLiteral("code_verifier"), verifier);
            }
        });

    // Our checks of the redirect run before the flow's own handler (they are
    // connected first), and a refused redirect never reaches the flow.
    connect(handler, &QAbstractOAuthReplyHandler::callbackReceived, run,
            [run, oauth, handler, state](const QVariantMap& data) {
                const QString error = data.value(QStringLiteral("error")).toString();
                const QString received =
                    QUrl::fromPercentEncoding(data.value(QStringLiteral("state")).toString().toUtf8());
                const QString code = data.value(QStringLiteral("code")).toString();
                const bool accept = error.isEmpty() && received == state && !code.isEmpty();
                if (!accept)
                    QObject::disconnect(handler, nullptr, oauth, nullptr);
                if (received != state)
                    run->fail(SignInException(QStringLiteral("state-mismatch"),
                                              QStringLiteral("the redirect does not belong to this sign-in")));
                else if (error == QLatin1String("access_denied"))
                    run->fail(SignInException(QStringLiteral("canceled"), QStringLiteral("the person cancelled")));
                else if (!error.isEmpty())
                    run->fail(SignInException(QStringLiteral("authorization-failed"), error));
                else if (code.isEmpty())
                    run->fail(SignInException(QStringLiteral("authorization-failed"), QStringLiteral("no code")));
                else
                    run->code = code;
            });
    oauth->setReplyHandler(handler);
    connect(handler, &QAbstractOAuthReplyHandler::tokensReceived, run, [run](const QVariantMap& tokens) {
        if (tokens.contains(QStringLiteral("error")))
            run->fail(SignInException(QStringLiteral("token-request-failed"),
                                      tokens.value(QStringLiteral("error")).toString()));
        else
            run->succeed(tokens);
    });
    // The reply handler drops failed token requests silently; watch them here.
    const QUrl tokenEndpoint = d.tokenEndpoint.adjusted(QUrl::RemoveQuery);
    connect(nam, &QNetworkAccessManager::finished, run, [run, tokenEndpoint](QNetworkReply* reply) {
        if (reply->error() == QNetworkReply::NoError || reply->url().adjusted(QUrl::RemoveQuery) != tokenEndpoint)
            return;
        const QJsonObject body = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
        const QString error = body.value("error").toString();
        run->fail(SignInException(QStringLiteral("token-request-failed"),
                                  error.isEmpty() ? reply->errorString() : error));
    });
    const BrowserOpener opener = opener_;
    connect(oauth, &QAbstractOAuth::authorizeWithBrowser, run, [run, opener](const QUrl& url) {
        if (!opener || !opener(url))
            run->fail(PlatformException(QStringLiteral("browser_unavailable"),
                                        QStringLiteral("no web browser could be opened")));
    });
    auto* timeout = new QTimer(run);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, run, [run] {
        run->fail(SignInException(QStringLiteral("canceled"), QStringLiteral("no answer from the browser in time")));
    });
    timeout->start(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.browserTimeout));

    qCInfo(lcOidc) << "sign-in with" << settings_.providerId << "opened in the browser";
    oauth->grant();
    if (!run->done)
        co_await qCoro(run, &Flow::settled);

    const std::exception_ptr error = run->error;
    const QVariantMap tokens = run->tokens;
    const QString code = run->code;
    if (running_ == run)
        running_ = nullptr;
    timeout->stop();
    handler->close();
    QObject::disconnect(run, nullptr, nullptr, nullptr);
    // Deleted a little later so the page the browser is loading gets through.
    QTimer::singleShot(1000, run, &QObject::deleteLater);
    if (error) {
        qCInfo(lcOidc) << "sign-in with" << settings_.providerId << "ended without an account";
        std::rethrow_exception(error);
    }

    OidcTokens out;
    out.idToken = tokens.value(QStringLiteral("id_token")).toString();
    out.accessToken = tokens.value(QStringLiteral("access_token")).toString();
    out.authorizationCode = code;
    if (out.idToken.isEmpty())
        throw SignInException(QStringLiteral("invalid-id-token"), QStringLiteral("missing"));
    out.claims = co_await verifyIdToken(out.idToken, nonce);
    co_return out;
}

}  // namespace platform

#include "oidc_client.moc"
