#pragma once

// What the processes of a run did, read from the system while the
// benchmarks run: the time their threads ran and waited for a core, how
// often they slept waiting for something (wake-ups), and, where the kernel
// lets this program count them (perf events), their system calls.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

// The threads of a process.
inline QStringList tasksOf(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The time the threads of processes ran and the time they were ready to run
// but waited for a core, in seconds (schedstat); gone processes count zero.
struct CpuTimes {
    double running = 0;
    double waiting = 0;
};

inline CpuTimes cpuTimesOf(const std::vector<qint64>& pids)
{
    CpuTimes t;
    for (const qint64 pid : pids) {
        for (const QString& task : tasksOf(pid)) {
            QFile f(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
            t.running += double(fields.value(0).toLongLong()) / 1e9;
            t.waiting += double(fields.value(1).toLongLong()) / 1e9;
        }
    }
    return t;
}

// How many times the threads of processes went to sleep waiting for
// something (voluntary context switches): each is woken up again.
inline qint64 sleepsOf(const std::vector<qint64>& pids)
{
    qint64 total = 0;
    for (const qint64 pid : pids) {
        for (const QString& task : tasksOf(pid)) {
            QFile f(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    total += line.mid(24).trimmed().toLongLong();
        }
    }
    return total;
}

inline qint64 parentOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// A PostgreSQL cluster's processes: its postmaster (found by the port on
// its command line) and the postmaster's children.
inline std::vector<qint64> postgresProcesses(quint16 port)
{
    const QByteArray portArgument = "-p" + QByteArray(1, '\0') + QByteArray::number(port) + '\0';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    qint64 postmaster = 0;
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains(portArgument)) {
            postmaster = pid;
            break;
        }
    }
    std::vector<qint64> pids;
    if (postmaster == 0)
        return pids;
    pids.push_back(postmaster);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && parentOf(pid) == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

// Counts the system calls of the threads of processes from now on, through
// the kernel's perf events; counts nothing (available() false) where they
// may not be opened.
class SyscallCounter {
public:
    explicit SyscallCounter(const std::vector<qint64>& pids)
    {
        const int id = tracepointId();
        if (id < 0)
            return;
        for (const qint64 pid : pids) {
            for (const QString& task : tasksOf(pid)) {
                perf_event_attr attr;
                std::memset(&attr, 0, sizeof attr);
                attr.type = PERF_TYPE_TRACEPOINT;
                attr.size = sizeof attr;
                attr.config = quint64(id);
                const long fd = ::syscall(SYS_perf_event_open, &attr, pid_t(task.toLongLong()), -1, -1, 0);
                if (fd >= 0)
                    fds_.push_back(int(fd));
            }
        }
    }
    ~SyscallCounter()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    bool available() const
    {
        return !fds_.empty();
    }
    qint64 count() const
    {
        qint64 total = 0;
        for (const int fd : fds_) {
            quint64 n = 0;
            if (::read(fd, &n, sizeof n) == ssize_t(sizeof n))
                total += qint64(n);
        }
        return total;
    }

private:
    static int tracepointId()
    {
        for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly))
                return f.readAll().trimmed().toInt();
        }
        return -1;
    }

    std::vector<int> fds_;
};

}  // namespace bench
