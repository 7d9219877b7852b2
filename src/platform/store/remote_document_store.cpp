#include "platform/store/remote_document_store.h"

#include "platform/accounts/secret_store.h"
#include "platform/app_info/data_location.h"
#include "platform/async/report_failures.h"
#include "platform/async/timer_wait.h"
#include "platform/clock/clock.h"
#include "platform/registry/on_demand_module.h"
#include "platform/registry/plugin_registry.h"
#include "platform/store/database.h"
#include "platform/store/document_writes.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/remote_session.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <coroutine>
#include <deque>

Q_LOGGING_CATEGORY(lcRemoteStore, "kalvento.store.remote")

namespace cloud {

namespace {

// One answer awaited by a coroutine: it is resumed once the channel is done
// with the messages of its read, or from the event loop, never inside the
// call that brought the answer (a waiter that opens a nested loop, a
// dialog, would hold the channel in the middle of its delivery).
struct Slot {
    std::coroutine_handle<> waiter;
    QCborMap result;
    std::optional<StoreError> error;
    bool done = false;
    // A read of one document: its answer may be read straight into
    // `document`, which `documentRead` then says.
    bool readsDocument = false;
    bool documentRead = false;
    std::optional<StoredDocument> document;
};

// The answered waiters of the event loop's thread, resumed in the order they
// were answered: by the channel once it handed on the messages of a read
// (the request that follows an answer goes out within the same turn of the
// loop, with no poll of its own), or else by one timer of no interval. The
// loop finds a due timer in its own poll; a posted event would cost a write
// to its wake-up descriptor and a read back, two system calls per answer.
class AnsweredWaiters : public QObject {
public:
    explicit AnsweredWaiters(QObject* parent) : QObject(parent)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { resumeDue(); });
    }

    void add(std::coroutine_handle<> h)
    {
        waiting_.push_back(h);
        if (!timer_.isActive())
            timer_.start();
    }

    // Resumes those answered so far; those answered meanwhile wait for the
    // timer.
    void resumeDue()
    {
        for (std::size_t due = waiting_.size(); due > 0 && !waiting_.empty(); --due) {
            const std::coroutine_handle<> h = waiting_.front();
            waiting_.pop_front();
            // Armed while one runs: a waiter that opens a nested loop (a
            // dialog) must not hold back the others until it closes.
            if (!waiting_.empty())
                timer_.start();
            h.resume();
        }
        if (waiting_.empty())
            timer_.stop();
        else if (!timer_.isActive())
            timer_.start();
    }

    static AnsweredWaiters* ofApplication()
    {
        static QPointer<AnsweredWaiters> waiters;
        if (!waiters)
            waiters = new AnsweredWaiters(QCoreApplication::instance());
        return waiters;
    }

private:
    std::deque<std::coroutine_handle<>> waiting_;
    QTimer timer_;
};

void settle(const std::shared_ptr<Slot>& slot, QCborMap result = {})
{
    if (!slot || slot->done)
        return;
    slot->result = std::move(result);
    slot->done = true;
    const std::coroutine_handle<> h = std::exchange(slot->waiter, {});
    if (!h)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        AnsweredWaiters::ofApplication()->add(h);
    else
        QMetaObject::invokeMethod(
            app, [h] { h.resume(); }, Qt::QueuedConnection);
}

void refuse(const std::shared_ptr<Slot>& slot, const StoreError& error)
{
    if (!slot || slot->done)
        return;
    slot->error = error;
    settle(slot);
}

// co_await on a Slot. Copies share it.
class Reply {
public:
    explicit Reply(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    bool await_ready() const
    {
        return slot_->done;
    }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        slot_->waiter = waiter;
    }
    QCborMap await_resume()
    {
        if (slot_->error)
            throw *slot_->error;
        return slot_->result;
    }

private:
    std::shared_ptr<Slot> slot_;
};

StoreError unavailableError(const QString& detail)
{
    QString message = QStringLiteral("No se puede llegar al servidor de datos");
    if (!detail.isEmpty())
        message += QStringLiteral(" (%1)").arg(detail);
    return StoreError(QString::fromLatin1(errc::Unavailable), message);
}

// A commit from its call until the server answered it.
struct CommitEntry {
    QByteArray id;
    QList<WriteOp> writes;
    QList<ReadVersion> reads;
    qint64 nowMicros = 0;
    std::shared_ptr<Slot> slot;  // the caller waiting, if any
    qint64 requestId = 0;  // the request carrying it now; 0: not sent
    bool durable = false;  // kept in the pending file
    std::unique_ptr<QTimer> patience;  // a transaction whose answer was lost
};

RemoteChannel* moduleChannel()
{
    static platform::OnDemandModule module(QStringLiteral("kalvento_remote"),
                                           QStringLiteral("la conexión con el servidor de datos"));
    const auto entry = module.entry<RemoteChannelModuleEntry>("kalvento_remote_channel_create");
    return entry();
}

QCborMap encodeEntry(const CommitEntry& e)
{
    QCborArray writes;
    for (const WriteOp& op : e.writes)
        writes.append(remote::encodeWrite(op));
    QCborMap m;
    m.insert(QLatin1StringView("cid"), e.id);
    m.insert(QLatin1StringView("writes"), writes);
    m.insert(QLatin1StringView("now"), e.nowMicros);
    return m;
}

}  // namespace

struct RemoteDocumentStore::Private : std::enable_shared_from_this<Private> {
    enum class State { Idle, Connecting, Ready, Waiting, Offline, Closed };

