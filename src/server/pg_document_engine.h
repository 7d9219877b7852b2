#pragma once

#include "pg_connection.h"

#include "platform/store/document_backend.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace kvserver {

// The store's calls on PostgreSQL. Documents are jsonb rows of kv_documents
// keyed by path, with their parent document and collection id; every commit
// is one transaction that locks the documents it reads and writes, checks
// the versions its transaction read, writes the documents and the change
// log (kv_changes) under sequences made of its transaction id (kv_seq()).
// The change feed tells the other server processes (change_feed.h). The
// engine knows nothing of what the documents mean.
class PgDocumentEngine : public QObject {
    Q_OBJECT
public:
    // At most `poolSize` connections are open at once; callers beyond
    // wait their turn.
    PgDocumentEngine(QByteArray conninfo, int poolSize, QObject* parent = nullptr);
    ~PgDocumentEngine() override;

    // Connects once and makes or updates the tables and functions. Raises
    // StoreError "unavailable" when PostgreSQL cannot be reached and
    // "failed-precondition" for a database that cannot hold our documents.
    QCoro::Task<> prepare();

    // Every call raises StoreError: "unavailable" when PostgreSQL cannot be
    // reached or the connection broke, "aborted" on a conflict, "internal"
    // for anything else the database refused.
    QCoro::Task<std::optional<cloud::StoredDocument>> get(QString path);
    // A document as its row holds it, the data still the database's JSON
    // text: a read that passes the document on need not decode it.
    struct StoredRow {
        QString path;
        qint64 version = 0;
        qint64 updateTimeMicros = 0;
        // Holds the text.
        PgResult result;
        const char* json() const
        {
            return result.value(0, 1);
        }
        qsizetype jsonSize() const
        {
            return result.length(0, 1);
        }
        // Raises StoreError "data-loss" for damaged text.
        cloud::StoredDocument document() const;
    };
    QCoro::Task<std::optional<StoredRow>> getRow(QString path);
    QCoro::Task<QList<cloud::StoredDocument>> query(cloud::QuerySpec query);
    QCoro::Task<qint64> count(cloud::QuerySpec query);

    // The log after a commit is read up to this many rows beyond its own.
    static constexpr qsizetype kLogAfterCommitRows = 16;
    // What the change log held just after a commit, after the position a
    // follower had reached, read once the commit was answered: when it holds
    // this commit's changes and nothing else the follower has not handed on,
    // the follower hands them on without reading them back.
    struct LogAfterCommit {
        qint64 from = 0;  // the follower's position
        qint64 pruned = 0;
        qint64 horizon = 0;
        QList<qint64> seqs;  // after `from` and below the horizon, oldest first
    };
    struct CommitResult {
        QList<cloud::StoredDocument> documents;  // the new state of each; version 0: deleted
        qint64 lastSeq = 0;  // the highest change sequence of the commit (0: none)
        std::optional<LogAfterCommit> logAfter;
    };
    // `commitId` (may be empty) names the commit: one sent again after its
    // answer was lost is not applied twice, and answers as the first time
    // (with its documents while the change log still holds them).
    QCoro::Task<CommitResult> commit(QByteArray commitId, QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> reads,
                                     qint64 nowMicros);

    // Stored files (photos, logos), by slash-separated path.
    struct StoredFile {
        QString contentType;
        QByteArray bytes;
        qint64 updateTimeMicros = 0;
        qint64 size = 0;
    };
    QCoro::Task<std::optional<StoredFile>> getFile(QString path);
    // The same without the bytes: what a client asks to learn a version.
    QCoro::Task<std::optional<StoredFile>> statFile(QString path);
    QCoro::Task<> putFile(QString path, QByteArray bytes, QString contentType, qint64 nowMicros);
    QCoro::Task<> removeFile(QString path);
    // Paths of the stored files under `folder` (at any depth), sorted.
    QCoro::Task<QStringList> listFiles(QString folder);

