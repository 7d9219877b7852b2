/*
 * A small OpenID Connect provider on the loopback interface, for testing sign-in without a real
 * one. The client reads the discovery document, the simulated browser calls /authorize and follows
 * the redirect back with a code, and the client trades that code at /token for a signed ID token
 * that it checks against /jwks. Codes tie the two halves together by remembering the challenge,
 * nonce, redirect and client. Tests set the identity, consent and token fault beforehand to choose
 * the outcome. Everything is asynchronous and needs a running event loop.
 */
#include "oidc_test_provider.h"

#include "platform/clock/clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace testsupport {

namespace {

// Tokens and key sets use the URL alphabet without the padding signs.
QByteArray b64url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Keys are made once per test program: RSA generation is the slow part.
EVP_PKEY* providerKey()
{
    // The key lives until the program ends and is shared, so callers must not free it.
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

// A second key that jwks never publishes. Its signatures are well formed but do not verify against
// the provider's key.
EVP_PKEY* strangerKey()
{
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

// Gives the number as big-endian bytes without leading zeros, the form a key set needs. The usual
// exponent 65537 becomes the bytes 1, 0, 1, and so "AQAB" in base64url.
QByteArray bnParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    // Given a null pointer, OpenSSL allocates the number, and it is freed below.
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        throw std::runtime_error("no RSA parameter");
    QByteArray out(BN_num_bytes(bn), Qt::Uninitialized);
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

// Base 36 gives only digits and letters, so the code needs no escaping in a query.
QString randomCode()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36)
           + QString::number(QRandomGenerator::global()->generate64(), 36);
}

}  // namespace

OidcTestProvider::OidcTestProvider(QString clientId, QObject* parent)
    : QObject(parent), clientId_(std::move(clientId)), browser_(new QNetworkAccessManager(this))
{
    // Port 0 lets the system pick a free one, so test programs can run side by side. The issuer's
    // address is therefore known only after this call.
    if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw std::runtime_error("test provider cannot listen");
    connect(&server_, &QTcpServer::newConnection, this, &OidcTestProvider::onConnection);
}

OidcTestProvider::~OidcTestProvider() = default;

// This one string is the base of every endpoint and the iss claim; a client compares them, so they
// must agree.
QString OidcTestProvider::issuer() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

QJsonObject OidcTestProvider::jwks() const
{
    const QJsonObject key{{"kty", "RSA"},
                          {"kid", kid_},
                          {"use", "sig"},
                          {"alg", "RS256"},
                          {"n", QString::fromLatin1(b64url(bnParam(providerKey(), OSSL_PKEY_PARAM_RSA_N)))},
                          {"e", QString::fromLatin1(b64url(bnParam(providerKey(), OSSL_PKEY_PARAM_RSA_E)))}};
    return QJsonObject{{"keys", QJsonArray{key}}};
}

// Builds header.claims.signature, signing exactly the encoded text that is sent. With
// validSignature false the header still names the published key, so a verifier finds a key and
// fails on the signature itself.
QString OidcTestProvider::sign(const QJsonObject& claims, bool validSignature) const
{
    const QJsonObject header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}};
    const QByteArray input = b64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
                             + b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, validSignature ? providerKey() : strangerKey());
    size_t len = 0;
    // The first call has no buffer and only reports the largest size; the second signs and sets
    // the actual length, to which the array is then cut.
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
    QByteArray sig(int(len), Qt::Uninitialized);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
    EVP_MD_CTX_free(ctx);
    sig.resize(int(len));
    return QString::fromLatin1(input + '.' + b64url(sig));
}

// Makes a token directly, with no request to the server. An empty nonce leaves the claim out
// altogether.
QString OidcTestProvider::makeIdToken(const Identity& who, const QString& nonce, bool validSignature) const
{
    const qint64 now = platform::Clock::current().nowUtc().toSecsSinceEpoch();
    QJsonObject claims{{"iss", issuer()},
                       {"aud", clientId_},
                       {"azp", clientId_},
                       {"sub", who.subject},
                       {"email", who.email},
                       {"email_verified", who.emailVerified},
                       {"name", who.name},
                       {"picture", who.picture},
                       {"iat", now},
                       {"exp", now + 3600}};
    if (!nonce.isEmpty())
        claims.insert("nonce", nonce);
    return sign(claims, validSignature);
}

