#include "host/app_delegate.h"
#include "host/data_folder_guard.h"
#include "host/first_frame_exit.h"
#include "host/host_style.h"
#include "host/main_window.h"

#include "main/kalvento_application.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/app_info/data_location.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    KalventoApplication app(argc, argv);
    QApplication::setStyle(new HostStyle);
    QApplication::setApplicationName(QStringLiteral("Kalvento"));
    QApplication::setOrganizationName(QStringLiteral("Kalvento"));
    QApplication::setApplicationVersion(QStringLiteral(KALVENTO_VERSION));

    // One running copy per data folder, before anything opens a file there.
    DataFolderGuard guard(platform::dataDirectory());
    if (!guard.acquire()) {
        const QString message = guard.refusalMessage();
        std::fprintf(stderr, "%s\n", qPrintable(message));
        QMessageBox::warning(nullptr, QStringLiteral("Kalvento"), message);
        return 1;
    }

    AppDelegate delegate(app);
    MainWindow window;
    window.setUp();
    if (FirstFrameExit::requested(QCoreApplication::arguments()))
        new FirstFrameExit(window);
    window.show();
    return app.exec();
}