    struct Change {
        qint64 seq = 0;
        cloud::StoredDocument document;  // version 0: deleted
    };
    struct ChangeBatch {
        qint64 pruned = 0;  // the log has nothing at or below this sequence
        // Every change below this sequence is in the log, or never will be
        // (its commit failed); commits under way are above it.
        qint64 horizon = 0;
        QList<Change> changes;
    };
    // The changes after `seq` and below the horizon, oldest first, at most
    // `max`. Commits finish in another order than their sequences: those
    // still under way, and the changes above them, are left for a later read.
    // With `notice`, the same round trip sends it on kChangeChannel (a
    // notice that fails is only logged). With `on`, the read goes on that
    // connection instead of one of the pool (see ChangeFeed).
    QCoro::Task<ChangeBatch> changesAfter(qint64 seq, int max, QByteArray notice = {}, PgConnection* on = nullptr);
    // A sequence at or above every change that is in the log for good.
    QCoro::Task<qint64> lastSeq();
    // Forgets the change log up to `keep` entries before the newest and the
    // commit ids older than `commitAgeSeconds`.
    QCoro::Task<> prune(qint64 keep, int commitAgeSeconds);

    // Statements on the server's own tables (accounts, sessions), as one
    // pipeline; raises StoreError as the calls above, and for any statement
    // the database refused.
    QCoro::Task<QList<PgResult>> execute(QList<PgStatement> statements);

    // Commits from now on read the log after `position` (the sequence a
    // follower has announced up to, read from any thread) before they are
    // told (CommitResult::logAfter).
    void followedFrom(const std::atomic<qint64>* position)
    {
        followed_ = position;
    }

    const QByteArray& conninfo() const
    {
        return conninfo_;
    }
    // Names this process in the change notices of its commits ("<seq>
    // <origin>"), so that it can tell its own from those of other processes.
    const QByteArray& origin() const
    {
        return origin_;
    }

signals:
    // A commit of this process is in the database (also one answered
    // again): what commit() returns, told after its caller's answer has
    // left, with the log read after it.
    void committed(const kvserver::PgDocumentEngine::CommitResult& result);
    // A commit of this process raised; the database may still have applied
    // it (the connection broke after it was sent).
    void commitFailed();

private:
    // Waits for a connection of the pool to come back. A connection given
    // back goes straight to the longest waiter: were it left in the pool
    // until that waiter ran, a newer caller could take it first, and a
    // waiter overtaken that way again and again would wait for seconds.
    struct PoolWait {
        PgDocumentEngine* engine;
        // Whether this caller waited before and lost its connection on the
        // way (it broke): it keeps its place at the front.
        bool again = false;
        PgConnection* handed = nullptr;
        std::coroutine_handle<> waiter;
        bool await_ready() const noexcept
        {
            return false;
        }
        void await_suspend(std::coroutine_handle<> h)
        {
            waiter = h;
            if (again)
                engine->waiters_.push_front(this);
            else
                engine->waiters_.push_back(this);
        }
        PgConnection* await_resume() const noexcept
        {
            return handed;
        }
    };
    // Resumes the longest waiter with `connection` (none: a place in the
    // pool came free); false when nobody waits.
    bool handToWaiter(PgConnection* connection);

    class Lease;
    // An idle connection's lease, or nothing.
    std::optional<Lease> idleLease();
    QCoro::Task<Lease> acquire();
    // A commit whose writes build on stored documents (`basePaths`): they
    // and the read versions are read first, in their own round trip.
    QCoro::Task<CommitResult> commitReading(QByteArray commitId, QList<cloud::WriteOp> writes,
                                            QList<cloud::ReadVersion> reads, QList<QByteArray> lockNames,
                                            QStringList readPaths, QStringList basePaths, qint64 nowMicros);
    // A commit whose writes need nothing stored (sets, deletes, creates of
    // `created`), its read versions checked by the database.
    QCoro::Task<CommitResult> commitBlind(QByteArray commitId, QList<cloud::WriteOp> writes,
                                          QList<cloud::ReadVersion> reads, QList<QByteArray> lockNames,
                                          QSet<QString> created, qint64 nowMicros);
    // The answer of a commit applied before, from the change log.
    QCoro::Task<CommitResult> answerAgain(Lease& lease, qint64 from, qint64 to);
    void release(PgConnection* connection, bool broken);
    // Emits committed(), with what the log held after the commit.
    QCoro::Task<> tell(CommitResult done);
    QCoro::Task<QList<PgResult>> run(QList<PgStatement> statements);

    QByteArray conninfo_;
    QByteArray origin_;
    const std::atomic<qint64>* followed_ = nullptr;
    int poolSize_;
    int open_ = 0;
    QList<PgConnection*> idle_;
    std::deque<PoolWait*> waiters_;
};

// The store error code for a failed statement.
QString storeCodeForSqlState(const QByteArray& sqlState);

}  // namespace kvserver