    Options options;
    State state = State::Idle;
    std::unique_ptr<RemoteChannel> channel;
    int generation = 0;  // callbacks of an earlier channel are ignored
    int retryMs = 0;
    QTimer retryTimer;
    int retryToken = 0;  // the pause under way; a new one or a connection ends it
    std::function<void()> retryDue;
    QString lastFailure;
    qint64 nextRequestId = 0;
    struct InFlight {
        std::shared_ptr<Slot> slot;
        std::shared_ptr<CommitEntry> commit;
    };
    QHash<qint64, InFlight> inFlight;
    std::deque<std::shared_ptr<CommitEntry>> commits;  // unanswered, in the order they were made
    QList<std::shared_ptr<Slot>> readyWaiters;
    QList<std::shared_ptr<Slot>> drainWaiters;
    std::function<void(const ChangeNotice&)> onChange;
    bool watching = false;
    bool listened = false;  // a listen was answered: later ones resume from lastSeq
    qint64 lastSeq = 0;
    // The versions of this device's own commits, announced when they were
    // answered: the feed's copy of them, or anything older, is not news.
    QHash<QString, qint64> ownVersions;
    QMap<int, std::function<void(bool)>> observers;
    int nextObserver = 0;
    bool loaded = false;
    // An attempt to connect failed, or the connection dropped, and none has
    // succeeded since.
    bool unreachable = false;
    // Who the server says speaks on the connection.
    QCborMap identity;
    // This connection holds the server's transaction turn.
    bool turnHeld = false;
    // Why connecting failed, since the last success; and whether the hello
    // said so already (the key).
    std::optional<RemoteSetupProblem> problem;
    bool problemFromHello = false;
    bool keyPresented = false;
    int failedInARow = 0;
    // A session token the server refused is not presented again, and the
    // connection is made again at once without it.
    QString presentedToken;
    QString refusedToken;
    bool reconnectBare = false;
    // A live query's listen, sent with its query when its list was added so
    // that the server judges the list then; its answer is the list's first
    // results, unless a change came before the list asked for them.
    struct Opening {
        QuerySpec query;
        std::shared_ptr<Slot> slot;  // none: not sent yet
        bool stale = false;
    };
    QHash<QByteArray, std::shared_ptr<Opening>> openings;

    static QByteArray openingKey(const QuerySpec& query)
    {
        return remote::encodeQuery(query).toCbor();
    }

    void sendOpening(Opening& opening)
    {
        QCborMap body;
        body.insert(QLatin1StringView("query"), remote::encodeQuery(opening.query));
        opening.slot = std::make_shared<Slot>();
        request(QStringLiteral("listen"), body, opening.slot);
    }

    // A query or count sent once the connection is ready. Holds the engine's
    // state, not the engine, while it waits.
    static QCoro::Task<QCborMap> askWithQuery(std::shared_ptr<Private> p, QString op, QuerySpec query)
    {
        // A coroutine less per request while connected.
        if (p->state != State::Ready)
            co_await p->untilReady();
        QCborMap body;
        body.insert(QLatin1StringView("query"), remote::encodeQuery(query));
        auto slot = std::make_shared<Slot>();
        p->request(op, body, slot);
        Reply reply(slot);
        co_return co_await reply;
    }

    static QCoro::Task<QList<StoredDocument>> query(std::shared_ptr<Private> p, QuerySpec query)
    {
        const QCborMap result = co_await askWithQuery(std::move(p), QStringLiteral("query"), std::move(query));
        QList<StoredDocument> docs;
        for (const QCborValue& item : result.value(QLatin1StringView("docs")).toArray())
            docs.append(remote::decodeDocument(item));
        co_return docs;
    }

    void staleOpenings()
    {
        for (const auto& o : std::as_const(openings))
            o->stale = true;
    }

    ~Private()
    {
        shutdown();
    }

    bool reachable() const
    {
        return !unreachable && state != State::Offline && state != State::Closed && state != State::Waiting;
    }

    void shutdown()
    {
        if (state == State::Closed)
            return;
        state = State::Closed;
        stopRetry();
        dropChannel();
        const StoreError closed(QStringLiteral("cancelled"), QStringLiteral("La base de datos se ha cerrado"));
        for (const InFlight& f : std::as_const(inFlight))
            refuse(f.slot, closed);
        inFlight.clear();
        for (const auto& c : commits) {
            if (!c->durable)
                refuse(c->slot, closed);
            else
                settle(c->slot);
        }
        commits.clear();
        for (const auto& s : std::as_const(readyWaiters))
            refuse(s, closed);
        readyWaiters.clear();
        for (const auto& s : std::as_const(drainWaiters))
            refuse(s, closed);
        drainWaiters.clear();
    }

    void dropChannel()
    {
        ++generation;
        if (RemoteChannel* old = channel.release()) {
            old->onConnected = nullptr;
            old->onMessage = nullptr;
            old->onDelivered = nullptr;
            old->onClosed = nullptr;
            old->close();
            // It may be reporting to us right now: it goes once that is over.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [old] { delete old; }, Qt::QueuedConnection);
        }
    }

    void setReachable(bool reachable)
    {
        const auto snapshot = observers;
        for (const auto& observer : snapshot)
            observer(reachable);
    }

    // ---- the pending file ----

