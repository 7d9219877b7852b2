#include "host/app_delegate.h"
#include "host/data_folder_guard.h"
#include "host/first_frame_exit.h"
#include "host/host_style.h"
#include "host/main_window.h"
#include "host/termination_signals.h"

#include "main/kalvento_application.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/app_info/data_location.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    // Named first: the data folder's default place follows the names.
    QApplication::setApplicationName(QStringLiteral("Kalvento"));
    QApplication::setOrganizationName(QStringLiteral("Kalvento"));

    // One running copy per data folder, before anything opens a file there.
    // Once it is held, the data file starts opening while Qt starts.
    DataFolderGuard guard(platform::dataDirectory());
    const bool held = guard.acquire();
    if (held)
        platform::startOpeningDataFileAhead();

    KalventoApplication app(argc, argv);
    QApplication::setStyle(new HostStyle);
    QApplication::setApplicationVersion(QStringLiteral(KALVENTO_VERSION));

    if (!held) {
        const QString message = guard.refusalMessage();
        std::fprintf(stderr, "%s\n", qPrintable(message));
        QMessageBox::warning(nullptr, QStringLiteral("Kalvento"), message);
        return 1;
    }

    // Asked to end by the session, the system or a terminal, the program
    // ends as when its window closes.
    TerminationSignals endRequests;
    QObject::connect(&endRequests, &TerminationSignals::received, &app, &QCoreApplication::quit);

    int exitCode = 0;
    {
        AppDelegate delegate(app);
        MainWindow window;
        window.setUp();
        if (FirstFrameExit::requested(QCoreApplication::arguments()))
            new FirstFrameExit(window);
        window.show();
        exitCode = app.exec();
    }
    // Whatever the screens wrote goes into the data file before the process
    // goes: a normal end leaves no write-ahead log behind.
    if (auto* db = platform::ServiceLocator::find<cloud::Database>())
        db->terminate();
    return exitCode;
}
