// The network module: everything of the program that speaks through Qt
// Network, behind the small table of network_module.h.
#include "platform/connectivity/module/network_information_connectivity.h"
#include "platform/image_cache/module/network_image_cache.h"
#include "platform/net/network_module.h"
#include "platform/signin/signin_errors.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace platform {

namespace {

// One manager serves all moduleHttpGet() calls. The application object owns it, so it goes away
// with the application; the QPointer then reads null and a later call would create another instead
// of using a dead one.
QNetworkAccessManager& sharedAccess()
{
    static QPointer<QNetworkAccessManager> access;
    if (!access)
        access = new QNetworkAccessManager(QCoreApplication::instance());
    return *access;
}

// Takes the request by value because the coroutine still reads it after suspending. How the
// transfer ended is told through the outcome, and the checks after the wait depend on their order:
// reply gone, still running, too large, then completed.
QCoro::Task<HttpGetResult> moduleHttpGet(HttpGetRequest spec)
{
    QNetworkRequest request(spec.url);
    for (const auto& [name, value] : spec.headers)
        request.setRawHeader(name, value);
    if (spec.timeout.count() > 0)
        request.setTransferTimeout(int(spec.timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         spec.redirects == HttpGetRequest::Redirects::sameOrigin
                             ? QNetworkRequest::SameOriginRedirectPolicy
                             : QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(spec.maxRedirects);
    QPointer<QNetworkReply> reply = sharedAccess().get(request);
    // Shared between the progress handler and this coroutine, so the flag stays valid for
    // whichever of them lives longer.
    auto tooLarge = std::make_shared<bool>(false);
    if (spec.maxBytes > 0) {
        const qint64 limit = spec.maxBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, tooLarge, limit](qint64 received, qint64 total) {
                             // An announced length over the limit stops the transfer early: with a
                             // limit of 1000 and a total of 5000, the first progress report aborts
                             // it. An unknown total is -1 and never exceeds the limit, so then the
                             // received count decides. The flag is set before abort() because
                             // aborting finishes the reply at once and can resume the waiting
                             // coroutine.
                             if (received > limit || total > limit) {
                                 *tooLarge = true;
                                 reply->abort();
                             }
                         });
    }
    // Our own limit a little after the transfer's, for a reply that never
    // reports its end.
    if (spec.timeout.count() > 0)
        co_await qCoro(reply.data()).waitForFinished(spec.timeout + std::chrono::seconds(1));
    else
        co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(-1));

    HttpGetResult result;
    // The reply can be destroyed during the wait, for instance together with its manager, so it
    // must be tested before any use.
    if (!reply) {
        result.outcome = HttpGetResult::Outcome::dropped;
        co_return result;
    }
    // Covers each return below. The reply is released with deleteLater() because this code may be
    // running inside one of the reply's own signals, where a direct delete would pull the object
    // away from under its caller.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    // Still running here means that the wait itself ran out: for a timeout of 5000 ms, after 6000
    // ms.
    if (!reply->isFinished()) {
        reply->abort();
        result.outcome = HttpGetResult::Outcome::timedOut;
        co_return result;
    }
    // Must come before the completed case, since an aborted reply also counts as finished and
    // would look like an ordinary transfer error.
    if (*tooLarge) {
        result.outcome = HttpGetResult::Outcome::tooLarge;
        co_return result;
    }
    result.outcome = HttpGetResult::Outcome::completed;
    // The attribute is invalid when no HTTP response came, as with a refused connection; hasStatus
    // is then false and status 0.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.hasStatus = status.isValid();
    result.status = status.toInt();
    // An HTTP error status counts as a failure too: a 404 gives status 404 and failed = true, and
    // the body is still read below.
    result.failed = reply->error() != QNetworkReply::NoError;
    if (result.failed)
        result.error = reply->errorString();
    result.body = reply->readAll();
    co_return result;
}