    void load()
    {
        if (loaded)
            return;
        loaded = true;
        QFile file(options.settings.pendingFile);
        if (options.settings.pendingFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        const QCborValue all = QCborValue::fromCbor(file.readAll());
        try {
            if (!all.isArray())
                throw StoreError(QString::fromLatin1(errc::DataLoss), QStringLiteral("no es una lista"));
            for (const QCborValue& item : all.toArray()) {
                const QCborMap m = item.toMap();
                auto entry = std::make_shared<CommitEntry>();
                entry->id = m.value(QLatin1StringView("cid")).toByteArray();
                entry->nowMicros = m.value(QLatin1StringView("now")).toInteger();
                for (const QCborValue& w : m.value(QLatin1StringView("writes")).toArray())
                    entry->writes.append(remote::decodeWrite(w));
                if (entry->id.isEmpty() || entry->writes.isEmpty())
                    throw StoreError(QString::fromLatin1(errc::DataLoss), QStringLiteral("escritura incompleta"));
                entry->durable = true;
                commits.push_back(entry);
            }
        } catch (const StoreError& e) {
            // Kept aside for a person to look at; the rest of the device works.
            qCWarning(lcRemoteStore) << "pending writes unreadable, set aside:" << e.message();
            commits.clear();
            file.close();
            QFile::rename(options.settings.pendingFile, options.settings.pendingFile + QStringLiteral(".damaged"));
        }
    }

    void persist()
    {
        if (options.settings.pendingFile.isEmpty())
            return;
        QCborArray all;
        for (const auto& c : commits)
            if (c->durable)
                all.append(encodeEntry(*c));
        if (all.isEmpty()) {
            QFile::remove(options.settings.pendingFile);
            return;
        }
        QSaveFile file(options.settings.pendingFile);
        if (!file.open(QIODevice::WriteOnly)) {
            qCWarning(lcRemoteStore) << "cannot keep pending writes in" << options.settings.pendingFile;
            return;
        }
        file.write(all.toCborValue().toCbor());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!file.commit())
            qCWarning(lcRemoteStore) << "cannot keep pending writes in" << options.settings.pendingFile;
    }

    // ---- the connection ----

