#include "main/kalvento_application.h"

#include "async/report_failures.h"
#include "theme/font_tables.h"

#include <QEvent>
#include <QMetaEnum>

namespace {

bool g_reporting = false;

// What is known of an event before its delivery, kept cheaply: the class is
// static data, the name a shared copy and the type a number. The words are
// made only when a failure is reported, as a failing handler may have freed
// the receiver by then.
struct Delivery {
    const QMetaObject* meta = nullptr;
    QString name;
    int type = -1;
    bool hasReceiver = false;
    bool hasEvent = false;

    QStringList describe() const
    {
        QString receiver = QStringLiteral("null");
        if (hasReceiver) {
            receiver = QString::fromLatin1(meta->className());
            if (!name.isEmpty())
                receiver += QStringLiteral(" \"%1\"").arg(name);
        }
        QString kind = QStringLiteral("null");
        if (hasEvent) {
            const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            kind = key ? QString::fromLatin1(key) : QString::number(type);
        }
        return {QStringLiteral("receptor: ") + receiver, QStringLiteral("evento: ") + kind};
    }
};

// Runs before QApplication's constructor, which takes the arguments.
int& readingFontConfigurationAhead(int& argc)
{
    font_tables::readConfigurationAhead();
    return argc;
}

}  // namespace

KalventoApplication::KalventoApplication(int& argc, char** argv)
    : QApplication(readingFontConfigurationAhead(argc), argv)
{
    // Qt's tables need the platform layer, which is up now.
    font_tables::readAhead();
}

KalventoApplication::~KalventoApplication()
{
    font_tables::awaitRead();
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
    Delivery delivery;
    if (receiver) {
        delivery.hasReceiver = true;
        delivery.meta = receiver->metaObject();
        delivery.name = receiver->objectName();
    }
    if (event) {
        delivery.hasEvent = true;
        delivery.type = int(event->type());
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        async::reportUncaughtError(async::currentExceptionText(), delivery.describe());
        return false;
    }
}