// Plays the person's browser. It returns before any page is loaded, and the requests proceed from
// the event loop.
bool OidcTestProvider::openInBrowser(const QUrl& authorizationUrl)
{
    QNetworkRequest request(authorizationUrl);
    // The redirect is not followed automatically, so the Location can be read here and fetched as
    // a separate request to the client's own listener.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* page = browser_->get(request);
    connect(page, &QNetworkReply::finished, this, [this, page] {
        page->deleteLater();
        const QUrl next = QUrl(QString::fromUtf8(page->rawHeader("Location")));
        // An answer without a Location, such as a 404, ends the visit here.
        if (next.isValid() && !next.isEmpty()) {
            QNetworkReply* landing = browser_->get(QNetworkRequest(next));
            connect(landing, &QNetworkReply::finished, landing, &QObject::deleteLater);
        }
    });
    return true;
}

void OidcTestProvider::onConnection()
{
    // One signal can stand for several waiting connections, so the loop takes them until none is
    // left.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A request may arrive in pieces. The buffer is shared by the successive calls of the
        // handler and goes away with it.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Without the blank line the headers are incomplete, and the handler waits for more
            // data.
            const int headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            qsizetype length = 0;
            // Header names are matched in any letter case, and 15 is the length of
            // "content-length:". A request without the header, such as a GET, keeps length 0.
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line's own bytes: with headers ending at 100 and a body of 20,
            // the request is complete at 124 bytes.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            // A malformed first line gives empty parts instead of an index error, and then falls
            // through to the 404.
            Request request{first.value(0), QUrl(issuer() + QString::fromLatin1(first.value(1))),
                            buffer->mid(headerEnd + 4, length)};
            buffer->clear();
            handle(socket, request);
        });
    }
}

// Sends the whole answer and closes, so a connection serves one request. disconnectFromHost first
// lets the pending bytes go out, and the disconnected signal then deletes the socket.
void OidcTestProvider::reply(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType,
                             const QByteArray& location)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : status == 302 ? " Found" : status == 404 ? " Not Found" : " Bad Request")
                      + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n";
    if (!location.isEmpty())
        head += "Location: " + location + "\r\n";
    socket->write(head + "\r\n" + body);
    socket->disconnectFromHost();
}