    void connectNow()
    {
        if (state == State::Connecting || state == State::Ready || state == State::Offline || state == State::Closed)
            return;
        stopRetry();
        state = State::Connecting;
        dropChannel();
        const int gen = generation;
        std::weak_ptr<Private> weak = weak_from_this();
        try {
            channel.reset(options.channelFactory ? options.channelFactory() : moduleChannel());
        } catch (const std::exception& e) {
            lost(QString::fromUtf8(e.what()));
            return;
        }
        channel->onConnected = [weak, gen] {
            if (auto self = weak.lock(); self && self->generation == gen)
                async::reportingFailures(self->hello(gen));
        };
        channel->onMessage = [weak, gen](const QByteArray& bytes) {
            if (auto self = weak.lock(); self && self->generation == gen)
                self->received(bytes);
        };
        channel->onDelivered = [] {
            QCoreApplication* app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread())
                AnsweredWaiters::ofApplication()->resumeDue();
        };
        channel->onClosed = [weak, gen](const QString& why) {
            if (auto self = weak.lock(); self && self->generation == gen)
                self->lost(why);
        };
        channel->open(options.settings.address, options.settings.caPem);
    }

    QCoro::Task<> hello(int gen)
    {
        std::shared_ptr<Private> self = shared_from_this();
        QByteArray key;
        Credentials credentials;
        try {
            if (options.accessKey) {
                QByteArray read = co_await options.accessKey();
                key = std::move(read);
            }
            if (options.credentials) {
                Credentials read = co_await options.credentials();
                credentials = std::move(read);
            }
        } catch (const std::exception& e) {
            qCWarning(lcRemoteStore) << "access key:" << e.what();
        }
        if (self->generation != gen || self->state != State::Connecting)
            co_return;
        self->keyPresented = !key.isEmpty();
        if (!credentials.token.isEmpty() && credentials.token == self->refusedToken)
            credentials.token.clear();
        QCborMap body;
        body.insert(QLatin1StringView("key"), QString::fromUtf8(key));
        if (!credentials.device.isEmpty())
            body.insert(QLatin1StringView("device"), credentials.device);
        if (!credentials.token.isEmpty())
            body.insert(QLatin1StringView("token"), credentials.token);
        self->presentedToken = credentials.token;
        auto slot = std::make_shared<Slot>();
        self->request(QStringLiteral("hello"), body, slot);
        Reply reply(slot);
        QCborMap answer;
        try {
            QCborMap got = co_await reply;
            answer = std::move(got);
        } catch (const StoreError& e) {
            // Signed out elsewhere or expired: the device goes on as nobody
            // rather than knocking with the same token forever.
            if (!credentials.token.isEmpty() && e.message() == QLatin1String(remote::kSessionRefused)
                && self->options.sessionRefused)
                self->options.sessionRefused(credentials.token);
            if (self->generation == gen)
                self->lost(e.message());
            co_return;
        }
        if (self->generation == gen && self->state == State::Connecting) {
            self->identity = answer.value(QLatin1StringView("identity")).toMap();
            self->ready();
        }
    }

    // What the channel could tell of a connection that could not be made;
    // one that was made and dropped says the server went away.
    RemoteSetupProblem classified() const
    {
        if (!channel || state != State::Connecting)
            return RemoteSetupProblem::ServerDown;
        switch (channel->failure) {
        case RemoteChannel::Failure::HostNotFound:
        case RemoteChannel::Failure::CertificateForAnotherHost:
            return RemoteSetupProblem::WrongHost;
        case RemoteChannel::Failure::UntrustedCertificate:
            return RemoteSetupProblem::WrongAuthority;
        case RemoteChannel::Failure::NotTls:
            return RemoteSetupProblem::WrongPort;
        case RemoteChannel::Failure::Refused:
        case RemoteChannel::Failure::Other:
            break;
        }
        return RemoteSetupProblem::ServerDown;
    }

    void ready()
    {
        const bool wasReachable = reachable();
        problem.reset();
        failedInARow = 0;
        unreachable = false;
        state = State::Ready;
        retryMs = 0;
        lastFailure.clear();
        if (watching)
            listen();
        for (const auto& c : commits)
            if (c->requestId == 0)
                sendCommit(c);
        for (const auto& s : std::exchange(readyWaiters, {}))
            settle(s);
        settleDrainWaiters();
        if (!wasReachable)
            setReachable(true);
    }

    void lost(const QString& why)
    {
        if (state == State::Closed)
            return;
        if (std::exchange(reconnectBare, false) && state == State::Connecting) {
            // The server is there and refused only the session: connect
            // again at once without it; those waiting for the connection
            // wait on.
            dropChannel();
            state = State::Idle;
            connectNow();
            return;
        }
        const bool wasReachable = reachable();
        if (!std::exchange(problemFromHello, false))
            problem = classified();
        if (state == State::Connecting)
            ++failedInARow;
        unreachable = true;
        // The server lets a turn go with its connection.
        turnHeld = false;
        staleOpenings();
        if (!why.isEmpty())
            lastFailure = why;
        dropChannel();
        if (state != State::Offline)
            state = State::Waiting;
        const StoreError error = unavailableError(lastFailure);
        const auto flying = std::exchange(inFlight, {});
        for (const InFlight& f : flying)
            if (!f.commit)
                refuse(f.slot, error);
        bool persistNow = false;
        for (const auto& c : commits) {
            if (c->requestId == 0 && !c->slot)
                continue;
            c->requestId = 0;
            if (c->reads.isEmpty()) {
                // A plain write whose answer was lost waits on the device
                // like one made offline, and its caller goes on.
                if (!c->durable) {
                    c->durable = true;
                    persistNow = true;
                }
                settle(std::exchange(c->slot, {}));
            } else if (c->slot) {
                startPatience(c);
            }
        }
        if (persistNow)
            persist();
        for (const auto& s : std::exchange(readyWaiters, {}))
            refuse(s, error);
        for (const auto& s : std::exchange(drainWaiters, {}))
            refuse(s, error);
        if (state == State::Waiting)
            scheduleRetry();
        if (wasReachable)
            setReachable(false);
    }

    // A transaction sent just before the connection dropped may have been
    // applied or not; sent again after the reconnection, the server answers
    // for it once. If the server stays away, it is given up unsent.
    void startPatience(const std::shared_ptr<CommitEntry>& c)
    {
        if (c->patience) {
            if (!c->patience->isActive())
                c->patience->start(options.transactionPatienceMs);
            return;
        }
        c->patience = std::make_unique<QTimer>();
        c->patience->setSingleShot(true);
        std::weak_ptr<Private> weak = weak_from_this();
        std::weak_ptr<CommitEntry> weakEntry = c;
        QObject::connect(c->patience.get(), &QTimer::timeout, [weak, weakEntry] {
            auto self = weak.lock();
            auto entry = weakEntry.lock();
            if (!self || !entry || entry->requestId != 0)
                return;
            std::erase(self->commits, entry);
            refuse(entry->slot, StoreError(QString::fromLatin1(errc::Unavailable),
                                           QStringLiteral("Se perdió la conexión con el servidor de datos durante la "
                                                          "transacción y no ha vuelto; puede que no se aplicara")));
            self->settleDrainWaiters();
        });
        c->patience->start(options.transactionPatienceMs);
    }

    void scheduleRetry()
    {
        retryMs = retryMs == 0 ? options.firstRetryMs : std::min(retryMs * 2, options.lastRetryMs);
        // A little spread, so that devices that lost the same server do not
        // all come back in the same instant.
        const int spread = retryMs / 4;
        const int pause = retryMs - spread + int(QRandomGenerator::global()->bounded(2 * spread + 1));
        const int token = ++retryToken;
        std::weak_ptr<Private> weak = weak_from_this();
        std::function<void()> due = [weak, token] {
            if (auto self = weak.lock(); self && self->retryToken == token && self->state == State::Waiting) {
                self->state = State::Idle;
                self->connectNow();
            }
        };
        if (options.retryPause) {
            options.retryPause(pause, std::move(due));
            return;
        }
        retryDue = std::move(due);
        retryTimer.start(pause);
    }

    void stopRetry()
    {
        ++retryToken;
        retryTimer.stop();
        retryDue = nullptr;
    }

    QCoro::Task<> untilReady()
    {
        std::shared_ptr<Private> self = shared_from_this();
        if (self->state == State::Ready)
            co_return;
        if (self->state == State::Idle)
            self->connectNow();
        if (self->state == State::Connecting) {
            auto slot = std::make_shared<Slot>();
            self->readyWaiters.append(slot);
            Reply reply(slot);
            co_await reply;
            co_return;
        }
        if (self->state == State::Closed)
            throw StoreError(QStringLiteral("cancelled"), QStringLiteral("La base de datos se ha cerrado"));
        throw unavailableError(self->lastFailure);
    }

    qint64 request(const QString& op, const QCborMap& body, const std::shared_ptr<Slot>& slot,
                   const std::shared_ptr<CommitEntry>& commit = {})
    {
        const qint64 id = ++nextRequestId;
        inFlight.insert(id, {slot, commit});
        channel->send(remote::encodeMessage(body, {{QLatin1StringView("id"), id}, {QLatin1StringView("op"), op}}));
        return id;
    }

    void requestGet(const QString& path, const std::shared_ptr<Slot>& slot)
    {
        const qint64 id = ++nextRequestId;
        inFlight.insert(id, {slot, {}});
        channel->send(remote::encodeGetRequest(id, path));
    }

    void sendCommit(const std::shared_ptr<CommitEntry>& c)
    {
        // Its bytes first: a value refused on the way leaves no request noted.
        QByteArray bytes = remote::encodeCommitRequest(nextRequestId + 1, c->id, c->writes, c->nowMicros, c->reads);
        const qint64 id = ++nextRequestId;
        inFlight.insert(id, {{}, c});
        channel->send(bytes);
        c->requestId = id;
    }

    void listen()
    {
        QCborMap body;
        if (listened)
            body.insert(QLatin1StringView("from"), lastSeq);
        auto slot = std::make_shared<Slot>();
        request(QStringLiteral("listen"), body, slot);
        async::reportingFailures(listenAnswered(slot));
    }

    QCoro::Task<> listenAnswered(std::shared_ptr<Slot> slot)
    {
        std::weak_ptr<Private> weak = weak_from_this();
        Reply reply(slot);
        QCborMap answer;
        try {
            QCborMap got = co_await reply;
            answer = std::move(got);
        } catch (const StoreError&) {
            co_return;  // the connection went; the next one listens again
        }
        auto self = weak.lock();
        if (!self || !self->watching)
            co_return;
        if (!self->listened) {
            self->listened = true;
            self->lastSeq = std::max(self->lastSeq, answer.value(QLatin1StringView("seq")).toInteger());
        }
    }

    void settleDrainWaiters()
    {
        if (!commits.empty())
            return;
        for (const auto& s : std::exchange(drainWaiters, {}))
            settle(s);
    }

    // ---- messages from the server ----

    // Removed by its number: erasing at an iterator also looks for the
    // entry after it, a walk through the whole table when, as nearly always,
    // only a request or two is under way.
    void forgetRequest(qint64 id)
    {
        inFlight.remove(id);
    }

    void received(const QByteArray& bytes)
    {
        // A document read's answer, the commonest, goes straight into the
        // document; other messages give up on their first bytes.
        if (std::optional<remote::DocumentAnswer> answer = remote::readDocumentAnswer(bytes)) {
            const auto it = inFlight.constFind(answer->id);
            if (it != inFlight.cend() && it->slot && it->slot->readsDocument) {
                const std::shared_ptr<Slot> slot = it->slot;
                forgetRequest(answer->id);
                slot->document = std::move(answer->doc);
                slot->documentRead = true;
                settle(slot);
                return;
            }
        } else if (std::optional<remote::CommitAnswer> answer = remote::readCommitAnswer(bytes)) {
            const auto it = inFlight.constFind(answer->id);
            if (it != inFlight.cend() && it->commit) {
                const std::shared_ptr<CommitEntry> commit = it->commit;
                forgetRequest(answer->id);
                committedStraight(commit, std::move(*answer));
                return;
            }
        }
        QCborMap message;
        try {
            message = remote::decodeMessage(bytes);
        } catch (const remote::ProtocolError& e) {
            lost(QStringLiteral("mensaje ilegible del servidor: %1").arg(e.message()));
            return;
        }
        const QCborValue id = message.value(QLatin1StringView("id"));
        if (id.isInteger() && id.toInteger() > 0) {
            const auto it = inFlight.constFind(id.toInteger());
            if (it == inFlight.cend())
                return;
            const InFlight f = it.value();
            forgetRequest(id.toInteger());
            const QCborValue error = message.value(QLatin1StringView("error"));
            if (error.isMap()) {
                const StoreError e(error.toMap().value(QLatin1StringView("code")).toString(),
                                   error.toMap().value(QLatin1StringView("message")).toString());
                // Only the hello is under way while connecting.
                if (state == State::Connecting && !presentedToken.isEmpty()
                    && e.message() == QLatin1String(remote::kSessionRefused)) {
                    refusedToken = presentedToken;
                    reconnectBare = true;
                }
                // Told now: the server closes the connection right after.
                if (state == State::Connecting && e.code() == QLatin1String("unauthenticated")
                    && e.message() != QLatin1String(remote::kSessionRefused)) {
                    problem = keyPresented ? RemoteSetupProblem::WrongKey : RemoteSetupProblem::MissingKey;
                    problemFromHello = true;
                }
                if (f.commit)
                    committed(f.commit, nullptr, &e);
                else
                    refuse(f.slot, e);
                return;
            }
            const QCborMap result = message.value(QLatin1StringView("result")).toMap();
            if (f.commit)
                committed(f.commit, &result, nullptr);
            else
                settle(f.slot, result);
            return;
        }
        if (id.isInteger() && message.contains(QLatin1StringView("error"))) {
            // The server refused the connection as a whole and closes it.
            lastFailure =
                message.value(QLatin1StringView("error")).toMap().value(QLatin1StringView("message")).toString();
            return;
        }
        const QString op = message.value(QLatin1StringView("op")).toString();
        if (op == QLatin1String("changes"))
            changes(message);
        else if (op == QLatin1String("reset"))
            restart(message.value(QLatin1StringView("seq")).toInteger());
    }

    // Forgets an answered commit; false when it was forgotten already.
    bool answered(const std::shared_ptr<CommitEntry>& c)
    {
        const auto it = std::find(commits.begin(), commits.end(), c);
        if (it == commits.end())
            return false;
        commits.erase(it);
        if (c->durable)
            persist();
        return true;
    }

    void committed(const std::shared_ptr<CommitEntry>& c, const QCborMap* result, const StoreError* error)
    {
        if (!answered(c))
            return;
        if (error) {
            if (!c->slot)
                qCWarning(lcRemoteStore) << "a write kept while offline was refused by the server:" << error->code()
                                         << error->message();
            refuse(c->slot, *error);
            settleDrainWaiters();
            return;
        }
        ChangeNotice notice;
        try {
            for (const QCborValue& item : result->value(QLatin1StringView("docs")).toArray()) {
                const StoredDocument doc = remote::decodeDocument(item);
                const qint64 seq = item.toMap().value(QLatin1StringView("seq")).toInteger();
                if (watching && seq > lastSeq)
                    ownVersions.insert(doc.path, seq);
                notice.paths << doc.path;
                notice.documents << doc;
            }
        } catch (const StoreError& e) {
            // The commit is done; only its announcement is unusable, so
            // every listener reads again.
            qCWarning(lcRemoteStore) << "unreadable commit answer:" << e.message();
            notice = ChangeNotice{{}, true, {}};
        }
        announce(c, notice);
    }

    // A commit's answer as the server writes it, read straight.
    void committedStraight(const std::shared_ptr<CommitEntry>& c, remote::CommitAnswer answer)
    {
        if (!answered(c))
            return;
        ChangeNotice notice;
        notice.paths.reserve(answer.docs.size());
        for (qsizetype i = 0; i < answer.docs.size(); ++i) {
            const QString& path = answer.docs.at(i).path;
            if (watching && answer.seqs.at(i) > lastSeq)
                ownVersions.insert(path, answer.seqs.at(i));
            notice.paths.append(path);
        }
        notice.documents = std::move(answer.docs);
        announce(c, notice);
    }

    void announce(const std::shared_ptr<CommitEntry>& c, const ChangeNotice& notice)
    {
        if (notice.external || !notice.paths.isEmpty())
            staleOpenings();
        if (onChange && (notice.external || !notice.paths.isEmpty()))
            onChange(notice);
        settle(c->slot);
        settleDrainWaiters();
    }

    void changes(const QCborMap& message)
    {
        if (!watching)
            return;
        ChangeNotice notice;
        try {
            for (const QCborValue& item : message.value(QLatin1StringView("docs")).toArray()) {
                const StoredDocument doc = remote::decodeDocument(item);
                const qint64 seq = item.toMap().value(QLatin1StringView("seq")).toInteger();
                const auto own = ownVersions.constFind(doc.path);
                if (own != ownVersions.cend() && own.value() >= seq)
                    continue;  // this device's own write, or older than it
                ownVersions.remove(doc.path);
                notice.paths << doc.path;
                notice.documents << doc;
            }
        } catch (const StoreError& e) {
            qCWarning(lcRemoteStore) << "unreadable change notice:" << e.message();
            notice = ChangeNotice{{}, true, {}};
        }
        lastSeq = std::max(lastSeq, message.value(QLatin1StringView("seq")).toInteger());
        ownVersions.removeIf([this](const QHash<QString, qint64>::iterator& it) { return it.value() <= lastSeq; });
        if (notice.external || !notice.paths.isEmpty())
            staleOpenings();
        if (onChange && (notice.external || !notice.paths.isEmpty()))
            onChange(notice);
    }

    void restart(qint64 seq)
    {
        lastSeq = seq;
        ownVersions.clear();
        staleOpenings();
        if (watching && onChange)
            onChange(ChangeNotice{{}, true, {}});
    }
};

