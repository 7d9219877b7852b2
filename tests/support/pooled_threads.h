#pragma once

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThreadPool>

namespace testsupport {

// The thread ids of every Qt pool's threads alive in this process, by the
// name Qt gives them. Other pools than the global one (the background frees'
// own) carry the same name, and idle threads stay for half a minute: compare
// the ids before and after the work in question, after `emptyThreadPool`.
inline QSet<QString> pooledThreadIds()
{
    QSet<QString> ids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ids.insert(task);
    }
    return ids;
}

inline void emptyThreadPool()
{
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace testsupport
