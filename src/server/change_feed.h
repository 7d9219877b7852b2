#pragma once

#include "pg_document_engine.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace kvserver {

// Follows the change log of the database for this server process: LISTEN
// on the change channel, and on each notice, each commit of this process
// (and after every reconnection, and every few seconds) reads the log from
// the last sequence seen up to the horizon. Every commit of every server
// process in front of the database comes through here once, in sequence
// order, which is the order of each document's commits.
//
// A commit of this process is handed on as it was written, without reading
// it back, when a short read of the log after it shows nothing else after
// what the feed has handed on (PgDocumentEngine::LogAfterCommit).
//
// The other processes hear of this one's commits from the notices sent with
// these reads: one for every commit ended since the last read, not one per
// commit, since every notice takes its turn at a lock of the whole cluster.
// Nobody is told while no other process is known to listen: each one that
// begins to listen says so with a greeting, which every other answers.
// The reads go on the listening connection: a notice sent from the session
// that listens comes back with the read's own answer, where on another
// session it would wake the listening one (a signal, a read and a send in
// the database, a wake-up here) to say what this process knew already.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    explicit ChangeFeed(PgDocumentEngine* engine, QObject* parent = nullptr);
    ~ChangeFeed() override;

    // Connects and takes the current sequence as the starting point.
    QCoro::Task<> start();
    // The commits of another engine of this process (one serving clients on
    // another thread) are read and told about as this one's.
    void follow(PgDocumentEngine* engine);
    // The longest the feed goes without reading the log.
    void setIdleReadMs(int ms)
    {
        idleReadMs_ = ms;
    }
    // Every change at or below this sequence has been announced. Read from
    // any thread; the signals reach other threads' receivers later.
    qint64 lastSeq() const
    {
        return lastSeq_.load();
    }

signals:
    // New changes, oldest first, all after the previous lastSeq().
    void changed(const QList<kvserver::PgDocumentEngine::Change>& changes);
    // The log no longer holds what came after lastSeq() (this process was
    // cut off from the database for longer than the log keeps): whoever
    // follows must read everything again. `seq` is the new start.
    void restarted(qint64 seq);

private:
    QCoro::Task<> listen();
    QCoro::Task<> readLog();
    void scheduleReconnect();
    void readSoon();
    void noticed(const QByteArray& payload);
    // Hands on a commit of this process without reading the log; false
    // when what the log held after it does not allow that.
    bool handOn(const PgDocumentEngine::CommitResult& commit);

    PgDocumentEngine* engine_;
    std::unique_ptr<PgConnection> listener_;
    // The listener is set up (LISTEN answered) and takes the log's reads.
    bool listening_ = false;
    std::atomic<qint64> lastSeq_{0};
    // The highest sequence a notice or a commit of this process named: while
    // it is above lastSeq_, an earlier commit still under way holds it back,
    // and the log is read again after a pause (that commit may fail, and
    // then no notice comes).
    qint64 named_ = 0;
    // The highest sequence of this process's commits, and the highest one
    // its notices have told.
    qint64 committed_ = 0;
    qint64 announced_ = 0;
    // Another process listens (it sent a notice); this one greets the others
    // with its next read, or owes a greeting an answer.
    bool othersListen_ = false;
    bool greet_ = false;
    bool answerOwed_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    int reconnectDelayMs_ = 0;
    QTimer reconnectTimer_;
    int idleReadMs_;
    int laterDelayMs_ = 0;
    QTimer laterTimer_;
};

}  // namespace kvserver
