#pragma once

#include "pg_document_engine.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace kvserver {

// Follows the change log of the database for this server process: LISTEN
// on the change channel, and on each notice (and after every reconnection)
// reads the log from the last sequence seen. Every commit of every server
// process in front of the database comes through here, in commit order.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    explicit ChangeFeed(PgDocumentEngine* engine, QObject* parent = nullptr);
    ~ChangeFeed() override;

    // Connects and takes the current sequence as the starting point.
    QCoro::Task<> start();
    // The highest sequence read and announced so far.
    qint64 lastSeq() const
    {
        return lastSeq_;
    }

signals:
    // New changes, oldest first, all after the previous lastSeq().
    void changed(const QList<kvserver::PgDocumentEngine::Change>& changes);
    // The log no longer holds what came after lastSeq() (this process was
    // cut off from the database for longer than the log keeps): whoever
    // follows must read everything again. lastSeq() is the new start.
    void restarted();

private:
    QCoro::Task<> listen();
    QCoro::Task<> readLog();
    void scheduleReconnect();
    void readSoon();
    void announceOwn(const PgDocumentEngine::CommitResult& commit);
    void noticed(const QByteArray& payload);
    void settleOwnNotices();

    PgDocumentEngine* engine_;
    std::unique_ptr<PgConnection> listener_;
    qint64 lastSeq_ = 0;
    bool reading_ = false;
    bool readAgain_ = false;
    // Commits of this process begun and not yet announced or failed, and the
    // highest sequence of the notices of its own commits: those are
    // announced from the commits' results, not read back from the log.
    int ownUnderWay_ = 0;
    qint64 ownNoticed_ = 0;
    int reconnectDelayMs_ = 0;
    QTimer reconnectTimer_;
};

}  // namespace kvserver
