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
// The pauses before the log is read again for a change held back by an
// earlier commit under way.
constexpr int kFirstLaterMs = 2;
constexpr int kLastLaterMs = 200;
// The log is read at least this often.
constexpr int kIdleReadMs = 2000;
}  // namespace

ChangeFeed::ChangeFeed(PgDocumentEngine* engine, QObject* parent)
    : QObject(parent), engine_(engine), idleReadMs_(kIdleReadMs)
{
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, [this] { async::reportingFailures(listen()); });
    laterTimer_.setSingleShot(true);
    connect(&laterTimer_, &QTimer::timeout, this, &ChangeFeed::readSoon);
    follow(engine_);
}

void ChangeFeed::follow(PgDocumentEngine* engine)
{
    engine->followedFrom(&lastSeq_);
    // A commit of this process that cannot be handed on as it is is read
    // back from the log at once, without waiting for its notice; one that
    // failed may still have been applied.
    connect(engine, &PgDocumentEngine::committed, this, [this](const PgDocumentEngine::CommitResult& commit) {
        named_ = std::max(named_, commit.lastSeq);
        committed_ = std::max(committed_, commit.lastSeq);
        if (commit.lastSeq > lastSeq_ && !handOn(commit)) {
            readSoon();
            return;
        }
        if (committed_ <= announced_)
            return;
        if (othersListen_)
            readSoon();
        else
            announced_ = committed_;
    });
    connect(engine, &PgDocumentEngine::commitFailed, this, &ChangeFeed::readSoon);
}

bool ChangeFeed::handOn(const PgDocumentEngine::CommitResult& commit)
{
    // A read under way may deliver these changes itself.
    if (reading_ || !commit.logAfter || commit.documents.isEmpty())
        return false;
    const PgDocumentEngine::LogAfterCommit& log = *commit.logAfter;
    const qint64 from = lastSeq_;
    const qint64 first = commit.lastSeq - commit.documents.size() + 1;
    // Nothing committed before this commit may still be to come, and the log
    // must have been read whole after the feed's position at that read.
    if (log.from > from || log.pruned > log.from || log.horizon <= commit.lastSeq
        || log.seqs.size() >= PgDocumentEngine::kLogAfterCommitRows + commit.documents.size())
        return false;
    // What the feed handed on since is behind it; after that, the log must
    // hold exactly this commit's changes not handed on yet, and nothing else.
    qsizetype at = 0;
    while (at < log.seqs.size() && log.seqs.at(at) <= from)
        ++at;
    const qint64 next = std::max(first, from + 1);
    if (log.seqs.size() - at != commit.lastSeq - next + 1)
        return false;
    for (qint64 seq = next; seq <= commit.lastSeq; ++seq, ++at)
        if (log.seqs.at(at) != seq)
            return false;
    QList<PgDocumentEngine::Change> changes;
    changes.reserve(commit.lastSeq - next + 1);
    for (qint64 seq = next; seq <= commit.lastSeq; ++seq)
        changes.append(PgDocumentEngine::Change{seq, commit.documents.at(seq - first)});
    lastSeq_ = std::max(commit.lastSeq, log.horizon - 1);
    emit changed(changes);
    return true;
}

void ChangeFeed::noticed(const QByteArray& payload)
{
    // "<seq> <origin>", then " hello" from a feed that has just begun to
    // listen; a notice without a sequence we understand sends us to the log.
    const qsizetype space = payload.indexOf(' ');
    bool ok = false;
    const qint64 seq = payload.left(space < 0 ? payload.size() : space).toLongLong(&ok);
    if (!ok) {
        othersListen_ = true;
        readSoon();
        return;
    }
    const QByteArray rest = space < 0 ? QByteArray() : payload.mid(space + 1);
    const qsizetype end = rest.indexOf(' ');
    // Our own notice, back with the read that sent it: it names commits
    // this feed had heard of already.
    if (space >= 0 && rest.left(end < 0 ? rest.size() : end) == engine_->origin())
        return;
    othersListen_ = true;
    if (end >= 0 && rest.mid(end + 1) == "hello") {
        // The newcomer learns from the answer that this process listens.
        answerOwed_ = true;
        readSoon();
    }
    named_ = std::max(named_, seq);
    if (seq > lastSeq_)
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
    listening_ = false;
    listener_ = std::make_unique<PgConnection>(engine_->conninfo());
    PgConnection* connection = listener_.get();
    connect(connection, &PgConnection::notified, this, [this](const QByteArray& channel, const QByteArray& payload) {
        if (channel == kChangeChannel)
            noticed(payload);
    });
    connect(connection, &PgConnection::lost, this, [this] {
        listening_ = false;
        scheduleReconnect();
    });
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
    listening_ = true;
    // Processes that started while this one did not listen, or before it,
    // answer the greeting.
    greet_ = true;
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
                const qint64 announcing = committed_;
                PgConnection* on = listening_ && listener_ && listener_->isOpen() ? listener_.get() : nullptr;
                // A greeting is only heard back on the listening connection.
                const bool greeting = greet_ && on;
                const bool answering = answerOwed_;
                QByteArray notice;
                if (greeting || answering || (othersListen_ && announcing > announced_))
                    notice = QByteArray::number(announcing) + ' ' + engine_->origin();
                if (greeting)
                    notice += " hello";
                const PgDocumentEngine::ChangeBatch batch =
                    co_await engine_->changesAfter(from, kReadBatch, std::move(notice), on);
                if (!self)
                    co_return;
                announced_ = std::max(announced_, announcing);
                if (greeting)
                    greet_ = false;
                if (answering)
                    answerOwed_ = false;
                if (batch.pruned > from) {
                    // What came after us is gone from the log.
                    const qint64 now = co_await engine_->lastSeq();
                    if (!self)
                        co_return;
                    lastSeq_ = now;
                    emit restarted(now);
                    break;
                }
                if (!batch.changes.isEmpty()) {
                    lastSeq_ = batch.changes.constLast().seq;
                    emit changed(batch.changes);
                    if (!self)
                        co_return;
                }
                if (batch.changes.size() < kReadBatch) {
                    // Nothing below the horizon is still to come.
                    lastSeq_ = std::max(lastSeq_.load(), batch.horizon - 1);
                    break;
                }
            }
        } catch (const cloud::StoreError& e) {
            // The database is away; the reconnection reads again.
            qCWarning(lcFeed) << "cannot read the change log:" << e.what();
            if (!self)
                co_return;
            if (!listener_ || !listener_->isOpen())
                break;
            scheduleReconnect();
            listening_ = false;
            listener_.reset();
            break;
        }
    } while (readAgain_ && self);
    if (!self)
        co_return;
    reading_ = false;
    if (!listener_ || !listener_->isOpen())
        co_return;
    if (named_ <= lastSeq_) {
        // A commit whose process went down before its notice is read here
        // at the latest.
        laterDelayMs_ = 0;
        laterTimer_.start(idleReadMs_);
    } else if (laterDelayMs_ == 0 || !laterTimer_.isActive()) {
        // A named change lies beyond a commit still under way: its notice
        // brings us back, unless it fails; then this does.
        laterDelayMs_ = laterDelayMs_ == 0 ? kFirstLaterMs : std::min(laterDelayMs_ * 2, kLastLaterMs);
        laterTimer_.start(laterDelayMs_);
    }
}

}  // namespace kvserver
