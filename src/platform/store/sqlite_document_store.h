#pragma once

#include "platform/export.h"
#include "platform/store/document_backend.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace platform {
class PluginRegistrar;
}

namespace cloud {

// The embedded engine: every document in one SQLite file (WAL), one table
// keyed by full path, data as type-tagged JSON, queries compiled to SQL with
// bound parameters over the expression indexes of store_indexes.cpp.
class SqliteDocumentStore final : public DocumentBackend {
public:
    // ":memory:" for a private in-memory database. Nothing is opened or
    // created until open() or the first operation.
    explicit SqliteDocumentStore(QString filePath);

    // Whether stores made from now on work on a thread of their own
    // (answers come back on the event loop; the default) or inline on the
    // caller's thread, answering before the call returns.
    static void setDefaultOwnThread(bool ownThread);
    static bool defaultOwnThread();
    ~SqliteDocumentStore() override;

    QCoro::Task<> open() override;
    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override;
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override;
    QCoro::Task<qint64> runCount(QuerySpec query) override;
    QCoro::Task<qint64> runCountOfMany(QuerySpec query) override;
    QCoro::Task<std::any> runQueryShaped(QuerySpec query, RowShaper shape) override;
    bool answersOnLaterTurn() const override;
    QCoro::Task<> commit(QList<WriteOp> writes, QList<ReadVersion> reads) override;
    void setChangeHandler(std::function<void(const ChangeNotice&)> handler) override;
    void setWatchingExternalChanges(bool watching) override;
    bool takeTransactionTurn() override;
    void releaseTransactionTurn() override;
    bool transactionTurnTaken() override;
    QCoro::Task<> checkpoint() override;
    void terminate() override;

    // Starts opening the file on the store's thread, ahead of the first
    // call that needs it; that call answers with the opening's failure,
    // when it failed. A store that works inline opens on that call instead.
    void startOpening();

    // Synchronous forms (the operator tool and benchmarks use them).
    void openNow();
    std::optional<StoredDocument> getDocumentNow(const QString& path);
    QList<StoredDocument> runQueryNow(const QuerySpec& query);
    qint64 runCountNow(const QuerySpec& query);
    void commitNow(const QList<WriteOp>& writes, const QList<ReadVersion>& reads = {});
    // Every document under a path prefix ("" = all), in path order.
    QList<StoredDocument> allDocuments(const QString& underPath = {});

    // SQLite's integrity check of the file with the store's functions
    // declared (the expression indexes need them): {"ok"} when sound, else
    // one line per problem found.
    QStringList integrityCheck();

    // The operator's choices for a leftover log the store holds back,
    // having found no sure sign of whose it is. Neither runs while any
    // connection has the file open ("unavailable"), and each fails with
    // "not-found" when no log lies there.
    // Applies the log, once a copy of the file with the log applied passed
    // SQLite's integrity check; otherwise "data-loss" with the problems
    // found, and nothing changed.
    static void applyLeftoverLog(const QString& filePath);
    // Moves the log aside unapplied; returns its new name.
    static QString setLeftoverLogAside(const QString& filePath);

    // Makes the empty file every new store starts from, at `filePath` where
    // nothing is yet. The build makes it once and the program carries it,
    // so that a first start copies it rather than have SQLite build it.
    static bool writeEmptyFile(const QString& filePath);

    // The SQL a query compiles to and the plan SQLite chooses (diagnostics);
    // `counting`: the query as a count of its documents.
    QString explainQuery(const QuerySpec& query, bool counting = false);
    const QString& filePath() const;
    // Declares the store's own SQL functions (the index keys use them) on a
    // connection opened elsewhere: integrity checks and benchmarks need them.
    static void registerFunctions(sqlite3* db);
    // Another process's changes are looked for only when the database's log
    // file changes (a file watch): at once, and again after each of these
    // delays, as a commit shows a moment after its last write to the log.
    // An idle program never wakes for the database.
    static constexpr int kExternalSettleMs[] = {10, 60, 300, 1500};

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace cloud

namespace platform {
// Provides cloud::Database over platform::dataFilePath("kalvento.db"). The
// file is opened on first use, so a damaged file surfaces from
// Database::initialize() at start-up instead of crashing registration.
// Takes the store startOpeningDataFileAhead began for that file, if any.
KALVENTO_EXPORT void registerSqliteDocumentStore(PluginRegistrar& registrar);

// Starts opening platform::dataFilePath("kalvento.db") on the store's thread
// at once, for the program to call as soon as it holds its data folder and
// before Qt's application starts: the making of a new file waits on the
// disk, which then goes on beside Qt's start instead of after it. Does
// nothing when a server.ini puts the data on a server. Main thread only.
KALVENTO_EXPORT void startOpeningDataFileAhead();
}  // namespace platform
