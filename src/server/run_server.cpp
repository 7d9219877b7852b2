#include "run_server.h"

#include "document_server.h"
#include "platform/async/report_failures.h"
#include "platform/mail/smtp_transfer.h"
#include "platform/registry/on_demand_module.h"
#include "platform/signin/rs256_verify.h"

#include <QCoreApplication>

#include <cstdio>

#include <sys/resource.h>

// The SMTP module's entry, linked into the server (CMakeLists.txt).
extern "C" bool kalvento_mail_send(const platform::SmtpTransfer& transfer, long* status, QString* error);
extern "C" bool kalvento_verify_rs256(const QByteArray& modulus, const QByteArray& exponent,
                                      const QByteArray& signingInput, const QByteArray& signature);

namespace kvserver {

namespace {

QCoro::Task<> startServer(DocumentServer* server)
{
    const std::optional<QString> error = co_await server->start();
    if (error) {
        std::fprintf(stderr, "kalvento-server: %s\n", qPrintable(*error));
        QCoreApplication::exit(1);
        co_return;
    }
    // Whoever started us (a script, a test) reads the address from here.
    std::printf("listening on %s\n", qPrintable(server->address()));
    if (!server->config().enforceRules)
        std::printf("WARNING: the access rules are off (--no-enforce-rules): every holder of an access key "
                    "reads and writes the whole database. For the store's own tests only.\n");
    std::fflush(stdout);
}

// Every connection is a descriptor, those still without a key included:
// the soft limit (often 1024) would be reached long before the server's own
// limits, so it is raised to what the system allows.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int runServer(int argc, char** argv, const ConfigAdjust& adjust)
{
    raiseDescriptorLimit();
    // The plain Unix event loop: the server has no GLib sources to serve,
    // and each request crosses the loop several times.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    platform::OnDemandModule::provideLinkedIn(QStringLiteral("kalvento_mail"), "kalvento_mail_send",
                                              reinterpret_cast<void (*)()>(&kalvento_mail_send));
    platform::OnDemandModule::provideLinkedIn(QStringLiteral("kalvento_rs256"), "kalvento_verify_rs256",
                                              reinterpret_cast<void (*)()>(&kalvento_verify_rs256));
    QCoreApplication::setApplicationName(QStringLiteral("kalvento-server"));
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("%s", qPrintable(usage()));
        return 0;
    }
    ServerConfig config;
    std::optional<QString> error;
    if (adjust)
        error = adjust(arguments, config);
    if (!error)
        error = parseArguments(arguments, config);
    if (error) {
        std::fprintf(stderr, "kalvento-server: %s\n", qPrintable(*error));
        return 2;
    }
    DocumentServer server(std::move(config));
    async::reportingFailures(startServer(&server));
    return app.exec();
}

}  // namespace kvserver
