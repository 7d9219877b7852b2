#pragma once

#include "server_config.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

class QNetworkAccessManager;

namespace kvserver {

// The public keys of the sign-in providers the server takes ID tokens of,
// from the file or address its settings name, kept an hour; a token naming
// a key not yet known has them read again once, since providers rotate keys.
class ProviderKeys {
public:
    explicit ProviderKeys(QList<IdTokenProvider> providers);
    ~ProviderKeys();

    const IdTokenProvider* provider(const QString& providerId) const;
    // The token's claims once the provider's key signed it and it names
    // the provider as issuer, the server's client as audience, `nonce`, and
    // has not expired. Raises StoreError "unauthenticated"
    // "invalid-credential" otherwise, "unavailable" when the keys cannot be
    // read.
    QCoro::Task<QJsonObject> verify(QString providerId, QString idToken, QString nonce);

private:
    QCoro::Task<QJsonArray> keys(IdTokenProvider provider, bool refresh);

    QList<IdTokenProvider> providers_;
    struct Kept {
        QJsonArray keys;
        QDateTime readAt;
    };
    QHash<QString, Kept> kept_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace kvserver
