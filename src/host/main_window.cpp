#include "host/main_window.h"

#include "host/generated_plugin_registrant.h"
#include "host/window_geometry.h"
#include "main/app_root_view.h"

#include <QGuiApplication>
#include <QAction>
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
        // holds every size to the minimum: the frame grows to the minimum
        // and stays inside the visible area.
        const QRect frame = fitFrameWithin(placement.frame, kMainWindowMinimumSize, QRectF(screen->availableGeometry()))
                                .toRect();
        resize(frame.size());
        move(frame.topLeft());
    } else {
        resize(placement.contentSize.toSize());
    }

    RegisterGeneratedPlugins(rootView_->pluginRegistry());

    auto* quit = new QAction(tr("Quit"), this);
    // The platform's own quit keys where it names them (a bare X11 or
    // Wayland session names none), and Ctrl+Q always.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcuts(keys);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);
#ifdef Q_OS_MACOS
    // The system menu bar carries the application menu there.
    menuBar()->addMenu(QStringLiteral("Kalvento"))->addAction(quit);
#else
    // No bar inside the window elsewhere: it would take the screens' height.
    // Ctrl+Q still quits.
    addAction(quit);
#endif
}