// Sets up one sign-in whose objects all belong to `run`. The browser redirect delivers a code, the
// flow exchanges it for tokens, and the end is reported through run->succeed() or run->fail(). The
// returned function closes the local listener; it is empty when no listener could be opened.
std::function<void()> startBrowserFlow(OidcBrowserRun* run, const OidcBrowserFlowSettings& settings)
{
    auto* nam = new QNetworkAccessManager(run);
    auto* oauth = new QOAuth2AuthorizationCodeFlow(nam, run);
    // Port 0 lets the system choose a free port, and the listener is bound to the loopback address
    // only.
    auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, run);
    if (!handler->isListening())
        return {};
    handler->setCallbackText(QStringLiteral("Kalvento: you can close this window and go back to the program."));

    oauth->setAuthorizationUrl(settings.authorizationEndpoint);
    oauth->setAccessTokenUrl(settings.tokenEndpoint);
    oauth->setClientIdentifier(settings.clientId);
    if (!settings.clientSecret.isEmpty())
        oauth->setClientIdentifierSharedKey(settings.clientSecret);
    oauth->setScope(settings.scope);
    oauth->setState(settings.state);
    // The two halves of PKCE travel apart: the challenge goes through the browser, the verifier
    // only with the token request. The values are captured by copy because the function runs
    // later, when `settings` may no longer exist.
    oauth->setModifyParametersFunction([challenge = settings.codeChallenge, verifier = settings.codeVerifier,
                                        nonce = settings.nonce, extra = settings.extraAuthorizationParameters](
                                           QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* params) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            params->insert(QStringLiteral("code_challenge"), challenge);
            params->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            params->insert(QStringLiteral("nonce"), nonce);
            // Inserting into a multimap adds a value beside an existing one, so an extra parameter
            // whose name is already present does not replace it.
            for (auto it = extra.begin(); it != extra.end(); ++it)
                params->insert(it.key(), it.value());
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            params->insert(QStringLiteral("code_verifier"), verifier);
        }
    });

    // Our checks of the redirect run before the flow's own handler (they are
    // connected first), and a refused redirect never reaches the flow.
    QObject::connect(handler, &QAbstractOAuthReplyHandler::callbackReceived, run,
                     [run, oauth, handler, state = settings.state](const QVariantMap& data) {
                         const QString error = data.value(QStringLiteral("error")).toString();
                         const QString received =
                             QUrl::fromPercentEncoding(data.value(QStringLiteral("state")).toString().toUtf8());
                         const QString code = data.value(QStringLiteral("code")).toString();
                         // All three conditions must hold. Otherwise the flow is cut off from the
                         // handler, so that it cannot request tokens for this redirect.
                         const bool accept = error.isEmpty() && received == state && !code.isEmpty();
                         if (!accept)
                             QObject::disconnect(handler, nullptr, oauth, nullptr);
                         // The state is judged before the error: a redirect with
                         // error=access_denied but a foreign state is reported as state-mismatch,
                         // not as canceled.
                         if (received != state)
                             run->fail(SignInException(QStringLiteral("state-mismatch"),
                                                       QStringLiteral("the redirect does not belong to this sign-in")));
                         else if (error == QLatin1String("access_denied"))
                             run->fail(SignInException(QStringLiteral("canceled"),
                                                       QStringLiteral("the person cancelled")));
                         else if (!error.isEmpty())
                             run->fail(SignInException(QStringLiteral("authorization-failed"), error));
                         else if (code.isEmpty())
                             run->fail(SignInException(QStringLiteral("authorization-failed"),
                                                       QStringLiteral("no code")));
                         else
                             run->code = code;
                     });
    // The flow connects itself to the handler here. Moved above the connect call before it, the
    // flow would act on a redirect before the checks had seen it.
    oauth->setReplyHandler(handler);
    QObject::connect(handler, &QAbstractOAuthReplyHandler::tokensReceived, run, [run](const QVariantMap& tokens) {
        // An answer can arrive as a successful transfer and still carry an "error" field, so the
        // content is checked before it counts as success.
        if (tokens.contains(QStringLiteral("error")))
            run->fail(SignInException(QStringLiteral("token-request-failed"),
                                      tokens.value(QStringLiteral("error")).toString()));
        else
            run->succeed(tokens);
    });
    // The reply handler drops failed token requests silently; watch them here.
    const QUrl tokenEndpoint = settings.tokenEndpoint.adjusted(QUrl::RemoveQuery);
    QObject::connect(nam, &QNetworkAccessManager::finished, run, [run, tokenEndpoint](QNetworkReply* reply) {
        // Queries are stripped on both sides, so only scheme, host, path and the like decide
        // whether this was the token request; failures of other requests are ignored.
        if (reply->error() == QNetworkReply::NoError || reply->url().adjusted(QUrl::RemoveQuery) != tokenEndpoint)
            return;
        // peek() leaves the bytes in the reply for its other readers. A body that is not a JSON
        // object parses to an empty one, and the reply's own error text is used; {"error":
        // "invalid_grant"} reports invalid_grant.
        const QJsonObject body = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
        const QString error = body.value("error").toString();
        run->fail(SignInException(QStringLiteral("token-request-failed"),
                                  error.isEmpty() ? reply->errorString() : error));
    });
    QObject::connect(oauth, &QAbstractOAuth::authorizeWithBrowser, run,
                     [run, opener = settings.openBrowser](const QUrl& url) {
                         if (!opener || !opener(url))
                             run->fail(PlatformException(QStringLiteral("browser_unavailable"),
                                                         QStringLiteral("no web browser could be opened")));
                     });
    // Comes last because it emits authorizeWithBrowser directly. If the browser cannot be opened,
    // run->fail() has already been called by the time this function returns.
    oauth->grant();
    // `run` owns the handler and may have destroyed it before the caller asks to close it, hence
    // the guarded pointer.
    return [handler = QPointer<QOAuthHttpServerReplyHandler>(handler)] {
        if (handler)
            handler->close();
    };
}

Connectivity* makeConnectivity()
{
    return new NetworkInformationConnectivity();
}

ImageCache* makeImageCache(const ImageCacheSettings& settings)
{
    return new NetworkImageCache(settings);
}

// Filled by position, so the order must follow the fields of NetworkModuleApi.
const NetworkModuleApi kApi{&makeConnectivity, &makeImageCache, &moduleHttpGet, &startBrowserFlow};

}  // namespace

}  // namespace platform

// networkModule() looks this function up by its plain name, so the C linkage, the name and the
// signature must stay in step with that call.
extern "C" Q_DECL_EXPORT const platform::NetworkModuleApi* kalvento_network_api()
{
    return &platform::kApi;
}
