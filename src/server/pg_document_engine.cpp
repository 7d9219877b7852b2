#include "pg_document_engine.h"

#include "pg_json.h"
#include "pg_query.h"
#include "pg_schema.h"

#include "platform/async/report_failures.h"
#include "platform/store/document_writes.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcEngine, "kalvento.server.engine")

namespace kvserver {

using namespace cloud;

namespace {

[[noreturn]] void unavailable(const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::Unavailable),
                     QStringLiteral("La base de datos del servidor no responde: %1").arg(why));
}

[[noreturn]] void failed(const PgResult& r)
{
    throw StoreError(storeCodeForSqlState(r.sqlState()), QStringLiteral("PostgreSQL: %1").arg(r.error()));
}

void requireOk(const QList<PgResult>& results)
{
    for (const PgResult& r : results)
        if (!r.ok())
            failed(r);
}

StoredDocument rowDocument(const PgResult& r, int row)
{
    StoredDocument doc;
    doc.path = r.text(row, 0);
    doc.data = pgjson::decodeDocument(r.value(row, 1), r.length(row, 1));
    doc.version = r.integer(row, 2);
    doc.updateTimeMicros = r.integer(row, 3);
    return doc;
}

// "$1,$2,..." for `count` parameters starting after `first`.
QByteArray placeholders(qsizetype first, qsizetype count)
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += '$' + QByteArray::number(first + i + 1);
    }
    return out;
}

PgStatement inPaths(const QByteArray& head, const QStringList& paths)
{
    PgStatement s{head + " IN (" + placeholders(0, paths.size()) + ")", {}, true};
    for (const QString& p : paths)
        s.params.append(PgParam::text(p));
    return s;
}

// The commit's statements, in texts that are never copied: each commit
// binds them again and again.
const QByteArray kBegin = QByteArrayLiteral("BEGIN");
const QByteArray kCommit = QByteArrayLiteral("COMMIT");
const QByteArray kSeq = QByteArrayLiteral("SELECT kv_seq($1)");
const QByteArray kDelete = QByteArrayLiteral("DELETE FROM kv_documents WHERE path = $1");
const QByteArray kLogDeletion =
    QByteArrayLiteral("INSERT INTO kv_changes (seq, path, data, update_time) VALUES (kv_seq($1), $2, NULL, $3)");
const QByteArray kLogWrite =
    QByteArrayLiteral("INSERT INTO kv_changes (seq, path, data, update_time) VALUES (kv_seq($1), $2, $3::jsonb, $4)");
const QByteArray kRecordCommitId =
    QByteArrayLiteral("INSERT INTO kv_commits (id, first_seq, last_seq) VALUES ($1, kv_seq(1), kv_seq($2))");

const QByteArray kInsertNew =
    QByteArrayLiteral("INSERT INTO kv_documents (path, parent, collection, data, version, update_time) "
                      "VALUES ($1, $2, $3, $4::jsonb, kv_seq($5), $6)");

const QByteArray kUpsert =
    QByteArrayLiteral("INSERT INTO kv_documents (path, parent, collection, data, version, update_time) "
                      "VALUES ($1, $2, $3, $4::jsonb, kv_seq($5), $6) "
                      "ON CONFLICT (path) DO UPDATE SET "
                      "data = EXCLUDED.data, version = EXCLUDED.version, update_time = EXCLUDED.update_time");

// A commit writes this many documents at most: their sequences are its
// transaction's (kv_seq() in pg_schema.cpp).
constexpr qsizetype kMaxCommitDocuments = 65535;

}  // namespace

