#pragma once

#include "platform/export.h"

#include <QApplication>

// The program's application object. Once start-up has installed the crash
// hooks, an exception that escapes an event handler (building, laying out or
// painting a view, or any other event) is printed and recorded as a fatal
// crash report, the event is dropped and the program goes on. Before that,
// such an exception ends the program as it would anyway.
//
// It also starts reading the system's fonts on a thread of their own before
// Qt's platform layer starts (font_tables.h).
class KALVENTO_EXPORT KalventoApplication : public QApplication {
    Q_OBJECT
public:
    KalventoApplication(int& argc, char** argv);
    // Waits for the font reading, so it never outlives the platform layer.
    ~KalventoApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    static void setReportingEventErrors(bool on);
    static bool reportingEventErrors();
};
