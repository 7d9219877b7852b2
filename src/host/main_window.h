#pragma once

#include <QMainWindow>

class AppRootView;
class QScreen;

// The program's one window: it holds App's root view and registers the
// platform plug-ins once, when it is set up.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Runs the set-up sequence; the program calls it once before showing.
    // `screen` is the screen to open on (nullptr: the primary screen, if any).
    void setUp(QScreen* screen = nullptr);

    AppRootView* rootView() const { return rootView_; }

private:
    AppRootView* rootView_ = nullptr;
    bool setUpDone_ = false;
};
