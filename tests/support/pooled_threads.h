#pragma once

#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace testsupport {

// Threads of Qt's global pool alive in this process, by the name Qt gives
// them. The pool's idle threads stay for half a minute: call
// `emptyThreadPool` first so that only threads started since count.
inline int pooledThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ++count;
    }
    return count;
}

inline void emptyThreadPool()
{
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace testsupport
