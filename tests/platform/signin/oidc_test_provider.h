#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QTcpSocket;

namespace testsupport {

// A small OpenID provider on 127.0.0.1 for the sign-in tests: discovery,
// keys, an authorization endpoint that answers with a redirect, and a token
// endpoint that checks the code, the redirect address and the PKCE verifier.
// Tokens are signed with an RSA key made for the run.
class OidcTestProvider : public QObject {
    Q_OBJECT
public:
    enum class Consent { Approve, Deny, ForgeState };
    enum class TokenFault { None, BadSignature, WrongAudience, WrongIssuer, Expired, ReplayPrevious, NoIdToken };

    struct Identity {
        QString subject = QStringLiteral("google-sub-1");
        QString email = QStringLiteral("ana@example.com");
        bool emailVerified = true;
        QString name = QStringLiteral("Ana Pérez");
        QString picture = QStringLiteral("https://example.com/ana.png");
    };

    explicit OidcTestProvider(QString clientId, QObject* parent = nullptr);
    ~OidcTestProvider() override;

    QString issuer() const;
    const QString& clientId() const { return clientId_; }

    Consent consent = Consent::Approve;
    TokenFault tokenFault = TokenFault::None;
    Identity identity;

    // An ID token for the identity, signed by this provider (or, with
    // validSignature false, by another key under the same key id).
    QString makeIdToken(const Identity& who, const QString& nonce = {}, bool validSignature = true) const;
    // Any claims, signed as this provider would (header alg RS256).
    QString signClaims(const QJsonObject& claims) const { return sign(claims, true); }

    // The simulated browser: fetches the authorization page and follows its
    // redirect to the program's loopback address. Use as the browser opener.
    bool openInBrowser(const QUrl& authorizationUrl);

    // The provider's published keys.
    QJsonObject jwks() const;

    // What the provider saw.
    QList<QUrl> authorizationRequests;
    int tokenRequests = 0;
    int refusedTokenRequests = 0;

private:
    struct PendingCode {
        QString challenge;
        QString nonce;
        QString redirectUri;
        QString clientId;
    };
    struct Request {
        QByteArray method;
        QUrl url;
        QByteArray body;
    };

    void onConnection();
    void handle(QTcpSocket* socket, const Request& request);
    void reply(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType = "application/json",
               const QByteArray& location = {});
    QString sign(const QJsonObject& claims, bool validSignature) const;

    QString clientId_;
    QTcpServer server_;
    QNetworkAccessManager* browser_;
    QHash<QString, PendingCode> codes_;
    QString previousIdToken_;
    QString kid_ = QStringLiteral("test-key-1");
};

}  // namespace testsupport
