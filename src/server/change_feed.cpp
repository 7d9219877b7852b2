#include "change_feed.h"

#include "pg_schema.h"

#include "platform/async/report_failures.h"
#include "platform/store/store_error.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFeed, "kalvento.server.feed")

namespace kvserver {

namespace {
// How many log rows one read takes at most.
constexpr int kReadBatch = 500;
constexpr int kFirstReconnectMs = 100;
constexpr int kLastReconnectMs = 3000;
}  // namespace

ChangeFeed::ChangeFeed(PgDocumentEngine* engine, QObject* parent) : QObject(parent), engine_(engine)
{
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, [this] { async::reportingFailures(listen()); });
    // A commit of this process is announced from its own result, once its
    // caller has answered, instead of being read back from the log.
    connect(engine_, &PgDocumentEngine::commitStarted, this, [this] { ++ownUnderWay_; });
    connect(engine_, &PgDocumentEngine::committed, this, [this](const PgDocumentEngine::CommitResult& commit) {
        QMetaObject::invokeMethod(
            this,
            [this, commit] {
                --ownUnderWay_;
                announceOwn(commit);
                settleOwnNotices();
            },
            Qt::QueuedConnection);
    });
    connect(engine_, &PgDocumentEngine::commitFailed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                --ownUnderWay_;
                settleOwnNotices();
            },
            Qt::QueuedConnection);
    });
}

void ChangeFeed::announceOwn(const PgDocumentEngine::CommitResult& commit)
{
    // Only the commit right after what was announced, and not while the log
    // is being read: anything else comes through the log, in order.
    if (commit.documents.isEmpty() || commit.lastSeq <= lastSeq_)
        return;
    const qint64 first = commit.lastSeq - commit.documents.size() + 1;
    if (reading_ || first != lastSeq_ + 1) {
        // Its notice may have been passed over as our own: the log is read
        // here instead.
        readSoon();
        return;
    }
    QList<PgDocumentEngine::Change> changes;
    changes.reserve(commit.documents.size());
    qint64 seq = first;
    for (const cloud::StoredDocument& doc : commit.documents)
        changes.append(PgDocumentEngine::Change{seq++, doc});
    lastSeq_ = commit.lastSeq;
    emit changed(changes);
}

void ChangeFeed::noticed(const QByteArray& payload)
{
    // "<seq> <origin>"; a notice without a sequence we understand sends us
    // to the log.
    const qsizetype space = payload.indexOf(' ');
    bool ok = false;
    const qint64 seq = payload.left(space < 0 ? payload.size() : space).toLongLong(&ok);
    if (!ok) {
        readSoon();
        return;
    }
    if (space >= 0 && payload.mid(space + 1) == engine_->origin()) {
        ownNoticed_ = std::max(ownNoticed_, seq);
        settleOwnNotices();
    } else if (seq > lastSeq_) {
        readSoon();
    }
}

void ChangeFeed::settleOwnNotices()
{
    // A notice of ours that no result of ours has announced, once none is
    // under way (one whose answer was lost with its connection): the log
    // tells.
    if (ownUnderWay_ <= 0 && ownNoticed_ > lastSeq_)
        readSoon();
}

ChangeFeed::~ChangeFeed() = default;

QCoro::Task<> ChangeFeed::start()
{
    const qint64 seq = co_await engine_->lastSeq();
    lastSeq_ = seq;
    co_await listen();
}

QCoro::Task<> ChangeFeed::listen()
{
    listener_ = std::make_unique<PgConnection>(engine_->conninfo());
    PgConnection* connection = listener_.get();
    connect(connection, &PgConnection::notified, this, [this](const QByteArray& channel, const QByteArray& payload) {
        if (channel != kChangeChannel)
            return;
        // Judged after the announcements of this process's commits already
        // answered, so that one of ours is not read back from the log.
        QMetaObject::invokeMethod(
            this, [this, payload] { noticed(payload); }, Qt::QueuedConnection);
    });
    connect(connection, &PgConnection::lost, this, [this] { scheduleReconnect(); });
    try {
        co_await connection->open();
        QByteArray sql = QByteArray("LISTEN ") + kChangeChannel;
        const PgResult listening = co_await connection->exec(std::move(sql));
        if (!listening.ok()) {
            qCWarning(lcFeed) << "LISTEN refused:" << listening.error();
            connection->close();
            scheduleReconnect();
            co_return;
        }
    } catch (const PgConnectionLost& e) {
        qCWarning(lcFeed) << "cannot listen for changes:" << e.what();
        scheduleReconnect();
        co_return;
    }
    reconnectDelayMs_ = 0;
    // Whatever was committed while nobody listened is in the log.
    readSoon();
}

void ChangeFeed::scheduleReconnect()
{
    if (reconnectTimer_.isActive())
        return;
    reconnectDelayMs_ = reconnectDelayMs_ == 0 ? kFirstReconnectMs : std::min(reconnectDelayMs_ * 2, kLastReconnectMs);
    reconnectTimer_.start(reconnectDelayMs_);
}

void ChangeFeed::readSoon()
{
    if (reading_) {
        readAgain_ = true;
        return;
    }
    async::reportingFailures(readLog());
}

QCoro::Task<> ChangeFeed::readLog()
{
    reading_ = true;
    QPointer<ChangeFeed> self(this);
    do {
        readAgain_ = false;
        try {
            for (;;) {
                const qint64 from = lastSeq_;
                const PgDocumentEngine::ChangeBatch batch = co_await engine_->changesAfter(from, kReadBatch);
                if (!self)
                    co_return;
                if (batch.pruned > from) {
                    // What came after us is gone from the log.
                    const qint64 now = co_await engine_->lastSeq();
                    if (!self)
                        co_return;
                    lastSeq_ = now;
                    emit restarted();
                    break;
                }
                if (batch.changes.isEmpty())
                    break;
                lastSeq_ = batch.changes.constLast().seq;
                emit changed(batch.changes);
                if (batch.changes.size() < kReadBatch)
                    break;
            }
        } catch (const cloud::StoreError& e) {
            // The database is away; the reconnection reads again.
            qCWarning(lcFeed) << "cannot read the change log:" << e.what();
            if (!self)
                co_return;
            if (!listener_ || !listener_->isOpen())
                break;
            scheduleReconnect();
            listener_.reset();
            break;
        }
    } while (readAgain_ && self);
    if (self)
        reading_ = false;
}

}  // namespace kvserver
