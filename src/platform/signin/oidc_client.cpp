/*
 * Signs a user in through the system browser and checks ID tokens against the provider's published
 * keys. authenticate() gets the provider's endpoints from discovery(), hands a run object to the
 * network module's browser flow, waits for it to settle and passes the ID token to
 * verifyIdToken(). verifyCredential() enters at that last step with a token obtained elsewhere and
 * translates the failures for the account layer. The discovery document is kept for the life of
 * the client and the keys for up to an hour, while running_ points to the browser run that
 * cancel() can end.
 */
#include "platform/signin/oidc_client.h"

#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "platform/net/loopback_host.h"
#include "platform/net/network_module.h"
#include "platform/registry/on_demand_module.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/id_token.h"
#include "platform/signin/signin_errors.h"
#include "platform/url_opening/url_opener.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcOidc, "platform.signin")

namespace platform {

namespace {

// Draws from the system's random generator and returns text that fits in a URL unescaped. Three
// bytes make four characters, so 32 bytes give 43 and 48 give 64.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Provider endpoints must be protected by TLS; plain HTTP is only accepted
// on this machine's loopback interface.
bool acceptableEndpoint(const QUrl& url)
{
    // An address left out of a discovery document arrives here as an empty QUrl, which is not
    // valid, and is refused.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https")
           || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
}

// Accepts the claim as a JSON boolean or as the string "true"; anything else, a missing claim
// included, counts as false.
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
    // Trailing slashes are dropped only for building the address, so an issuer ending in
    // "/tenant/" does not give a double slash. The issuer setting itself stays as written, because
    // it is later compared exactly.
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
    // Scopes, prompt and timeout are touched only when the file has them, so the defaults of the
    // struct survive otherwise. Skipping empty parts makes repeated spaces harmless.
    if (ini.contains("scopes"))
        s.scopes = ini.value("scopes").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (ini.contains("prompt"))
        s.extraAuthorizationParameters.insert(QStringLiteral("prompt"), ini.value("prompt").toString());
    if (ini.contains("timeout_seconds"))
        s.browserTimeout = std::chrono::seconds(ini.value("timeout_seconds").toInt());
    ini.endGroup();

    // Section "google" gives names such as KALVENTO_GOOGLE_ISSUER. A variable that is set but
    // empty is treated like an unset one, so it cannot blank out a value from the file.
    const QString prefix = QStringLiteral("KALVENTO_") + section.toUpper() + QLatin1Char('_');
    if (const QString v = envValue(prefix + "ISSUER"); !v.isEmpty())
        s.issuer = v;
    if (const QString v = envValue(prefix + "DISCOVERY_URL"); !v.isEmpty())
        s.discoveryUrl = QUrl(v);
    if (const QString v = envValue(prefix + "CLIENT_ID"); !v.isEmpty())
        s.clientId = v;
    if (const QString v = envValue(prefix + "CLIENT_SECRET"); !v.isEmpty())
        s.clientSecret = v;
    // Without this scope the request is plain OAuth and the provider need not return an ID token.
    if (!s.scopes.contains(QStringLiteral("openid")))
        s.scopes.prepend(QStringLiteral("openid"));
    return s;
}

OidcClient::OidcClient(OidcProviderSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings))
{
    // The opener is looked up on each call and not at construction, so one registered after this
    // client was made is still used.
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
        throw PlatformException(
            QStringLiteral("sign_in_failed"),
            QStringLiteral("ApiException: 10: sign-in with %1 is not configured on this installation")
                .arg(settings_.providerId));
}

