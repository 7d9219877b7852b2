#pragma once

#include "platform/export.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <functional>

namespace platform {

// One run of the browser sign-in; settles once, with tokens or an error.
class KALVENTO_EXPORT OidcBrowserRun : public QObject {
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

// What the authorization code flow with PKCE needs for one run.
struct OidcBrowserFlowSettings {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QString clientId;
    QString clientSecret;
    QString scope;  // space separated
    QString state;
    QString nonce;
    QString codeChallenge;  // S256 of codeVerifier
    QString codeVerifier;
    QVariantMap extraAuthorizationParameters;
    std::function<bool(const QUrl&)> openBrowser;
};

// Starts the flow on `run`'s behalf: a loopback listener for the redirect,
// the authorization page in the browser, the token exchange. Everything it
// makes belongs to `run`; `run` settles with the tokens or the failure.
// Returns a function that stops listening, or an empty one when no loopback
// port could be had (nothing was started then).
using OidcBrowserFlowStarter = std::function<void()> (*)(OidcBrowserRun* run, const OidcBrowserFlowSettings& settings);

}  // namespace platform