RemoteDocumentStore::RemoteDocumentStore(Options options) : d(std::make_shared<Private>())
{
    d->options = std::move(options);
    d->retryTimer.setSingleShot(true);
    std::weak_ptr<Private> weak = d;
    QObject::connect(&d->retryTimer, &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
            if (auto due = std::exchange(self->retryDue, nullptr))
                due();
    });
}

RemoteDocumentStore::~RemoteDocumentStore()
{
    d->shutdown();
}

QCoro::Task<> RemoteDocumentStore::open()
{
    d->load();
    if (d->state == Private::State::Idle)
        d->connectNow();
    co_return;
}

QCoro::Task<QCborMap> RemoteDocumentStore::call(QString op, QCborMap body)
{
    std::shared_ptr<Private> p = d;
    if (p->state != Private::State::Ready)
        co_await p->untilReady();
    auto slot = std::make_shared<Slot>();
    p->request(op, std::move(body), slot);
    Reply reply(slot);
    QCborMap result = co_await reply;
    if (result.contains(QLatin1StringView("identity")))
        p->identity = result.value(QLatin1StringView("identity")).toMap();
    else if (op == QLatin1String("signOut"))
        p->identity = QCborMap();
    co_return result;
}

QCborMap RemoteDocumentStore::identity() const
{
    return d->identity;
}

