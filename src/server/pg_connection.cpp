/*
 * Talks to PostgreSQL through libpq without blocking the thread: coroutines suspend until a socket
 * notifier fires, then go on where they stopped. open() connects and enters pipeline mode, and
 * only then can run() send a list of statements and gather one result for each. A single waiter
 * handle and the running mark decide who reads the socket: the suspended run, or onReadable() when
 * idle. Errors of a statement come back inside its PgResult, while loss of the connection closes
 * it, emits lost() and throws. Each co_await must be followed by a check of conn_, since close()
 * may have run meanwhile.
 */
#include "pg_connection.h"

#include <libpq-fe.h>

#include <QSocketNotifier>
#include <QVarLengthArray>

#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>

namespace kvserver {

namespace {
// Built-in types have fixed OIDs in PostgreSQL, so they need no lookup in the database.
constexpr Oid kTextOid = 25;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
// Enough for every fixed statement; beyond it statements run unprepared.
constexpr qsizetype kMaxKept = 256;

// Clears the running mark however a run ends.
struct RunningMark {
    bool* flag;
    explicit RunningMark(bool* f) : flag(f)
    {
        *flag = true;
    }
    // Also runs when an exception leaves the run; a mark left set would make onReadable() pass
    // input to a waiter that does not exist.
    ~RunningMark()
    {
        *flag = false;
    }
};
}  // namespace

// Takes ownership of the result. Its status is turned into ok_ and the error fields once, here,
// because copies and moves carry those fields along instead of asking libpq again.
PgResult::PgResult(pg_result* result) : result_(result)
{
    switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
        ok_ = true;
        break;
    case PGRES_PIPELINE_ABORTED:
        error_ = QStringLiteral("pipeline aborted by an earlier statement");
        // The server sends no error for a statement it skipped, so the state is filled in with the
        // code for a failed transaction.
        sqlState_ = "25P02";
        break;
    default: {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        // Errors that libpq raises itself have no SQLSTATE; they get the code for an internal
        // error, so a failed result has a state either way.
        sqlState_ = state ? QByteArray(state) : QByteArray("XX000");
        error_ = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        message_ = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        break;
    }
    }
}

PgResult::~PgResult()
{
    if (result_)
        PQclear(result_);
}

// A deep copy of columns and rows. PQcopyResult drops the status and error message of its source,
// which is why ok_ and the error fields are copied separately.
PgResult::PgResult(const PgResult& other)
    : result_(other.result_ ? PQcopyResult(other.result_, PG_COPYRES_ATTRS | PG_COPYRES_TUPLES) : nullptr),
      ok_(other.ok_),
      sqlState_(other.sqlState_),
      error_(other.error_),
      message_(other.message_)
{
    // Without this, a copy that ran out of memory would pass for a successful result with no rows.
    if (other.result_ && !result_)
        throw std::bad_alloc();
}

PgResult& PgResult::operator=(const PgResult& other)
{
    // The copy is made first and then moved in, so when copying throws this object keeps its old
    // result.
    if (this != &other)
        *this = PgResult(other);
    return *this;
}

// The source is left without a result: its rows() and columns() then give 0, and its destructor
// frees nothing.
PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)),
      ok_(other.ok_),
      sqlState_(std::move(other.sqlState_)),
      error_(std::move(other.error_)),
      message_(std::move(other.message_))
{}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        if (result_)
            PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
        ok_ = other.ok_;
        sqlState_ = std::move(other.sqlState_);
        error_ = std::move(other.error_);
        message_ = std::move(other.message_);
    }
    return *this;
}

int PgResult::rows() const
{
    return result_ ? PQntuples(result_) : 0;
}

int PgResult::columns() const
{
    return result_ ? PQnfields(result_) : 0;
}

// The way to tell NULL from an empty value: for both, value() gives an empty string and length()
// gives 0.
bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(result_, row, column) != 0;
}

const char* PgResult::value(int row, int column) const
{
    return PQgetvalue(result_, row, column);
}

int PgResult::length(int row, int column) const
{
    return PQgetlength(result_, row, column);
}

// Results are asked for in text format, so the digits are parsed, over the result's own memory
// without a copy. NULL and text that is not a number both give 0.
qint64 PgResult::integer(int row, int column) const
{
    return QByteArray::fromRawData(value(row, column), length(row, column)).toLongLong();
}

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(value(row, column), length(row, column));
}

