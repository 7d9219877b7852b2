#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a process to end (SIGTERM from the session or
// the service manager at logout or shutdown, SIGINT from a terminal, SIGHUP
// when the terminal goes) into a Qt signal on the event loop, so the program
// ends as it does when its window closes: its data goes into the file and
// nothing is left to apply at the next start. The handler only writes the
// signal's number to a socket the event loop watches; nothing else is safe
// inside a handler. A second signal of the same kind ends the process at
// once, as if none were handled, should the orderly end hang.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    // On the event loop, once for each signal received.
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
};