std::shared_ptr<RemoteSession> RemoteDocumentStore::session() const
{
    return d->options.session;
}

QCoro::Task<std::optional<StoredDocument>> RemoteDocumentStore::getDocument(QString path)
{
    std::shared_ptr<Private> p = d;
    path = paths::checkedDocumentPath(path);
    if (p->state != Private::State::Ready)
        co_await p->untilReady();
    auto slot = std::make_shared<Slot>();
    slot->readsDocument = true;
    p->requestGet(path, slot);
    Reply reply(slot);
    const QCborMap result = co_await reply;
    if (slot->documentRead) {
        if (slot->document && slot->document->path != path)
            throw StoreError(QString::fromLatin1(errc::Internal),
                             QStringLiteral("El servidor respondió por otro documento"));
        co_return std::move(slot->document);
    }
    const QCborValue doc = result.value(QLatin1StringView("doc"));
    if (doc.isNull())
        co_return std::nullopt;
    StoredDocument stored = remote::decodeDocument(doc);
    if (stored.path != path)
        throw StoreError(QString::fromLatin1(errc::Internal),
                         QStringLiteral("El servidor respondió por otro documento"));
    co_return stored;
}

QCoro::Task<QList<StoredDocument>> RemoteDocumentStore::runQuery(QuerySpec query)
{
    return Private::query(d, std::move(query));
}