PgConnection::PgConnection(QByteArray conninfo, QObject* parent) : QObject(parent), conninfo_(std::move(conninfo)) {}

PgConnection::~PgConnection()
{
    close();
}

bool PgConnection::isOpen() const
{
    return conn_ != nullptr;
}

// The notifier may be the very one whose signal is resuming the coroutine that calls this, so it
// is deleted later, from the event loop. It is disabled at once so that it stops watching a
// descriptor about to be closed.
void PgConnection::retire(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

void PgConnection::close()
{
    // The notifiers go before PQfinish closes the socket they watch.
    retire(readNotifier_);
    retire(writeNotifier_);
    retire(connectNotifier_);
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    // Prepared statements live in the database session and end with it; a name kept past this
    // point would be unknown to the next connection.
    kept_.clear();
    keptAt_.clear();
    // A run waiting on the socket learns that it is gone.
    if (auto h = std::exchange(waiter_, {}))
        QMetaObject::invokeMethod(
            this, [h] { h.resume(); }, Qt::QueuedConnection);
}

// The handle is taken out before resuming, because the coroutine may wait again during resume()
// and store a new one.
void PgConnection::wake()
{
    if (auto h = std::exchange(waiter_, {}))
        h.resume();
}

// Does not return: it throws, so callers need no return after it. The message is read before
// close() frees the connection that holds it.
void PgConnection::breakDown(const QString& why)
{
    const QString detail = conn_ ? QString::fromUtf8(PQerrorMessage(conn_)).trimmed() : QString();
    close();
    emit lost();
    throw PgConnectionLost(detail.isEmpty() ? why : why + QStringLiteral(": ") + detail);
}

void PgConnection::waitForSocket(std::coroutine_handle<> waiter, bool write)
{
    // Writability is watched only while output is pending: a socket can nearly always take more,
    // and a notifier left on would keep waking the loop.
    if (write && writeNotifier_)
        writeNotifier_->setEnabled(true);
    waiter_ = waiter;
}

void PgConnection::socketWaitOver()
{
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

QCoro::Task<> PgConnection::open()
{
    close();
    conn_ = PQconnectStart(conninfo_.constData());
    if (!conn_)
        throw PgConnectionLost(QStringLiteral("out of memory"));
    // A connection string that libpq rejects still gives an object, in the bad state.
    if (PQstatus(conn_) == CONNECTION_BAD)
        breakDown(QStringLiteral("cannot connect to PostgreSQL"));
    // libpq wants the first wait to be for writing, before PQconnectPoll is called at all.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED)
            breakDown(QStringLiteral("cannot connect to PostgreSQL"));
        // The socket may change while libpq tries the addresses of a host.
        retire(connectNotifier_);
        connectNotifier_ = std::make_unique<QSocketNotifier>(
            PQsocket(conn_), polling == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write);
        connect(connectNotifier_.get(), &QSocketNotifier::activated, this, &PgConnection::wake);
        co_await SocketWait{this};
        if (!conn_)
            throw PgConnectionLost(QStringLiteral("closed while connecting"));
        polling = PQconnectPoll(conn_);
    }
    retire(connectNotifier_);
    // The database's notices (a table that exists already ...) are not ours to print.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // The two calls report success differently: 0 for the first, 1 for the second. Non-blocking
    // mode lets PQflush return with data left over, and pipeline mode lets run() send several
    // statements before reading an answer.
    if (PQsetnonblocking(conn_, 1) != 0 || PQenterPipelineMode(conn_) != 1)
        breakDown(QStringLiteral("cannot set up the connection"));
    watch();
}

void PgConnection::watch()
{
    const int fd = PQsocket(conn_);
    readNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PgConnection::onReadable);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PgConnection::wake);
}

// While a run is under way its coroutine reads the input itself; this only wakes it.
void PgConnection::onReadable()
{
    if (running_) {
        wake();
        return;
    }
    // Idle: only notifications, or the end of the connection, can arrive.
    if (!conn_)
        return;
    // No coroutine is waiting here to receive an exception, so the loss is told by the signal
    // alone.
    if (!PQconsumeInput(conn_)) {
        close();
        emit lost();
        return;
    }
    drainNotifications();
}