QString storeCodeForSqlState(const QByteArray& state)
{
    if (state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return QString::fromLatin1(errc::Unavailable);
    if (state == "40001" || state == "40P01" || state == "23505")
        return QString::fromLatin1(errc::Aborted);
    if (state.startsWith("53"))
        return QStringLiteral("resource-exhausted");
    if (state.startsWith("22") || state == "54000")
        return QString::fromLatin1(errc::InvalidArgument);
    return QString::fromLatin1(errc::Internal);
}

// A connection of the pool for the length of one operation. Held by value:
// every request takes one.
class PgDocumentEngine::Lease {
public:
    Lease(PgDocumentEngine* engine, PgConnection* connection) : engine_(engine), connection_(connection) {}
    ~Lease()
    {
        if (engine_)
            engine_->release(connection_, broken_);
    }
    Lease(Lease&& other) noexcept
        : engine_(std::exchange(other.engine_, nullptr)), connection_(other.connection_), broken_(other.broken_)
    {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;

    PgConnection& connection()
    {
        return *connection_;
    }

    // The connection broke: it leaves the pool.
    void setBroken()
    {
        broken_ = true;
    }

    // Runs the statements; a broken connection is reported as "unavailable"
    // and leaves the pool.
    QCoro::Task<QList<PgResult>> run(QList<PgStatement> statements)
    {
        try {
            co_return co_await connection_->run(std::move(statements));
        } catch (const PgConnectionLost& e) {
            broken_ = true;
            unavailable(QString::fromUtf8(e.what()));
        }
    }

    // Ends a transaction that failed half-way; its connection may be gone.
    QCoro::Task<> rollback()
    {
        if (broken_ || !connection_->isOpen())
            co_return;
        try {
            QByteArray sql("ROLLBACK");
            co_await connection_->exec(std::move(sql));
        } catch (const PgConnectionLost&) {
            broken_ = true;
        }
    }

private:
    PgDocumentEngine* engine_;
    PgConnection* connection_;
    bool broken_ = false;
};

PgDocumentEngine::PgDocumentEngine(QByteArray conninfo, int poolSize, QObject* parent)
    : QObject(parent), conninfo_(std::move(conninfo)), poolSize_(std::max(1, poolSize))
{
    quint32 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    origin_ = QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex();
}

PgDocumentEngine::~PgDocumentEngine()
{
    qDeleteAll(idle_);
}

std::optional<PgDocumentEngine::Lease> PgDocumentEngine::idleLease()
{
    while (!idle_.isEmpty()) {
        PgConnection* c = idle_.takeLast();
        if (c->isOpen())
            return std::optional<Lease>(std::in_place, this, c);
        // Closed while idle (the database went away): make another.
        --open_;
        c->deleteLater();
    }
    return std::nullopt;
}

QCoro::Task<PgDocumentEngine::Lease> PgDocumentEngine::acquire()
{
    bool waitedBefore = false;
    for (;;) {
        if (std::optional<Lease> idle = idleLease())
            co_return std::move(*idle);
        if (open_ < poolSize_) {
            ++open_;
            auto* c = new PgConnection(conninfo_, this);
            try {
                co_await c->open();
                QList<PgStatement> setup;
                setup.append(PgStatement{"SET standard_conforming_strings = on", {}});
                setup.append(PgStatement{"SET client_encoding = 'UTF8'", {}});
                const QList<PgResult> results = co_await c->run(std::move(setup));
                requireOk(results);
            } catch (const PgConnectionLost& e) {
                --open_;
                c->deleteLater();
                handToWaiter(nullptr);
                unavailable(QString::fromUtf8(e.what()));
            } catch (...) {
                --open_;
                c->deleteLater();
                handToWaiter(nullptr);
                throw;
            }
            co_return Lease(this, c);
        }
        PoolWait wait{this, waitedBefore, nullptr, {}};
        waitedBefore = true;
        PgConnection* handed = co_await wait;
        if (!handed)
            continue;
        if (handed->isOpen())
            co_return Lease(this, handed);
        --open_;
        handed->deleteLater();
    }
}

void PgDocumentEngine::release(PgConnection* connection, bool broken)
{
    if (broken || !connection->isOpen()) {
        --open_;
        connection->deleteLater();
        handToWaiter(nullptr);
    } else if (!handToWaiter(connection)) {
        idle_.append(connection);
    }
}

bool PgDocumentEngine::handToWaiter(PgConnection* connection)
{
    if (waiters_.empty())
        return false;
    PoolWait* wait = waiters_.front();
    waiters_.pop_front();
    wait->handed = connection;
    // Resumed from the event loop: the caller that gave the connection back
    // finishes first.
    const std::coroutine_handle<> h = wait->waiter;
    QMetaObject::invokeMethod(
        this, [h] { h.resume(); }, Qt::QueuedConnection);
    return true;
}

QCoro::Task<QList<PgResult>> PgDocumentEngine::run(QList<PgStatement> statements)
{
    // A read may meet a connection the database dropped while it was idle
    // (a restart): it is tried once more on a fresh one.
    for (int attempt = 0;; ++attempt) {
        // A connection is nearly always idle: taken without a coroutine,
        // and run on without Lease::run's, one request after another.
        std::optional<Lease> lease = idleLease();
        if (!lease)
            lease.emplace(co_await acquire());
        try {
            co_return co_await lease->connection().run(statements);
        } catch (const PgConnectionLost& e) {
            lease->setBroken();
            if (attempt > 0)
                unavailable(QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<QList<PgResult>> PgDocumentEngine::execute(QList<PgStatement> statements)
{
    const QList<PgResult> results = co_await run(std::move(statements));
    requireOk(results);
    co_return results;
}

QCoro::Task<> PgDocumentEngine::prepare()
{
    std::optional<Lease> lease;
    lease.emplace(co_await acquire());
    QList<PgStatement> show;
    show.append(PgStatement{"SHOW server_encoding", {}});
    const QList<PgResult> shown = co_await lease->run(std::move(show));
    const PgResult& encoding = shown.constFirst();
    if (!encoding.ok())
        failed(encoding);
    if (encoding.text(0, 0) != QLatin1String("UTF8"))
        throw StoreError(
            QString::fromLatin1(errc::FailedPrecondition),
            QStringLiteral("La base de datos debe usar la codificación UTF8 (usa %1)").arg(encoding.text(0, 0)));
    QList<PgStatement> statements;
    statements.append(PgStatement{"BEGIN", {}});
    statements.append(PgStatement{"SELECT pg_advisory_xact_lock($1)", {PgParam::integer(kSchemaLockKey)}});
    for (const QByteArray& sql : schemaStatements())
        statements.append(PgStatement{sql, {}});
    statements.append(PgStatement{"COMMIT", {}});
    const QList<PgResult> results = co_await lease->run(std::move(statements));
    for (const PgResult& r : results) {
        if (!r.ok()) {
            co_await lease->rollback();
            failed(r);
        }
    }
}

QCoro::Task<std::optional<StoredDocument>> PgDocumentEngine::get(QString path)
{
    const std::optional<StoredRow> row = co_await getRow(std::move(path));
    if (!row)
        co_return std::nullopt;
    co_return row->document();
}

QCoro::Task<std::optional<PgDocumentEngine::StoredRow>> PgDocumentEngine::getRow(QString path)
{
    static const QByteArray kGet =
        QByteArrayLiteral("SELECT path, data, version, update_time FROM kv_documents WHERE path = $1");
    path = paths::checkedDocumentPath(path);
    QList<PgStatement> one;
    one.append(PgStatement{kGet, {PgParam::text(path)}, true});
    QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    PgResult& r = results.first();
    if (r.rows() == 0)
        co_return std::nullopt;
    // The row's path is the one asked for: text compares byte for byte.
    StoredRow row{std::move(path), r.integer(0, 2), r.integer(0, 3), std::move(r)};
    co_return row;
}

StoredDocument PgDocumentEngine::StoredRow::document() const
{
    StoredDocument doc;
    doc.path = path;
    doc.data = pgjson::decodeDocument(json(), jsonSize());
    doc.version = version;
    doc.updateTimeMicros = updateTimeMicros;
    return doc;
}

QCoro::Task<std::optional<PgDocumentEngine::StoredFile>> PgDocumentEngine::getFile(QString path)
{
    QList<PgStatement> one;
    one.append(PgStatement{"SELECT content_type, encode(bytes, 'hex'), update_time FROM kv_files WHERE path = $1",
                           {PgParam::text(path)}});
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    const PgResult& r = results.constFirst();
    if (r.rows() == 0)
        co_return std::nullopt;
    StoredFile file;
    file.contentType = r.text(0, 0);
    file.bytes = QByteArray::fromHex(QByteArray(r.value(0, 1), r.length(0, 1)));
    file.updateTimeMicros = r.integer(0, 2);
    file.size = file.bytes.size();
    co_return file;
}

QCoro::Task<std::optional<PgDocumentEngine::StoredFile>> PgDocumentEngine::statFile(QString path)
{
    QList<PgStatement> one;
    one.append(PgStatement{"SELECT content_type, octet_length(bytes), update_time FROM kv_files WHERE path = $1",
                           {PgParam::text(path)}});
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    const PgResult& r = results.constFirst();
    if (r.rows() == 0)
        co_return std::nullopt;
    StoredFile file;
    file.contentType = r.text(0, 0);
    file.size = r.integer(0, 1);
    file.updateTimeMicros = r.integer(0, 2);
    co_return file;
}

QCoro::Task<> PgDocumentEngine::putFile(QString path, QByteArray bytes, QString contentType, qint64 nowMicros)
{
    QList<PgStatement> one;
    one.append(PgStatement{"INSERT INTO kv_files (path, content_type, bytes, update_time) VALUES ($1, $2, $3, $4) "
                           "ON CONFLICT (path) DO UPDATE SET content_type = EXCLUDED.content_type, "
                           "bytes = EXCLUDED.bytes, update_time = EXCLUDED.update_time",
                           {PgParam::text(path), PgParam::text(contentType), PgParam::bytea(std::move(bytes)),
                            PgParam::integer(nowMicros)}});
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
}

QCoro::Task<> PgDocumentEngine::removeFile(QString path)
{
    QList<PgStatement> one;
    one.append(PgStatement{"DELETE FROM kv_files WHERE path = $1", {PgParam::text(path)}});
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
}

QCoro::Task<QStringList> PgDocumentEngine::listFiles(QString folder)
{
    // A prefix compared as text, not LIKE: "_" and "%" are fine in an id.
    const QString prefix = folder + QLatin1Char('/');
    QList<PgStatement> one;
    one.append(PgStatement{"SELECT path FROM kv_files WHERE left(path, length($1)) = $1 ORDER BY path COLLATE \"C\"",
                           {PgParam::text(prefix)}});
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    const PgResult& r = results.constFirst();
    QStringList paths;
    for (int row = 0; row < r.rows(); ++row)
        paths.append(r.text(row, 0));
    co_return paths;
}

QCoro::Task<QList<StoredDocument>> PgDocumentEngine::query(QuerySpec query)
{
    CompiledQuery compiled = compileQuery(query, false);
    QList<PgStatement> one;
    one.append(std::move(compiled.statement));
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    const PgResult& r = results.constFirst();
    QList<StoredDocument> docs;
    docs.reserve(r.rows());
    for (int row = 0; row < r.rows(); ++row)
        docs.append(rowDocument(r, row));
    if (compiled.reverse)
        std::reverse(docs.begin(), docs.end());
    co_return docs;
}

QCoro::Task<qint64> PgDocumentEngine::count(QuerySpec query)
{
    CompiledQuery compiled = compileQuery(query, true);
    QList<PgStatement> one;
    one.append(std::move(compiled.statement));
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    co_return results.constFirst().integer(0, 0);
}

namespace {

// The statements that write a commit's documents, its change log rows and
// its id, appended to `statements`; the first answers the commit's last
// change sequence, every written document having the next one, in the
// order the commit first wrote it (`touched`, with its new state in
// `states`).
struct WriteStatements {
    qsizetype commitIdAt = -1;  // the statement recording the commit id
    QHash<qsizetype, QString> createdAt;  // the statements inserting a created document
};

// `created`: documents that must not exist yet; their insert fails if one does.
WriteStatements writeStatements(QList<PgStatement>& statements, const QStringList& touched,
                                const QList<std::optional<QVariantMap>>& states, const QByteArray& commitId,
                                qint64 nowMicros, const QSet<QString>& created = {})
{
    WriteStatements out;
    const qint64 count = touched.size();
    if (count == 0)
        return out;
    if (count > kMaxCommitDocuments)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                         QStringLiteral("Una confirmación escribe como máximo %1 documentos").arg(kMaxCommitDocuments));
    statements.reserve(statements.size() + 1 + 2 * count + (commitId.isEmpty() ? 0 : 1) + 1);
    statements.append(PgStatement{kSeq, {PgParam::integer(count)}, true});
    for (qsizetype k = 0; k < count; ++k) {
        const QString& p = touched.at(k);
        const std::optional<QVariantMap>& doc = states.at(k);
        const PgParam offset = PgParam::integer(k + 1);
        // Its parent and collection are cut from its UTF-8 at the slashes.
        const QByteArray path = p.toUtf8();
        if (!doc) {
            statements.append(PgStatement{kDelete, {PgParam::utf8(path)}, true});
            statements.append(
                PgStatement{kLogDeletion, {offset, PgParam::utf8(path), PgParam::integer(nowMicros)}, true});
            continue;
        }
        writes::checkedDocumentSize(p, *doc);
        const QByteArray json = pgjson::encodeDocument(*doc);
        const qsizetype collectionEnd = std::max<qsizetype>(path.lastIndexOf('/'), 0);
        const qsizetype parentEnd = path.lastIndexOf('/', collectionEnd - 1);
        const QByteArray parent = parentEnd < 0 ? QByteArray() : path.left(parentEnd);
        const QByteArray collection = path.mid(parentEnd + 1, collectionEnd - parentEnd - 1);
        const bool isNew = created.contains(p);
        if (isNew)
            out.createdAt.insert(statements.size(), p);
        statements.append(PgStatement{isNew ? kInsertNew : kUpsert,
                                      {PgParam::utf8(path), PgParam::utf8(parent), PgParam::utf8(collection),
                                       PgParam::utf8(json), offset, PgParam::integer(nowMicros)},
                                      true});
        statements.append(PgStatement{
            kLogWrite, {offset, PgParam::utf8(path), PgParam::utf8(json), PgParam::integer(nowMicros)}, true});
    }
    if (!commitId.isEmpty()) {
        out.commitIdAt = statements.size();
        statements.append(PgStatement{kRecordCommitId, {PgParam::bytea(commitId), PgParam::integer(count)}, true});
    }
    return out;
}

// The documents a commit writes, each once, in the order it first wrote
// them, with the state its writes leave.
struct Written {
    QStringList touched;
    QList<std::optional<QVariantMap>> states;
};

// Applies the writes in turn, each on what the commit has left of its
// document or else on `base` (nothing: as if none were stored).
template <typename Base> Written applyWrites(const QList<WriteOp>& writes, qint64 nowMicros, Base base)
{
    Written out;
    out.touched.reserve(writes.size());
    out.states.reserve(writes.size());
    // A document written twice in one commit is rare: the index of the
    // documents met is made only for commits of several writes.
    QHash<QString, qsizetype> at;
    for (const WriteOp& op : writes) {
        qsizetype i = -1;
        if (writes.size() > 1) {
            auto found = at.constFind(op.path);
            if (found != at.cend())
                i = found.value();
            else
                at.insert(op.path, out.touched.size());
        }
        if (i >= 0) {
            out.states[i] = writes::apply(out.states.at(i), op, nowMicros);
            continue;
        }
        out.touched.append(op.path);
        out.states.append(writes::apply(base(op), op, nowMicros));
    }
    return out;
}

PgDocumentEngine::CommitResult committedResult(const QStringList& touched,
                                               const QList<std::optional<QVariantMap>>& states, qint64 last,
                                               qint64 nowMicros)
{
    PgDocumentEngine::CommitResult result;
    const qint64 count = touched.size();
    for (qsizetype i = 0; i < touched.size(); ++i) {
        const qint64 seq = last - count + 1 + i;
        if (states[i])
            result.documents.append(StoredDocument{touched[i], *states[i], seq, nowMicros});
        else
            result.documents.append(StoredDocument{touched[i], {}, 0, nowMicros});
    }
    result.lastSeq = last;
    return result;
}

// Fails with kVersionChanged, naming the path, when a document read by the
// commit is no longer at the version read.
constexpr const char* kVersionChanged = "KV409";

PgStatement versionCheck(const QList<ReadVersion>& reads, const QByteArray& commitId)
{
    const qsizetype n = reads.size();
    PgStatement check{"SELECT kv_expect_versions(ARRAY[" + placeholders(0, n) + "]::text[], ARRAY[" + placeholders(n, n)
                          + "]::int8[], $" + QByteArray::number(2 * n + 1) + "::bytea)",
                      {},
                      true};
    for (const ReadVersion& r : reads)
        check.params.append(PgParam::text(r.path));
    for (const ReadVersion& r : reads)
        check.params.append(PgParam::integer(r.version));
    check.params.append(commitId.isEmpty() ? PgParam::null() : PgParam::bytea(commitId));
    return check;
}

// The log after `from` as a commit leaves it: the pruned mark, the horizon
// and the sequences below it, a few more than the commit wrote at most (a
// follower that has moved on since `from` skips those it handed on; more
// than that sends it to the log).
PgStatement logAfterStatement(qint64 from, qsizetype written)
{
    static const QByteArray sql =
        QByteArrayLiteral("SELECT p.value, h.horizon, c.seq FROM kv_meta p "
                          "CROSS JOIN (SELECT kv_horizon() AS horizon) h "
                          "LEFT JOIN LATERAL (SELECT seq FROM kv_changes WHERE seq > $1 AND seq < h.horizon "
                          "ORDER BY seq LIMIT $2) c ON true WHERE p.key = 'pruned' ORDER BY c.seq");
    return PgStatement{
        sql, {PgParam::integer(from), PgParam::integer(written + PgDocumentEngine::kLogAfterCommitRows)}, true};
}

std::optional<PgDocumentEngine::LogAfterCommit> logAfterCommit(const PgResult& r, qint64 from)
{
    // A read that failed after the commit took effect only leaves the
    // follower to read the log itself.
    if (!r.ok() || r.rows() == 0)
        return std::nullopt;
    PgDocumentEngine::LogAfterCommit log;
    log.from = from;
    for (int row = 0; row < r.rows(); ++row) {
        log.pruned = r.integer(row, 0);
        log.horizon = r.integer(row, 1);
        if (!r.isNull(row, 2))
            log.seqs.append(r.integer(row, 2));
    }
    return log;
}

QByteArray lockSql(qsizetype count)
{
    return "SELECT pg_advisory_xact_lock(k) FROM (SELECT DISTINCT hashtextextended(p, 0) AS k FROM unnest(ARRAY["
           + placeholders(0, count) + "]::text[]) AS p) AS keys ORDER BY k";
}

PgStatement lockStatement(const QList<QByteArray>& lockNames)
{
    // The texts for the usual numbers of locks are made once for all threads.
    static const std::array<QByteArray, 9> usual = [] {
        std::array<QByteArray, 9> texts;
        for (qsizetype n = 1; n < qsizetype(texts.size()); ++n)
            texts[size_t(n)] = lockSql(n);
        return texts;
    }();
    const qsizetype n = lockNames.size();
    PgStatement locks{n > 0 && n < qsizetype(usual.size()) ? usual[size_t(n)] : lockSql(n), {}, true};
    locks.params.reserve(n);
    for (const QByteArray& name : lockNames)
        locks.params.append(PgParam::utf8(name));
    return locks;
}

// What a commit locks and reads before it writes, worked out from its
// writes alone, before it takes a connection.
struct CommitPlan {
    // The stored documents the writes build on: those a merge or update
    // meets first in the commit. A create needs only to know that none is
    // there, which its insert tells, unless the commit deletes it again.
    QStringList basePaths;
    QSet<QString> created;
    QStringList readPaths;
    // Commits that touch the same documents (or carry the same id) take
    // turns: each takes a lock per path it reads or writes, held to its
    // end. Its checks then see every commit before it, even of a document
    // that did not exist. Commits of other documents go on side by side.
    // UTF-8, each once.
    QList<QByteArray> lockNames;
};

// Checks the paths and writes, and plans the commit.
CommitPlan planCommit(const QByteArray& commitId, QList<WriteOp>& writes, QList<ReadVersion>& reads)
{
    for (WriteOp& op : writes) {
        op.path = paths::checkedDocumentPath(op.path);
        writes::validate(op);
    }
    for (ReadVersion& r : reads)
        r.path = paths::checkedDocumentPath(r.path);

    CommitPlan plan;
    // A path met again is rare: the set of those met is made only for
    // commits of several writes.
    QSet<QString> seen;
    for (const WriteOp& op : std::as_const(writes)) {
        if (writes.size() > 1) {
            if (seen.contains(op.path)) {
                if (op.kind == WriteOp::Kind::Delete && plan.created.remove(op.path))
                    plan.basePaths << op.path;
                continue;
            }
            seen.insert(op.path);
        }
        if (op.kind == WriteOp::Kind::Create)
            plan.created.insert(op.path);
        else if (op.kind != WriteOp::Kind::Set && op.kind != WriteOp::Kind::Delete)
            plan.basePaths << op.path;
    }
    for (const ReadVersion& r : std::as_const(reads))
        if (!plan.readPaths.contains(r.path))
            plan.readPaths << r.path;

    plan.lockNames.reserve(reads.size() + writes.size() + 1);
    for (const ReadVersion& r : std::as_const(reads))
        plan.lockNames << r.path.toUtf8();
    for (const WriteOp& op : std::as_const(writes))
        plan.lockNames << op.path.toUtf8();
    if (!commitId.isEmpty()) {
        static constexpr char kCommitLock[] = "\x01commit:";
        constexpr qsizetype prefix = sizeof kCommitLock - 1;
        QByteArray name(prefix + 2 * commitId.size(), Qt::Uninitialized);
        std::copy_n(kCommitLock, prefix, name.data());
        // Its hex digits written in place: one allocation for the name.
        static constexpr char kDigits[] = "0123456789abcdef";
        char* out = name.data() + prefix;
        for (const char c : commitId) {
            *out++ = kDigits[(uchar(c) >> 4) & 0xf];
            *out++ = kDigits[uchar(c) & 0xf];
        }
        plan.lockNames << name;
    }
    // The locks are taken in the order of their keys, whatever their order here.
    if (plan.lockNames.size() > 1) {
        std::sort(plan.lockNames.begin(), plan.lockNames.end());
        plan.lockNames.erase(std::unique(plan.lockNames.begin(), plan.lockNames.end()), plan.lockNames.end());
    }
    return plan;
}

}  // namespace

QCoro::Task<PgDocumentEngine::CommitResult> PgDocumentEngine::commit(QByteArray commitId, QList<WriteOp> writes,
                                                                     QList<ReadVersion> reads, qint64 nowMicros)
{
    std::optional<CommitResult> result;
    try {
        CommitPlan plan = planCommit(commitId, writes, reads);
        if (writes.isEmpty() && reads.isEmpty()) {
            result.emplace();
        } else if (plan.basePaths.isEmpty()) {
            result = co_await commitBlind(std::move(commitId), std::move(writes), std::move(reads),
                                          std::move(plan.lockNames), std::move(plan.created), nowMicros);
        } else {
            for (const QString& p : std::as_const(plan.created))
                plan.basePaths << p;
            result = co_await commitReading(std::move(commitId), std::move(writes), std::move(reads),
                                            std::move(plan.lockNames), std::move(plan.readPaths),
                                            std::move(plan.basePaths), nowMicros);
        }
    } catch (...) {
        emit commitFailed();
        throw;
    }
    // The follower hears of the commit (and a feed of another thread is
    // woken for it) after the caller has answered its client, not on the
    // way to that answer.
    QMetaObject::invokeMethod(
        this, [this, done = *result] { async::reportingFailures(tell(done)); }, Qt::QueuedConnection);
    co_return std::move(*result);
}

QCoro::Task<> PgDocumentEngine::tell(CommitResult done)
{
    // One short read of the log after the follower's position, with no
    // document in it: when it holds only this commit's changes, they are
    // handed on as written instead of read back.
    if (followed_ && !done.documents.isEmpty()) {
        const qint64 from = followed_->load();
        QList<PgStatement> one;
        one.append(logAfterStatement(from, done.documents.size()));
        try {
            // On the connection the commit has just given back, nearly
            // always: a connection that broke only leaves the follower to
            // read the log itself.
            std::optional<Lease> lease = idleLease();
            if (!lease)
                lease.emplace(co_await acquire());
            try {
                const QList<PgResult> results = co_await lease->connection().run(std::move(one));
                done.logAfter = logAfterCommit(results.constFirst(), from);
            } catch (const PgConnectionLost& e) {
                lease->setBroken();
                unavailable(QString::fromUtf8(e.what()));
            }
        } catch (const StoreError& e) {
            qCWarning(lcEngine) << "cannot read the change log after a commit:" << e.what();
        }
    }
    emit committed(done);
}

QCoro::Task<PgDocumentEngine::CommitResult> PgDocumentEngine::commitReading(QByteArray commitId, QList<WriteOp> writes,
                                                                            QList<ReadVersion> reads,
                                                                            QList<QByteArray> lockNames,
                                                                            QStringList readPaths,
                                                                            QStringList basePaths, qint64 nowMicros)
{
    std::optional<Lease> lease = idleLease();
    if (!lease)
        lease.emplace(co_await acquire());
    QList<PgStatement> first;
    first.append(PgStatement{kBegin, {}, true});
    first.append(lockStatement(lockNames));
    const qsizetype commitsAt = first.size();
    if (!commitId.isEmpty())
        first.append(
            PgStatement{"SELECT first_seq, last_seq FROM kv_commits WHERE id = $1", {PgParam::bytea(commitId)}, true});
    const qsizetype readsAt = first.size();
    if (!readPaths.isEmpty())
        first.append(inPaths("SELECT path, version FROM kv_documents WHERE path", readPaths));
    const qsizetype basesAt = first.size();
    if (!basePaths.isEmpty())
        first.append(inPaths("SELECT path, data FROM kv_documents WHERE path", basePaths));
    const QList<PgResult> found = co_await lease->run(std::move(first));
    for (const PgResult& r : found) {
        if (!r.ok()) {
            co_await lease->rollback();
            failed(r);
        }
    }

    if (!commitId.isEmpty() && found.at(commitsAt).rows() > 0) {
        const qint64 from = found.at(commitsAt).integer(0, 0);
        const qint64 to = found.at(commitsAt).integer(0, 1);
        co_await lease->rollback();
        CommitResult again = co_await answerAgain(*lease, from, to);
        co_return again;
    }

    QHash<QString, qint64> versions;
    if (!readPaths.isEmpty()) {
        const PgResult& r = found.at(readsAt);
        for (int row = 0; row < r.rows(); ++row)
            versions.insert(r.text(row, 0), r.integer(row, 1));
    }
    for (const ReadVersion& r : std::as_const(reads)) {
        if (versions.value(r.path, 0) != r.version) {
            co_await lease->rollback();
            throw StoreError(QString::fromLatin1(errc::Aborted),
                             QStringLiteral("El documento %1 cambió durante la transacción").arg(r.path));
        }
    }
    QHash<QString, QVariantMap> bases;
    if (!basePaths.isEmpty()) {
        const PgResult& r = found.at(basesAt);
        for (int row = 0; row < r.rows(); ++row)
            bases.insert(r.text(row, 0), pgjson::decodeDocument(r.value(row, 1), r.length(row, 1)));
    }

    Written written;
    QList<PgStatement> second;
    std::exception_ptr refused;
    try {
        written = applyWrites(writes, nowMicros, [&bases](const WriteOp& op) -> std::optional<QVariantMap> {
            auto base = bases.constFind(op.path);
            if (base != bases.cend() && op.kind != WriteOp::Kind::Set && op.kind != WriteOp::Kind::Delete)
                return base.value();
            return std::nullopt;
        });
        writeStatements(second, written.touched, written.states, commitId, nowMicros);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        co_await lease->rollback();
        std::rethrow_exception(refused);
    }
    second.append(PgStatement{kCommit, {}, true});
    const QList<PgResult> done = co_await lease->run(std::move(second));
    for (const PgResult& r : done) {
        if (!r.ok()) {
            co_await lease->rollback();
            failed(r);
        }
    }
    if (written.touched.isEmpty())
        co_return CommitResult{};
    co_return committedResult(written.touched, written.states, done.constFirst().integer(0, 0), nowMicros);
}

QCoro::Task<PgDocumentEngine::CommitResult> PgDocumentEngine::commitBlind(QByteArray commitId, QList<WriteOp> writes,
                                                                          QList<ReadVersion> reads,
                                                                          QList<QByteArray> lockNames,
                                                                          QSet<QString> created, qint64 nowMicros)
{
    // Nothing stored is needed to know what to write: the locks, the read
    // versions' check, the writes and the commit go in one round trip. A
    // commit sent again is recognised when its id cannot be recorded twice.
    const Written written = applyWrites(writes, nowMicros, [](const WriteOp&) { return std::optional<QVariantMap>(); });
    QList<PgStatement> all;
    all.reserve(3 + 2 * written.touched.size() + 2);
    all.append(PgStatement{kBegin, {}, true});
    all.append(lockStatement(lockNames));
    const qsizetype checkAt = reads.isEmpty() ? -1 : all.size();
    if (!reads.isEmpty())
        all.append(versionCheck(reads, commitId));
    const qsizetype writesAt = all.size();
    const WriteStatements statements =
        writeStatements(all, written.touched, written.states, commitId, nowMicros, created);
    all.append(PgStatement{kCommit, {}, true});

    // Taken without a coroutine of its own when one is idle, as nearly
    // always, and run on without Lease::run's.
    std::optional<Lease> lease = idleLease();
    if (!lease)
        lease.emplace(co_await acquire());
    QList<PgResult> done;
    try {
        done = co_await lease->connection().run(std::move(all));
    } catch (const PgConnectionLost& e) {
        lease->setBroken();
        unavailable(QString::fromUtf8(e.what()));
    }
    for (qsizetype i = 0; i < done.size(); ++i) {
        const PgResult& r = done.at(i);
        if (r.ok())
            continue;
        co_await lease->rollback();
        if (i == checkAt && r.sqlState() == kVersionChanged)
            throw StoreError(QString::fromLatin1(errc::Aborted),
                             QStringLiteral("El documento %1 cambió durante la transacción").arg(r.message()));
        const QString existing = statements.createdAt.value(i);
        const bool idTaken = statements.commitIdAt >= 0 && i == statements.commitIdAt;
        if ((idTaken || !existing.isEmpty()) && r.sqlState() == "23505") {
            // Either this commit was applied before (its own documents
            // now exist), or a created document is there already.
            if (!commitId.isEmpty()) {
                QList<PgStatement> one;
                one.append(PgStatement{
                    "SELECT first_seq, last_seq FROM kv_commits WHERE id = $1", {PgParam::bytea(commitId)}, true});
                const QList<PgResult> known = co_await lease->run(std::move(one));
                requireOk(known);
                if (known.constFirst().rows() > 0) {
                    CommitResult again = co_await answerAgain(*lease, known.constFirst().integer(0, 0),
                                                              known.constFirst().integer(0, 1));
                    co_return again;
                }
            }
            if (!existing.isEmpty())
                throw StoreError(QString::fromLatin1(errc::AlreadyExists),
                                 QStringLiteral("El documento ya existe: %1").arg(existing));
        }
        failed(r);
    }
    if (written.touched.isEmpty())
        co_return CommitResult{};
    co_return committedResult(written.touched, written.states, done.at(writesAt).integer(0, 0), nowMicros);
}

QCoro::Task<PgDocumentEngine::CommitResult> PgDocumentEngine::answerAgain(Lease& lease, qint64 from, qint64 to)
{
    // Applied before: answer as then, with the documents while the change
    // log still holds them.
    CommitResult result;
    QList<PgStatement> again;
    again.append(
        PgStatement{"SELECT path, data, seq, update_time FROM kv_changes WHERE seq >= $1 AND seq <= $2 ORDER BY seq",
                    {PgParam::integer(from), PgParam::integer(to)}});
    const QList<PgResult> logged = co_await lease.run(std::move(again));
    requireOk(logged);
    const PgResult& r = logged.constFirst();
    if (r.rows() == to - from + 1) {
        for (int row = 0; row < r.rows(); ++row) {
            StoredDocument doc;
            doc.path = r.text(row, 0);
            doc.version = r.isNull(row, 1) ? 0 : r.integer(row, 2);
            if (!r.isNull(row, 1))
                doc.data = pgjson::decodeDocument(r.value(row, 1), r.length(row, 1));
            doc.updateTimeMicros = r.integer(row, 3);
            result.documents.append(doc);
        }
    }
    result.lastSeq = to;
    co_return result;
}

QCoro::Task<PgDocumentEngine::ChangeBatch> PgDocumentEngine::changesAfter(qint64 seq, int max, QByteArray notice,
                                                                          PgConnection* on)
{
    QList<PgStatement> statements;
    if (!notice.isEmpty()) {
        // A notice holds a lock of the whole cluster until its transaction
        // has ended: it does not wait for the disk.
        statements.append(PgStatement{"BEGIN", {}, true});
        statements.append(PgStatement{"SET LOCAL synchronous_commit TO off", {}, true});
    }
    const qsizetype readAt = statements.size();
    // One statement, so the pruned mark, the horizon and the log are read
    // at one moment.
    statements.append(
        PgStatement{"SELECT p.value, h.horizon, c.seq, c.path, c.data, c.update_time FROM kv_meta p "
                    "CROSS JOIN (SELECT kv_horizon() AS horizon) h "
                    "LEFT JOIN LATERAL (SELECT seq, path, data, update_time FROM kv_changes WHERE seq > $1 "
                    "AND seq < h.horizon ORDER BY seq LIMIT $2) c ON true WHERE p.key = 'pruned' ORDER BY c.seq",
                    {PgParam::integer(seq), PgParam::integer(max)},
                    true});
    if (!notice.isEmpty()) {
        statements.append(PgStatement{"SELECT pg_notify($1, $2)",
                                      {PgParam::text(QString::fromLatin1(kChangeChannel)), PgParam::utf8(notice)},
                                      true});
        statements.append(PgStatement{"COMMIT", {}, true});
    }
    QList<PgResult> results;
    if (!on) {
        results = co_await run(std::move(statements));
    } else {
        try {
            results = co_await on->run(std::move(statements));
        } catch (const PgConnectionLost& e) {
            unavailable(QString::fromUtf8(e.what()));
        }
    }
    const PgResult& r = results.at(readAt);
    if (!r.ok())
        failed(r);
    for (qsizetype i = readAt + 1; i < results.size(); ++i) {
        if (!results.at(i).ok()) {
            qCWarning(lcEngine) << "cannot send a change notice:" << results.at(i).error();
            break;
        }
    }
    ChangeBatch batch;
    for (int row = 0; row < r.rows(); ++row) {
        batch.pruned = r.integer(row, 0);
        batch.horizon = r.integer(row, 1);
        if (r.isNull(row, 2))
            continue;
        Change change;
        change.seq = r.integer(row, 2);
        change.document.path = r.text(row, 3);
        change.document.updateTimeMicros = r.integer(row, 5);
        if (!r.isNull(row, 4)) {
            change.document.version = change.seq;
            change.document.data = pgjson::decodeDocument(r.value(row, 4), r.length(row, 4));
        }
        batch.changes.append(change);
    }
    co_return batch;
}

QCoro::Task<qint64> PgDocumentEngine::lastSeq()
{
    QList<PgStatement> one;
    one.append(PgStatement{"SELECT kv_horizon() - 1", {}});
    const QList<PgResult> results = co_await run(std::move(one));
    requireOk(results);
    co_return results.constFirst().integer(0, 0);
}

QCoro::Task<> PgDocumentEngine::prune(qint64 keep, int commitAgeSeconds)
{
    QList<PgStatement> statements;
    // The statements of one pipeline run as one transaction. Only changes
    // below the horizon are counted and forgotten: one still being
    // committed below the mark would be lost to every reader.
    statements.append(PgStatement{"UPDATE kv_meta SET value = GREATEST(value, (SELECT seq FROM kv_changes WHERE seq < "
                                  "kv_horizon() ORDER BY seq DESC OFFSET $1 LIMIT 1)) WHERE key = 'pruned'",
                                  {PgParam::integer(keep)}});
    statements.append(
        PgStatement{"DELETE FROM kv_changes WHERE seq <= (SELECT value FROM kv_meta WHERE key = 'pruned')", {}});
    statements.append(PgStatement{"DELETE FROM kv_commits WHERE at < now() - make_interval(secs => $1)",
                                  {PgParam::integer(commitAgeSeconds)}});
    const QList<PgResult> results = co_await run(std::move(statements));
    requireOk(results);
}

}  // namespace kvserver
