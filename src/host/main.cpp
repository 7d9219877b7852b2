#include "host/app_delegate.h"
#include "host/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalvento"));
    QApplication::setOrganizationName(QStringLiteral("Kalvento"));
    QApplication::setApplicationVersion(QStringLiteral(KALVENTO_VERSION));

    AppDelegate delegate(app);
    MainWindow window;
    window.setUp();
    window.show();
    return app.exec();
}
