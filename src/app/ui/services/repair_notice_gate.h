#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

class AppDialog;
class Navigator;

// Tells the person, once, about files the program set aside by itself (a
// damaged preferences or accounts file, a database log that was not the
// file's): one dialog over the first screen once it is painted, and another
// over whatever page is shown when a notice comes later.
class RepairNoticeGate : public QObject {
    Q_OBJECT
public:
    explicit RepairNoticeGate(Navigator& navigator, QObject* parent = nullptr);

    // Starts showing notices: those waiting now and any posted later.
    void schedule();
    // Shows every notice waiting, in one dialog, unless one is showing.
    QCoro::Task<> showWaiting();

signals:
    void dialogShown(AppDialog* dialog);

private:
    QPointer<Navigator> navigator_;
    bool scheduled_ = false;
    bool showing_ = false;
};
