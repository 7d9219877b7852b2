#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace platform {

// One place a search found.
struct GeocodedPlace {
    double latitude = 0;
    double longitude = 0;
    std::optional<QString> displayName;  // none when the answer has no text for it
};

// The geocoding service's answer: its HTTP status and, for status 200, the
// places it listed (possibly none).
struct GeocodingAnswer {
    int status = 0;
    QList<GeocodedPlace> places;
};

// No answer could be read: no connection, a timeout, a body over the size
// limit, or a body that is not the expected JSON.
class GeocodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Place search by name through the geocoding service of the deployment
// settings (MapSettings::geocodingUrl): GET "/search?q=...&format=json&limit=1".
// The public service asks for at most one request per second from one
// program, so requests from the whole program wait their turn; each answer
// has 10 s and 256 KiB at most, and certificates are checked.
class GeocodingClient {
public:
    GeocodingClient() = delete;

    static constexpr std::chrono::milliseconds kMinimumInterval{1000};
    static constexpr std::chrono::milliseconds kTimeout{10000};
    static constexpr qint64 kMaxBytes = 256 * 1024;
    static constexpr const char* kUserAgent = "Kalvento/1.0";

    // The address searched for `text` (already trimmed) against `service`.
    static QUrl searchUrl(const QUrl& service, const QString& text);

    // Throws GeocodingError when no answer can be read, and when no service
    // is configured.
    static QCoro::Task<GeocodingAnswer> search(QString text);

    // Tests that are not about the rate shorten the wait between requests;
    // the previous value comes back.
    static std::chrono::milliseconds setMinimumIntervalForTesting(std::chrono::milliseconds interval);
};

}  // namespace platform
