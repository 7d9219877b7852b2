#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;
class QSocketNotifier;

namespace kvserver {

// One parameter of a statement. Values are always bound, never written
// into the statement's text.
struct PgParam {
    enum class Kind { Text, Bytes, Int, Null };
    Kind kind = Kind::Null;
    QByteArray bytes;  // UTF-8 text or raw bytes
    // An integer is written out only as its statement is sent, in room on
    // the stack: a commit binds a dozen of them.
    qint64 number = 0;

    static PgParam text(const QString& s)
    {
        return {Kind::Text, s.toUtf8()};
    }
    static PgParam utf8(QByteArray s)
    {
        return {Kind::Text, std::move(s)};
    }
    static PgParam bytea(QByteArray b)
    {
        return {Kind::Bytes, std::move(b)};
    }
    static PgParam integer(qint64 n)
    {
        return {Kind::Int, {}, n};
    }
    static PgParam null()
    {
        return {};
    }
};

struct PgStatement {
    QByteArray sql;
    QList<PgParam> params;
    // A statement of fixed text that runs again and again: the connection
    // has the database parse and plan it once and reuses it.
    bool kept = false;
};

// The rows of one statement, as text, or its error. It owns its libpq
// result alone: a commit reads eight of them, and a count shared between
// copies cost an allocation each. A copy, which the pipeline never makes,
// copies the rows.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(const PgResult& other);
    PgResult& operator=(const PgResult& other);
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;

    bool ok() const
    {
        return ok_;
    }
    // The SQLSTATE of a failed statement ("40001", "23505" ...).
    const QByteArray& sqlState() const
    {
        return sqlState_;
    }
    const QString& error() const
    {
        return error_;
    }
    // The error's own words, without the database's framing.
    const QString& message() const
    {
        return message_;
    }
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // Valid while the result lives.
    const char* value(int row, int column) const;
    int length(int row, int column) const;
    qint64 integer(int row, int column) const;
    QString text(int row, int column) const;

private:
    pg_result* result_ = nullptr;
    bool ok_ = false;
    QByteArray sqlState_;
    QString error_;
    QString message_;
};

// What went wrong with the connection itself (not a statement): the server
// is gone, refused us, or the connection broke mid-answer.
class PgConnectionLost : public std::runtime_error {
public:
    explicit PgConnectionLost(const QString& why) : std::runtime_error(why.toStdString()) {}
};

// One connection to PostgreSQL driven by the event loop: libpq in
// non-blocking pipeline mode, its socket watched by the event loop, so the
// server never waits on the database with its thread.
class PgConnection : public QObject {
    Q_OBJECT
public:
    explicit PgConnection(QByteArray conninfo, QObject* parent = nullptr);
    ~PgConnection() override;

    // Connects (again). Raises PgConnectionLost when it cannot.
    QCoro::Task<> open();
    bool isOpen() const;
    void close();

    // Sends the statements as one pipeline and returns one result per
    // statement. Statements after a failed one fail with it. Raises
    // PgConnectionLost when the connection breaks; the connection is then
    // closed. One run at a time per connection.
    QCoro::Task<QList<PgResult>> run(QList<PgStatement> statements);
    QCoro::Task<PgResult> exec(QByteArray sql, QList<PgParam> params = {});

    // Notifications of LISTEN arrive as signals while the connection is open
    // and idle (and between runs).
signals:
    void notified(const QByteArray& channel, const QByteArray& payload);
    void lost();

private:
    // Suspends the running coroutine until the socket has news (or the
    // connection is closed).
    // `write`: until it can be written to as well. Awaited as it is,
    // without a coroutine of its own: each statement waits here once.
    struct SocketWait {
        PgConnection* connection;
        bool write = false;
        bool await_ready() const noexcept
        {
            return false;
        }
        void await_suspend(std::coroutine_handle<> waiter) noexcept
        {
            connection->waitForSocket(waiter, write);
        }
        void await_resume() const noexcept
        {
            connection->socketWaitOver();
        }
    };

    void watch();
    void onReadable();
    void wake();
    void drainNotifications();
    [[noreturn]] void breakDown(const QString& why);
    void waitForSocket(std::coroutine_handle<> waiter, bool write);
    void socketWaitOver();
    // Notifiers go once the event that may be running on them is over.
    static void retire(std::unique_ptr<QSocketNotifier>& notifier);

    QByteArray conninfo_;
    pg_conn* conn_ = nullptr;
    // The kept statements the database holds for this connection, by text
    // and parameter types, with their names.
    QHash<QByteArray, QByteArray> kept_;
    QByteArray keyBuffer_;
    // The same by where the statement's text lies: a fixed text is one
    // shared buffer, sent again and again, so it is found without building
    // and hashing its key. Each entry's key is its own copy, compared in
    // full: a text found where another one lay is not taken for it.
    struct KeptAt {
        QByteArray key;
        QByteArray name;
    };
    QHash<const char*, KeptAt> keptAt_;
    quint64 keptNames_ = 0;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> connectNotifier_;
    std::coroutine_handle<> waiter_;
    bool running_ = false;
};

}  // namespace kvserver
