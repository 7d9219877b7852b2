#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>

namespace platform {

// One HTTP GET, as the program's own callers make them (place search,
// report pictures, sign-in provider documents). Certificates are always
// checked.
struct HttpGetRequest {
    enum class Redirects {
        sameOrigin,  // only to the same scheme, host and port
        noLessSafe,  // anywhere but from https down to http
    };

    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    Redirects redirects = Redirects::noLessSafe;
    int maxRedirects = 3;
    std::chrono::milliseconds timeout{0};  // 0: none of our own
    qint64 maxBytes = 0;                   // 0: no limit
};

struct HttpGetResult {
    enum class Outcome {
        completed,  // the transfer ended; see status and error
        dropped,    // the request went away before it ended
        timedOut,
        tooLarge,   // the body went past maxBytes
    };

    Outcome outcome = Outcome::dropped;
    bool hasStatus = false;  // an HTTP status came back
    int status = 0;
    bool failed = false;     // the transfer reported an error (no connection, TLS, HTTP error status)
    QString error;           // its description when failed
    QByteArray body;
};

// Runs the request on the program's network access, loading the network
// module first when needed. Throws ModuleUnavailable when it cannot be
// loaded.
QCoro::Task<HttpGetResult> httpGet(HttpGetRequest request);

}  // namespace platform
