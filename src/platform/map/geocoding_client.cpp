#include "platform/map/geocoding_client.h"

#include "platform/async/timer_wait.h"
#include "platform/map/map_settings.h"
#include "platform/net/http_get.h"
#include "platform/registry/on_demand_module.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace platform {

namespace {

std::chrono::milliseconds& minimumInterval()
{
    static std::chrono::milliseconds interval = GeocodingClient::kMinimumInterval;
    return interval;
}

// When the next request may leave, on the monotonic clock.
qint64& nextSlotMs()
{
    static qint64 next = 0;
    return next;
}

// When the last request really left.
qint64& lastSentMs()
{
    static qint64 last = std::numeric_limits<qint64>::min() / 2;
    return last;
}

qint64 geocoderNowMs()
{
    return QDeadlineTimer::current().deadline();
}

// "lat"/"lon" are decimal texts; a number is taken too. Out of range is no place.
std::optional<double> coordinate(const QJsonValue& v, double limit)
{
    double d = 0;
    bool ok = false;
    if (v.isString())
        d = v.toString().trimmed().toDouble(&ok);
    else if (v.isDouble())
        d = v.toDouble(), ok = true;
    if (!ok || !std::isfinite(d) || std::abs(d) > limit)
        return std::nullopt;
    return d;
}

}  // namespace

std::chrono::milliseconds GeocodingClient::setMinimumIntervalForTesting(std::chrono::milliseconds interval)
{
    const auto previous = minimumInterval();
    minimumInterval() = interval;
    nextSlotMs() = 0;
    lastSentMs() = std::numeric_limits<qint64>::min() / 2;
    return previous;
}

QUrl GeocodingClient::searchUrl(const QUrl& service, const QString& text)
{
    QUrl url = service;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The setting may name the service's root or its search address.
    if (!path.endsWith(QLatin1String("/search")))
        path += QStringLiteral("/search");
    url.setPath(path);
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(text))
                     + QStringLiteral("&format=json&limit=1"),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<GeocodingAnswer> GeocodingClient::search(QString text)
{
    const MapSettings& settings = MapSettings::current();
    if (!settings.hasGeocoding())
        throw GeocodingError("no geocoding service is configured");
    const QUrl url = searchUrl(settings.geocodingUrl, text);

    // Take the next free slot at once, so requests issued together leave one
    // interval apart in the order they were made. A coarse timer may wake up to
    // 5% early and a busy loop may send a request after its slot, so the wait is
    // precise and is checked again against the last request that really left.
    const qint64 slot = std::max(geocoderNowMs(), nextSlotMs());
    nextSlotMs() = slot + minimumInterval().count();
    for (;;) {
        const qint64 now = geocoderNowMs();
        const qint64 due = std::max(slot, lastSentMs() + minimumInterval().count());
        if (now >= due)
            break;
        QTimer wait;
        wait.setSingleShot(true);
        wait.setTimerType(Qt::PreciseTimer);
        wait.start(std::chrono::milliseconds(due - now));
        co_await async::TimerTimeout(wait);
    }
    lastSentMs() = geocoderNowMs();
    nextSlotMs() = std::max(nextSlotMs(), lastSentMs() + minimumInterval().count());

    HttpGetRequest request;
    request.url = url;
    request.headers = {{"User-Agent", QByteArray(kUserAgent)}, {"Accept", "application/json"}};
    request.redirects = HttpGetRequest::Redirects::sameOrigin;
    request.maxRedirects = 3;
    request.timeout = kTimeout;
    request.maxBytes = kMaxBytes;
    HttpGetResult reply;
    try {
        reply = co_await httpGet(std::move(request));
    } catch (const ModuleUnavailable& e) {
        throw GeocodingError(e.what());
    }
    switch (reply.outcome) {
    case HttpGetResult::Outcome::dropped:
        throw GeocodingError("the request was dropped");
    case HttpGetResult::Outcome::timedOut:
        throw GeocodingError("timeout");
    case HttpGetResult::Outcome::tooLarge:
        throw GeocodingError("answer too large");
    case HttpGetResult::Outcome::completed:
        break;
    }
    if (!reply.hasStatus)
        throw GeocodingError(reply.error.toStdString());
    GeocodingAnswer answer;
    answer.status = reply.status;
    if (answer.status != 200)
        co_return answer;
    const QByteArray body = reply.body;
    if (body.size() > kMaxBytes)
        throw GeocodingError("answer too large");
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray())
        throw GeocodingError("the answer is not a JSON list");
    const QJsonArray list = doc.array();
    if (list.isEmpty())
        co_return answer;
    // Only the first place is used; it must be a readable one.
    if (!list.first().isObject())
        throw GeocodingError("the first place is not an object");
    const QJsonObject first = list.first().toObject();
    const auto lat = coordinate(first.value(QStringLiteral("lat")), 90);
    const auto lon = coordinate(first.value(QStringLiteral("lon")), 180);
    if (!lat || !lon)
        throw GeocodingError("the place has no readable coordinates");
    GeocodedPlace place;
    place.latitude = *lat;
    place.longitude = *lon;
    if (const QJsonValue name = first.value(QStringLiteral("display_name")); name.isString())
        place.displayName = name.toString();
    answer.places.append(place);
    co_return answer;
}

}  // namespace platform