// The address is taken by value because the coroutine's frame must own it across the wait.
QCoro::Task<QJsonObject> OidcClient::getJson(QUrl url)
{
    if (!acceptableEndpoint(url))
        throw PlatformException(QStringLiteral("sign_in_failed"),
                                QStringLiteral("refusing a provider address without TLS: %1").arg(url.toString()));
    HttpGetRequest request;
    request.url = url;
    request.redirects = HttpGetRequest::Redirects::noLessSafe;
    request.maxRedirects = 50;  // as the network access's own default
    HttpGetResult reply;
    try {
        reply = co_await httpGet(std::move(request));
    } catch (const ModuleUnavailable& e) {
        throw PlatformException(QStringLiteral("network_error"), QString::fromStdString(e.what()));
    }
    // A request can fail in stages: it was dropped, it completed with an error, or it brought a
    // body that is not a JSON object. The first two are reported as network errors, the last as a
    // failed sign-in.
    if (reply.outcome != HttpGetResult::Outcome::completed)
        throw PlatformException(QStringLiteral("network_error"), QStringLiteral("the request was dropped"));
    if (reply.failed)
        throw PlatformException(QStringLiteral("network_error"), reply.error);
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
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
    // The comparison is exact, down to a trailing slash. validate() later holds the token's issuer
    // to the same setting, so a mismatch is reported here before any browser opens.
    if (d.issuer != settings_.issuer)
        throw PlatformException(QStringLiteral("sign_in_failed"),
                                QStringLiteral("the provider's discovery document names another issuer"));
    for (const QUrl& u : {d.authorizationEndpoint, d.tokenEndpoint, d.jwksUri})
        if (!acceptableEndpoint(u))
            throw PlatformException(QStringLiteral("sign_in_failed"),
                                    QStringLiteral("the provider's discovery document has an unusable endpoint"));
    // Stored only after all checks have passed, so a bad or failed answer is fetched anew on the
    // next call.
    discovery_ = d;
    co_return d;
}

QCoro::Task<QJsonArray> OidcClient::keys(bool refresh)
{
    const QDateTime now = Clock::current().nowUtc();
    // Keys 3599 seconds old are still used, at 3600 they are fetched again. An empty set does not
    // count as cached.
    if (!refresh && !keys_.isEmpty() && keysFetchedAt_.isValid() && keysFetchedAt_.secsTo(now) < 3600)
        co_return QJsonArray(keys_);
    const Discovery d = co_await discovery();
    const QJsonObject jwks = co_await getJson(d.jwksUri);
    // Replaced only once the answer is there: if a fetch throws, the earlier keys and their time
    // stay as they were.
    keys_ = jwks.value("keys").toArray();
    // This is the time from before the requests, so a slow answer cannot make the keys look
    // younger than they are.
    keysFetchedAt_ = now;
    co_return QJsonArray(keys_);
}

QCoro::Task<QJsonObject> OidcClient::verifyIdToken(QString idToken, std::optional<QString> nonce)
{
    QJsonArray ks = co_await keys(false);
    // The key id comes from a token not yet checked, which is acceptable because it decides only
    // whether to fetch the keys again; validate() still makes every check.
    const QString kid = idtoken::keyId(idToken);
    // Providers rotate keys; a key we do not know yet is fetched once.
    if (!kid.isEmpty() && !idtoken::hasKey(ks, kid))
        ks = co_await keys(true);
    idtoken::Expectations expected;
    expected.issuer = settings_.issuer;
    expected.audience = settings_.clientId;
    expected.nonce = std::move(nonce);
    // Read after the waits above, so expiry is judged at the moment of the check.
    expected.now = Clock::current().nowUtc();
    co_return idtoken::validate(idToken, ks, expected);
}