QCoro::Task<qint64> RemoteDocumentStore::runCount(QuerySpec query)
{
    const QCborMap result = co_await Private::askWithQuery(d, QStringLiteral("count"), std::move(query));
    co_return result.value(QLatin1StringView("count")).toInteger();
}

QCoro::Task<> RemoteDocumentStore::commit(QList<WriteOp> writes, QList<ReadVersion> reads)
{
    std::shared_ptr<Private> p = d;
    // Checked here as the embedded engine checks them, so a refused write
    // never waits on the device.
    for (WriteOp& op : writes) {
        op.path = paths::checkedDocumentPath(op.path);
        writes::validate(op);
    }
    for (ReadVersion& r : reads)
        r.path = paths::checkedDocumentPath(r.path);
    if (writes.isEmpty() && reads.isEmpty())
        co_return;
    if (!reads.isEmpty()) {
        co_await p->untilReady();
        // What a transaction read is checked by the server as it commits:
        // it never waits on the device.
        if (p->state != Private::State::Ready)
            throw unavailableError(p->lastFailure);
    }
    if (p->state == Private::State::Closed)
        throw StoreError(QStringLiteral("cancelled"), QStringLiteral("La base de datos se ha cerrado"));
    auto entry = std::make_shared<CommitEntry>();
    entry->id.resize(16);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(entry->id.data()), 4);
    entry->writes = std::move(writes);
    entry->reads = std::move(reads);
    entry->nowMicros = platform::Clock::current().nowMicros();
    p->commits.push_back(entry);
    if (p->state == Private::State::Idle)
        p->connectNow();
    if (p->state == Private::State::Waiting || p->state == Private::State::Offline) {
        // Kept on the device and delivered when the server answers again.
        entry->durable = true;
        p->persist();
        co_return;
    }
    entry->slot = std::make_shared<Slot>();
    if (p->state == Private::State::Ready)
        p->sendCommit(entry);
    Reply reply(entry->slot);
    co_await reply;
}

void RemoteDocumentStore::watchQuery(const QuerySpec& query, bool watching)
{
    const QByteArray key = Private::openingKey(query);
    if (!watching) {
        d->openings.remove(key);
        return;
    }
    auto opening = std::make_shared<Private::Opening>();
    opening->query = query;
    // Not connected yet: the listen goes when the list first asks.
    if (d->state == Private::State::Ready)
        d->sendOpening(*opening);
    d->openings.insert(key, opening);
}

QCoro::Task<std::any> RemoteDocumentStore::runWatchedQueryShaped(QuerySpec query, RowShaper shape)
{
    std::shared_ptr<Private> p = d;
    std::shared_ptr<Private::Opening> opening = p->openings.take(Private::openingKey(query));
    const bool listened = opening && !opening->stale;
    QCborMap result;
    if (listened) {
        if (!opening->slot) {
            co_await p->untilReady();
            p->sendOpening(*opening);
        }
        Reply reply(opening->slot);
        QCborMap answered = co_await reply;
        result = std::move(answered);
    }
    // Nothing sent, a change came since, or a server that answers a listen
    // without its query's results: the query is run.
    if (!listened || !result.contains(QLatin1StringView("docs"))) {
        QList<StoredDocument> rows = co_await Private::query(p, std::move(query));
        co_return shape(std::move(rows));
    }
    QList<StoredDocument> docs;
    for (const QCborValue& item : result.value(QLatin1StringView("docs")).toArray())
        docs.append(remote::decodeDocument(item));
    co_return shape(std::move(docs));
}

void RemoteDocumentStore::setChangeHandler(std::function<void(const ChangeNotice&)> handler)
{
    d->onChange = std::move(handler);
}

void RemoteDocumentStore::setWatchingExternalChanges(bool watching)
{
    if (watching == d->watching)
        return;
    d->watching = watching;
    if (!watching) {
        d->listened = false;
        d->ownVersions.clear();
        if (d->state == Private::State::Ready) {
            auto slot = std::make_shared<Slot>();
            d->request(QStringLiteral("unlisten"), {}, slot);
        }
        return;
    }
    if (d->state == Private::State::Ready)
        d->listen();
    else if (d->state == Private::State::Idle)
        d->connectNow();
}

QCoro::Task<> RemoteDocumentStore::disableNetwork()
{
    std::shared_ptr<Private> p = d;
    if (p->state == Private::State::Closed)
        co_return;
    const bool wasReachable = p->reachable();
    p->state = Private::State::Offline;
    p->stopRetry();
    p->lost(QStringLiteral("red desactivada"));
    if (wasReachable)
        p->setReachable(false);
    co_return;
}

QCoro::Task<> RemoteDocumentStore::enableNetwork()
{
    std::shared_ptr<Private> p = d;
    if (p->state == Private::State::Offline) {
        p->state = Private::State::Idle;
        p->retryMs = 0;
        p->connectNow();
    }
    co_return;
}

QCoro::Task<> RemoteDocumentStore::waitForPendingWrites()
{
    std::shared_ptr<Private> p = d;
    if (p->commits.empty())
        co_return;
    co_await p->untilReady();
    if (p->commits.empty())
        co_return;
    auto slot = std::make_shared<Slot>();
    p->drainWaiters.append(slot);
    Reply reply(slot);
    co_await reply;
}

