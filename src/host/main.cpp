#include "host/app_delegate.h"
#include "host/main_window.h"

#include "main/kalvento_application.h"

int main(int argc, char* argv[])
{
    KalventoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalvento"));
    QApplication::setOrganizationName(QStringLiteral("Kalvento"));
    QApplication::setApplicationVersion(QStringLiteral(KALVENTO_VERSION));

    AppDelegate delegate(app);
    MainWindow window;
    window.setUp();
    window.show();
    return app.exec();
}
