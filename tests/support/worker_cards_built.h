#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace testsupport {

// Counts the worker cards put in a list while it lives: a card is built
// without a parent and gets one once, when its row takes it.
class WorkerCardsBuilt : public QObject {
public:
    WorkerCardsBuilt()
    {
        qApp->installEventFilter(this);
    }
    ~WorkerCardsBuilt() override
    {
        qApp->removeEventFilter(this);
    }
    int cards = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange && watched->objectName() == QLatin1String("workerCard"))
            ++cards;
        return false;
    }
};

}  // namespace testsupport