QCoro::Task<VerifiedIdentity> OidcClient::verifyCredential(AuthCredential credential)
{
    // Tested up front because the same finding inside discovery() would be a PlatformException,
    // which is reported below as a network failure.
    if (!settings_.isConfigured())
        throw AuthException(QStringLiteral("operation-not-allowed"),
                            QStringLiteral("Sign-in with %1 is not configured.").arg(settings_.providerId), {},
                            credential);
    QJsonObject claims;
    try {
        // No nonce is passed, so validate() leaves out that comparison.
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
    // With only a given name "Ana" the joined text is "Ana " and trimming removes the space; with
    // neither name the result is empty.
    if (id.displayName.isEmpty())
        id.displayName =
            (claims.value("given_name").toString() + QLatin1Char(' ') + claims.value("family_name").toString())
                .trimmed();
    id.photoUrl = claims.value("picture").toString();
    co_return id;
}

void OidcClient::cancel()
{
    // The cast holds because authenticate() stores nothing but an OidcBrowserRun here. The guarded
    // pointer is null once that object is gone, and fail() ignores a run that has already settled.
    if (auto* run = static_cast<OidcBrowserRun*>(running_.data()))
        run->fail(SignInException(QStringLiteral("canceled"), QStringLiteral("cancelled by the program")));
}

QCoro::Task<OidcTokens> OidcClient::authenticate(QStringList scopes)
{
    requireConfigured();
    cancel();  // one browser flow at a time
    const Discovery d = co_await discovery();

    OidcBrowserFlowStarter start = nullptr;
    try {
        start = networkModule().startBrowserFlow;
    } catch (const ModuleUnavailable& e) {
        throw PlatformException(QStringLiteral("sign_in_failed"), QString::fromStdString(e.what()));
    }

    if (scopes.isEmpty())
        scopes = settings_.scopes;
    if (!scopes.contains(QStringLiteral("openid")))
        scopes.prepend(QStringLiteral("openid"));
    OidcBrowserFlowSettings flow;
    flow.authorizationEndpoint = d.authorizationEndpoint;
    flow.tokenEndpoint = d.tokenEndpoint;
    flow.clientId = settings_.clientId;
    flow.clientSecret = settings_.clientSecret;
    flow.scope = scopes.join(QLatin1Char(' '));
    flow.state = randomToken(32);
    if (nonceSource_) {
        // Named, not a temporary in the co_await (GCC 12).
        const NonceSource source = nonceSource_;
        // Whatever standard exception the source throws is turned into the PlatformException that
        // callers of this method already handle.
        try {
            flow.nonce = co_await source();
        } catch (const std::exception& e) {
            throw PlatformException(QStringLiteral("sign_in_failed"),
                                    QStringLiteral("no nonce for the sign-in: %1").arg(QString::fromUtf8(e.what())));
        }
    } else {
        flow.nonce = randomToken(32);
    }
    flow.codeVerifier = randomToken(48);  // 64 characters
    // The challenge is the hash of the verifier's text, not of the random bytes behind it. Only
    // this goes into the authorization request; the verifier follows with the token exchange,
    // where the provider compares the two.
    flow.codeChallenge =
        QString::fromLatin1(QCryptographicHash::hash(flow.codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    flow.extraAuthorizationParameters = settings_.extraAuthorizationParameters;
    flow.openBrowser = opener_;
    const QString nonce = flow.nonce;

    // The client owns the run and the run owns the timer, so deleting either one also ends what
    // hangs below it.
    auto* run = new OidcBrowserRun(this);
    running_ = run;
    auto* timeout = new QTimer(run);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, run, [run] {
        run->fail(SignInException(QStringLiteral("canceled"), QStringLiteral("no answer from the browser in time")));
    });
    timeout->start(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.browserTimeout));

    qCInfo(lcOidc) << "sign-in with" << settings_.providerId << "opened in the browser";
    const std::function<void()> stopListening = start(run, flow);
    // Nothing was started, so the run can be deleted at once. That also clears running_, since it
    // is a QPointer.
    if (!stopListening) {
        delete run;
        throw PlatformException(QStringLiteral("sign_in_failed"), QStringLiteral("no loopback port for the redirect"));
    }
    // The run may already have settled inside start(). Its signal would then be past, and waiting
    // for it would never end.
    if (!run->done)
        co_await qCoro(run, &OidcBrowserRun::settled);

    // Copied out because the run is deleted soon, possibly while the token check below is still
    // waiting for the network.
    const std::exception_ptr error = run->error;
    const QVariantMap tokens = run->tokens;
    const QString code = run->code;
    // A later authenticate() may have put its own run here by now; clearing that would put it out
    // of reach of cancel().
    if (running_ == run)
        running_ = nullptr;
    timeout->stop();
    stopListening();
    // The run lives on for a moment, but nothing should hear from it any more.
    QObject::disconnect(run, nullptr, nullptr, nullptr);
    // Deleted a little later so the page the browser is loading gets through.
    QTimer::singleShot(1000, run, &QObject::deleteLater);
    // Rethrown only after the cleanup, so the listener is stopped and the run released on failure
    // as well.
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
    // The nonce of this run ties the token to this sign-in; one issued for another attempt is
    // refused.
    out.claims = co_await verifyIdToken(out.idToken, nonce);
    co_return out;
}

}  // namespace platform