// Every path through here replies exactly once, which matters because reply closes the socket.
void OidcTestProvider::handle(QTcpSocket* socket, const Request& request)
{
    const QString path = request.url.path();
    const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };

    if (request.method == "GET" && path == QLatin1String("/.well-known/openid-configuration")) {
        reply(socket, 200,
              json({{"issuer", issuer()},
                    {"authorization_endpoint", issuer() + "/authorize"},
                    {"token_endpoint", issuer() + "/token"},
                    {"jwks_uri", issuer() + "/jwks"},
                    {"code_challenge_methods_supported", QJsonArray{"S256"}}}));
        return;
    }
    if (request.method == "GET" && path == QLatin1String("/jwks")) {
        reply(socket, 200, json(jwks()));
        return;
    }
    if (request.method == "GET" && path == QLatin1String("/authorize")) {
        // Recorded before any check, so tests can also inspect requests that are refused.
        authorizationRequests.append(request.url);
        const QUrlQuery q(request.url);
        const QString redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        const QString state = q.queryItemValue("state", QUrl::FullyDecoded);
        QUrl target(redirect);
        QUrlQuery back;
        // The request must carry an S256 challenge and a nonce, not just the basic parameters.
        // Refusals travel back through the redirect with the state, as a denial does.
        if (q.queryItemValue("response_type") != QLatin1String("code")
            || q.queryItemValue("code_challenge_method") != QLatin1String("S256")
            || q.queryItemValue("code_challenge").isEmpty() || q.queryItemValue("nonce").isEmpty()
            || q.queryItemValue("client_id") != clientId_) {
            back.addQueryItem("error", "invalid_request");
            back.addQueryItem("state", state);
        } else if (consent == Consent::Deny) {
            back.addQueryItem("error", "access_denied");
            back.addQueryItem("state", state);
        } else {
            const QString code = randomCode();
            // What the token request must later prove is stored under the code, along with the
            // nonce that goes into the ID token.
            codes_.insert(code, {q.queryItemValue("code_challenge", QUrl::FullyDecoded),
                                 q.queryItemValue("nonce", QUrl::FullyDecoded), redirect, clientId_});
            back.addQueryItem("code", code);
            // Only the state is wrong here; the code is real, so a client that skipped the state
            // check would go on to get a token.
            back.addQueryItem("state", consent == Consent::ForgeState ? QStringLiteral("forged-state") : state);
        }
        target.setQuery(back);
        reply(socket, 302, "redirecting", "text/plain", target.toEncoded());
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/token")) {
        ++tokenRequests;
        QByteArray form = request.body;
        // Forms write a space as a plus sign, which QUrlQuery leaves alone. It is replaced before
        // percent-decoding, so an encoded %2B still ends up as a plus.
        form.replace('+', ' ');
        const QUrlQuery q(QString::fromUtf8(form));
        const QString code = q.queryItemValue("code", QUrl::FullyDecoded);
        const QString verifier = q.queryItemValue("code_verifier", QUrl::FullyDecoded);
        // The code is used up even if a check below fails. An unknown one gives an entry with an
        // empty challenge, which the condition refuses.
        const PendingCode pending = codes_.take(code);  // a code is good once
        // Hashing the verifier must reproduce the challenge sent to /authorize, which proves that
        // the same client makes both requests.
        const QString challenge = QString::fromLatin1(
            b64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
        if (q.queryItemValue("grant_type") != QLatin1String("authorization_code") || pending.challenge.isEmpty()
            || challenge != pending.challenge || q.queryItemValue("redirect_uri", QUrl::FullyDecoded) != pending.redirectUri
            || q.queryItemValue("client_id", QUrl::FullyDecoded) != pending.clientId) {
            ++refusedTokenRequests;
            reply(socket, 400, json({{"error", "invalid_grant"}}));
            return;
        }
        QJsonObject body{{"access_token", "access-" + randomCode()}, {"token_type", "Bearer"}, {"expires_in", 3600}};
        const qint64 now = platform::Clock::current().nowUtc().toSecsSinceEpoch();
        QJsonObject claims{{"iss", issuer()},
                           {"aud", clientId_},
                           {"azp", clientId_},
                           {"sub", identity.subject},
                           {"email", identity.email},
                           {"email_verified", identity.emailVerified},
                           {"name", identity.name},
                           {"picture", identity.picture},
                           {"nonce", pending.nonce},
                           {"iat", now},
                           {"exp", now + 3600}};
        bool valid = true;
        // Each fault spoils one aspect and leaves the rest valid, so a test shows which check
        // refused the token. The first three leave the claims alone; two of them act after
        // signing.
        switch (tokenFault) {
        case TokenFault::None:
        case TokenFault::ReplayPrevious:
        case TokenFault::NoIdToken:
            break;
        case TokenFault::BadSignature:
            valid = false;
            break;
        case TokenFault::WrongAudience:
            claims.insert("aud", "someone-else");
            claims.insert("azp", "someone-else");
            break;
        case TokenFault::WrongIssuer:
            claims.insert("iss", "https://issuer.invalid");
            break;
        case TokenFault::Expired:
            // Issued two hours ago and expired one hour ago, so the lifetime is still the normal
            // 3600 seconds.
            claims.insert("iat", now - 7200);
            claims.insert("exp", now - 3600);
            break;
        }
        // Signed after the claims were altered, so the signature matches them and only the altered
        // claim can cause a refusal.
        QString idToken = sign(claims, valid);
        // The earlier token is properly signed but carries an old nonce. On the first request
        // there is none to repeat, and the new token is sent.
        if (tokenFault == TokenFault::ReplayPrevious && !previousIdToken_.isEmpty())
            idToken = previousIdToken_;
        // Stores the token chosen above, so repeated replays keep sending the same one. It is kept
        // even when NoIdToken leaves it out of the answer.
        previousIdToken_ = idToken;
        if (tokenFault != TokenFault::NoIdToken)
            body.insert("id_token", idToken);
        reply(socket, 200, json(body));
        return;
    }
    reply(socket, 404, "{}");
}

}  // namespace testsupport