void PgConnection::drainNotifications()
{
    // conn_ is tested each time round because a slot connected to notified() may close the
    // connection.
    while (conn_) {
        PGnotify* n = PQnotifies(conn_);
        if (!n)
            break;
        const QByteArray channel(n->relname);
        const QByteArray payload(n->extra);
        PQfreemem(n);
        emit notified(channel, payload);
    }
}

// Sends all statements as one pipeline with a single sync, so after one fails the rest up to the
// sync are skipped and come back as aborted. With two statements, the first newly prepared, the
// answers are {0, key}, {0, empty}, {1, empty}: three answers for two results.
QCoro::Task<QList<PgResult>> PgConnection::run(QList<PgStatement> statements)
{
    if (!conn_)
        throw PgConnectionLost(QStringLiteral("not connected"));
    RunningMark mark(&running_);
    // Each result the pipeline answers, in order: the statement it belongs
    // to, and the key of the kept statement when it answers its preparation.
    struct Answer {
        qsizetype statement;
        QByteArray preparing;
    };
    // Room for the statements and parameters of a request in the frame:
    // no allocation of their own for each statement.
    QVarLengthArray<Answer, 8> answers;
    answers.reserve(statements.size());
    for (qsizetype at = 0; at < statements.size(); ++at) {
        // Read without detaching: the caller may keep the list to send again.
        const PgStatement& s = statements.at(at);
        const int n = int(s.params.size());
        // Type 0 leaves the type for the server to infer, as happens for a Null parameter.
        QVarLengthArray<Oid, 8> types(n, 0);
        QVarLengthArray<const char*, 8> values(n, nullptr);
        QVarLengthArray<int, 8> lengths(n, 0);
        QVarLengthArray<int, 8> formats(n, 0);
        // libpq copies the values as the statement is sent.
        QVarLengthArray<std::array<char, 24>, 8> numbers(n);
        for (int i = 0; i < n; ++i) {
            const PgParam& p = s.params.at(i);
            switch (p.kind) {
            case PgParam::Kind::Text:
                types[i] = kTextOid;
                break;
            case PgParam::Kind::Bytes:
                types[i] = kByteaOid;
                formats[i] = 1;
                break;
            case PgParam::Kind::Int: {
                types[i] = kInt8Oid;
                char* digits = numbers[i].data();
                // A 64-bit number takes at most 20 characters, so it fits in the 23 offered and
                // leaves room for the closing zero.
                char* end = std::to_chars(digits, digits + numbers[i].size() - 1, p.number).ptr;
                *end = '\0';
                values[i] = digits;
                lengths[i] = int(end - digits);
                continue;
            }
            case PgParam::Kind::Null:
                break;
            }
            if (p.kind != PgParam::Kind::Null) {
                // libpq uses the length for binary values only; a text value is read up to its
                // zero byte.
                values[i] = p.bytes.constData();
                lengths[i] = int(p.bytes.size());
            }
        }
        QByteArray name;
        if (s.kept) {
            const char* typeBytes = reinterpret_cast<const char*>(types.data());
            const qsizetype typeSize = qsizetype(size_t(types.size()) * sizeof(Oid));
            // A shortcut by the address of the SQL text, which avoids building the key. Another
            // text may later occupy the same address, so the SQL and types are compared in full
            // before the name is used.
            const auto known = keptAt_.constFind(s.sql.constData());
            if (known != keptAt_.cend() && known->key.size() == s.sql.size() + 1 + typeSize
                && std::memcmp(known->key.constData(), s.sql.constData(), size_t(s.sql.size())) == 0
                && std::memcmp(known->key.constData() + s.sql.size() + 1, typeBytes, size_t(typeSize)) == 0) {
                name = known->name;
            } else {
                // The parameter types are part of what the database planned.
                // Built in a buffer kept for it: only a new statement's key is
                // copied.
                QByteArray& key = keyBuffer_;
                key.resize(0);
                key.append(s.sql);
                key += '\0';
                key.append(typeBytes, typeSize);
                name = kept_.value(key);
                // With the table full the name stays empty, and the statement is sent below with
                // its text and types instead.
                if (name.isEmpty() && kept_.size() < kMaxKept) {
                    name = "kv_" + QByteArray::number(++keptNames_);
                    if (!PQsendPrepare(conn_, name.constData(), s.sql.constData(), n, types.data()))
                        breakDown(QStringLiteral("cannot send a statement"));
                    // Kept before the server has confirmed it, so a later statement of the same
                    // list can already use the name; a failed preparation takes it out again.
                    kept_.insert(key, name);
                    answers.push_back({at, key});
                }
                if (!name.isEmpty()) {
                    // Only the shortcut is emptied; the names remain in kept_ and are found there
                    // by key.
                    if (keptAt_.size() >= kMaxKept)
                        keptAt_.clear();
                    keptAt_.insert(s.sql.constData(), KeptAt{QByteArray(key.constData(), key.size()), name});
                }
            }
        }
        const bool sent = name.isEmpty() ? PQsendQueryParams(conn_, s.sql.constData(), n, types.data(), values.data(),
                                                             lengths.data(), formats.data(), 0)
                                         : PQsendQueryPrepared(conn_, name.constData(), n, values.data(),
                                                               lengths.data(), formats.data(), 0);
        if (!sent)
            breakDown(QStringLiteral("cannot send a statement"));
        answers.push_back({at, {}});
    }
    if (!PQpipelineSync(conn_))
        breakDown(QStringLiteral("cannot send a statement"));
    // The answer cannot be there the instant the statements went: the first
    // read waits for the socket, unless part of it was read while sending.
    bool readWhileSending = false;
    for (;;) {
        // 0 means all was sent, 1 that some is left, and -1 a failure.
        const int flushed = PQflush(conn_);
        if (flushed == 0)
            break;
        if (flushed < 0)
            breakDown(QStringLiteral("cannot send a statement"));
        co_await SocketWait{this, true};
        if (!conn_)
            throw PgConnectionLost(QStringLiteral("closed"));
        // Input is read even while sending: a server blocked on answers nobody reads would stop
        // taking statements, and both sides would wait forever.
        if (!PQconsumeInput(conn_))
            breakDown(QStringLiteral("connection lost"));
        readWhileSending = true;
    }

    QList<PgResult> results(statements.size());
    QVarLengthArray<bool, 8> answered(statements.size(), false);
    size_t index = 0;
    if (!readWhileSending) {
        co_await SocketWait{this, false};
        if (!conn_)
            throw PgConnectionLost(QStringLiteral("closed"));
    }
    for (;;) {
        if (!PQconsumeInput(conn_))
            breakDown(QStringLiteral("connection lost"));
        bool synced = false;
        bool lastWasEnd = false;
        // While libpq is not busy, PQgetResult returns without blocking.
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {
                // The end of one statement's results; a second one in a row
                // means nothing more has arrived yet.
                if (lastWasEnd)
                    break;
                lastWasEnd = true;
                ++index;
                continue;
            }
            lastWasEnd = false;
            // The sync closes the pipeline and ends its aborted state, so the connection can take
            // the next run even after an error.
            if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                synced = true;
                break;
            }
            if (index >= size_t(answers.size())) {
                PQclear(r);
                continue;
            }
            const Answer& answer = answers[qsizetype(index)];
            // Owns r from here on, so the paths that skip this answer free it too.
            PgResult result(r);
            if (!answer.preparing.isEmpty()) {
                // A preparation that failed (or never ran) is tried again
                // next time; its error is the statement's.
                if (result.ok())
                    continue;
                kept_.remove(answer.preparing);
                // Entries here are found by address, not by key, so all are dropped rather than
                // searching for the one that failed.
                keptAt_.clear();
            } else if (answered[answer.statement]) {
                // The first result stands. When a preparation fails, its error is stored, and the
                // aborted execution that follows must not replace it.
                continue;
            }
            results[answer.statement] = std::move(result);
            answered[answer.statement] = true;
        }
        if (synced)
            break;
        co_await SocketWait{this, false};
        if (!conn_)
            throw PgConnectionLost(QStringLiteral("closed"));
    }
    // Notifications that came in along with the answers are already out of the socket, so no
    // notifier would fire for them.
    drainNotifications();
    co_return results;
}

QCoro::Task<PgResult> PgConnection::exec(QByteArray sql, QList<PgParam> params)
{
    QList<PgStatement> one;
    one.append(PgStatement{std::move(sql), std::move(params)});
    QList<PgResult> results = co_await run(std::move(one));
    // One statement gives exactly one result, so first() exists whenever run() returns.
    co_return std::move(results.first());
}

}  // namespace kvserver
