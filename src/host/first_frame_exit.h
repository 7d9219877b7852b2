#pragma once

#include <QObject>

class MainWindow;

// For start-up benchmarks: quits the program once its first screen has been
// painted. Started by the --quit-after-first-frame argument.
class FirstFrameExit : public QObject {
    Q_OBJECT
public:
    explicit FirstFrameExit(MainWindow& window);

    static bool requested(const QStringList& arguments);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchCurrentPage();

    MainWindow& window_;
    QObject* page_ = nullptr;
};
