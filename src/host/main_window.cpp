#include "host/main_window.h"

#include "host/generated_plugin_registrant.h"
#include "host/window_geometry.h"
#include "main/app_root_view.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kalvento"));
}

void MainWindow::setUp(QScreen* screen)
{
    if (setUpDone_)
        return;
    setUpDone_ = true;

    rootView_ = new AppRootView(this);
    setCentralWidget(rootView_);
    setMinimumSize(kMainWindowMinimumSize.toSize());

    if (!screen)
        screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();

    const InitialWindowPlacement placement = computeInitialWindowPlacement(
        screen ? std::optional<QRectF>(QRectF(screen->availableGeometry())) : std::nullopt);
    if (placement.hasScreen) {
        // Qt places the frame with move() but sizes the client area, and it
        // holds every size to the minimum: the frame is applied as closely as
        // the window system allows.
        const QRect frame = placement.frame.toRect();
        resize(frame.size());
        move(frame.topLeft());
    } else {
        resize(placement.contentSize.toSize());
    }

    RegisterGeneratedPlugins(rootView_->pluginRegistry());

    auto* fileMenu = menuBar()->addMenu(QStringLiteral("Kalvento"));
    QAction* quit = fileMenu->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);
}
