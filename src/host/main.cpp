#include "host/app_delegate.h"
#include "host/first_frame_exit.h"
#include "host/host_style.h"
#include "host/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(new HostStyle);
    QApplication::setApplicationName(QStringLiteral("Kalvento"));
    QApplication::setOrganizationName(QStringLiteral("Kalvento"));
    QApplication::setApplicationVersion(QStringLiteral(KALVENTO_VERSION));

    AppDelegate delegate(app);
    MainWindow window;
    window.setUp();
    if (FirstFrameExit::requested(QCoreApplication::arguments()))
        new FirstFrameExit(window);
    window.show();
    return app.exec();
}
