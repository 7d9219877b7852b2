// kalvento-server: the store's calls for clients over WebSocket with TLS,
// kept in PostgreSQL (PROTOCOL.md beside this file).
#include "document_server.h"
#include "platform/async/report_failures.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QCoro::Task<> startServer(kvserver::DocumentServer* server)
{
    const std::optional<QString> error = co_await server->start();
    if (error) {
        std::fprintf(stderr, "kalvento-server: %s\n", qPrintable(*error));
        QCoreApplication::exit(1);
        co_return;
    }
    // Whoever started us (a script, a test) reads the address from here.
    std::printf("listening on %s\n", qPrintable(server->address()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // The plain Unix event loop: the server has no GLib sources to serve,
    // and each request crosses the loop several times.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalvento-server"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("%s", qPrintable(kvserver::usage()));
        return 0;
    }
    kvserver::ServerConfig config;
    if (const std::optional<QString> error = kvserver::parseArguments(arguments, config)) {
        std::fprintf(stderr, "kalvento-server: %s\n", qPrintable(*error));
        return 2;
    }
    kvserver::DocumentServer server(std::move(config));
    async::reportingFailures(startServer(&server));
    return app.exec();
}
