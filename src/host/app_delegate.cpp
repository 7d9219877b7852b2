/*
 * Sets the application's quit-on-last-window flag at construction and reads it back live.
 */
#include "host/app_delegate.h"

#include <QApplication>

AppDelegate::AppDelegate(QApplication& app) : QObject(&app), app_(app)
{
    app_.setQuitOnLastWindowClosed(true);
}

bool AppDelegate::quitsAfterLastWindowClosed() const
{
    return app_.quitOnLastWindowClosed();
}
