#include "main/kalvento_application.h"

#include "async/report_failures.h"
#include "platform/threads/processor_hint.h"

#include <QEvent>
#include <QFontDatabase>
#include <QMetaEnum>
#include <QThread>

namespace {

bool g_reporting = false;

QString describe(const QObject* receiver)
{
    if (!receiver)
        return QStringLiteral("null");
    QString text = QString::fromLatin1(receiver->metaObject()->className());
    if (!receiver->objectName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(receiver->objectName());
    return text;
}

QString describe(const QEvent* event)
{
    if (!event)
        return QStringLiteral("null");
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    return name ? QString::fromLatin1(name) : QString::number(int(event->type()));
}

}  // namespace

KalventoApplication::KalventoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    fontReader_.reset(QThread::create([hint = platform::ProcessorHint::awayFromCaller()] {
        const platform::ProcessorHint::Applied away = hint.apply();
        QFontDatabase::families();
    }));
    fontReader_->start();
}

KalventoApplication::~KalventoApplication()
{
    fontReader_->wait();
}

void KalventoApplication::setReportingEventErrors(bool on)
{
    g_reporting = on;
}

bool KalventoApplication::reportingEventErrors()
{
    return g_reporting;
}

bool KalventoApplication::notify(QObject* receiver, QEvent* event)
{
    if (!g_reporting)
        return QApplication::notify(receiver, event);
    // Describe before delivering: a failing handler may leave either half-built.
    const QStringList information = {QStringLiteral("receptor: ") + describe(receiver),
                                     QStringLiteral("evento: ") + describe(event)};
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        async::reportUncaughtError(async::currentExceptionText(), information);
        return false;
    }
}