bool RemoteDocumentStore::hasPendingWrites() const
{
    return !d->commits.empty();
}

QCoro::Task<bool> RemoteDocumentStore::awaitTransactionTurn(int waitMs)
{
    std::shared_ptr<Private> p = d;
    if (p->state != Private::State::Ready)
        co_return false;
    QCborMap body;
    body.insert(QLatin1StringView("take"), true);
    body.insert(QLatin1StringView("waitMs"), waitMs);
    auto slot = std::make_shared<Slot>();
    p->request(QStringLiteral("turn"), body, slot);
    Reply reply(slot);
    try {
        const QCborMap answer = co_await reply;
        p->turnHeld = answer.value(QLatin1StringView("held")).toBool();
    } catch (const StoreError&) {
        // A server without turns, or the connection went: the attempt runs
        // without one.
        p->turnHeld = false;
    }
    co_return p->turnHeld;
}

void RemoteDocumentStore::releaseTransactionTurn()
{
    if (!std::exchange(d->turnHeld, false) || d->state != Private::State::Ready)
        return;
    QCborMap body;
    body.insert(QLatin1StringView("take"), false);
    d->request(QStringLiteral("turn"), body, std::make_shared<Slot>());
}

bool RemoteDocumentStore::reachable() const
{
    // Not yet connected counts as reachable until an attempt fails: the
    // first calls wait for it.
    return d->reachable();
}

std::optional<RemoteSetupProblem> RemoteDocumentStore::setupProblem() const
{
    return d->problem;
}

QUrl RemoteDocumentStore::address() const
{
    return d->options.settings.address;
}

QCoro::Task<> RemoteDocumentStore::checkSetup()
{
    std::shared_ptr<Private> p = d;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            co_await p->untilReady();
        } catch (const StoreError&) {
            // Told below, when it is the set-up's fault.
        }
        // A connection cut before TLS is also what a server that is busy
        // refusing a flood does: only one that keeps happening is the port.
        if (!p->problem || *p->problem != RemoteSetupProblem::WrongPort || p->failedInARow >= 3
            || waited.hasExpired(5000))
            break;
        while (p->state == Private::State::Waiting && !waited.hasExpired(5000))
            co_await async::sleepFor(std::chrono::milliseconds(20));
    }
    if (p->problem && *p->problem != RemoteSetupProblem::ServerDown)
        throw StoreError(QString::fromLatin1(errc::FailedPrecondition),
                         remoteSetupMessage(*p->problem, p->options.settings.address.toString()));
}

int RemoteDocumentStore::addReachabilityObserver(std::function<void(bool)> observer)
{
    const int handle = ++d->nextObserver;
    d->observers.insert(handle, std::move(observer));
    return handle;
}

void RemoteDocumentStore::removeReachabilityObserver(int handle)
{
    d->observers.remove(handle);
}

qint64 RemoteDocumentStore::lastSeenSequence() const
{
    return d->lastSeq;
}

}  // namespace cloud

namespace platform {

namespace {

QCoro::Task<QByteArray> readAccessKey(std::shared_ptr<SecretStore> secrets)
{
    const std::optional<QByteArray> key = co_await secrets->read(QString::fromLatin1(cloud::kServerAccessKeyEntry));
    co_return key.value_or(QByteArray());
}

// Stands for the remote engine when server.ini is wrong: the program says
// why at start (Database::initialize) and never falls back to the device's
// own file, which would split the company's data without anyone noticing.
class MisconfiguredBackend final : public cloud::DocumentBackend {
public:
    explicit MisconfiguredBackend(cloud::StoreError error) : error_(std::move(error)) {}
    QCoro::Task<> open() override
    {
        throw error_;
    }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString) override
    {
        throw error_;
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec) override
    {
        throw error_;
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec) override
    {
        throw error_;
    }
    QCoro::Task<> commit(QList<cloud::WriteOp>, QList<cloud::ReadVersion>) override
    {
        throw error_;
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)>) override {}
    void setWatchingExternalChanges(bool) override {}

private:
    cloud::StoreError error_;
};

}  // namespace

ConfiguredRemote makeConfiguredRemote(const QString& dataFolder, std::shared_ptr<SecretStore> secrets)
{
    std::optional<cloud::RemoteSettings> settings;
    try {
        settings = cloud::readRemoteSettings(dataFolder);
    } catch (const cloud::StoreError& e) {
        return ConfiguredRemote{std::make_shared<MisconfiguredBackend>(e), {}};
    }
    if (!settings)
        return {};
    cloud::RemoteDocumentStore::Options options;
    options.settings = *settings;
    options.accessKey = [secrets] { return readAccessKey(secrets); };
    cloud::RemoteSession::attach(std::make_shared<cloud::RemoteSession>(secrets), options);
    auto remote = std::make_shared<cloud::RemoteDocumentStore>(std::move(options));
    return ConfiguredRemote{remote, remote};
}

bool registerRemoteDocumentStoreIfConfigured(PluginRegistrar& registrar)
{
    const ConfiguredRemote made =
        makeConfiguredRemote(dataDirectory(), makeSystemSecretStore(QStringLiteral("Kalvento")));
    if (!made.backend)
        return false;
    registrar.provide<cloud::DocumentBackend>(made.backend);
    if (made.remote)
        registrar.provide<cloud::RemoteDocumentStore>(made.remote);
    registrar.provide<cloud::Database>(cloud::Database::create(made.backend));
    return true;
}

}  // namespace platform
