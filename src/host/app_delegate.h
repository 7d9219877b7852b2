#pragma once

#include <QObject>

class QApplication;

// Application-wide behaviour of the program: closing the last window quits.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QApplication& app);

    bool quitsAfterLastWindowClosed() const;

private:
    QApplication& app_;
};
