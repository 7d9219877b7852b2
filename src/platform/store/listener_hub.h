#pragma once

#include "platform/store/database.h"
#include "platform/store/query_matcher.h"

#include <QHash>
#include <QSet>

#include <QObject>

#include <any>
#include <memory>
#include <optional>
#include <vector>

namespace cloud::detail {

struct QueryStream;

// One live stream of a document or a query, as its registration holds it.
struct ListenerState {
    bool active = true;
    bool isQuery = false;
    Query query;
    DocumentReference ref;
    DocumentListener onDocument;
    QueryListener onQuery;
    // A listener of prepared snapshots has these instead of onQuery.
    SnapshotPreparer prepare;
    PreparedListener onPrepared;
    ErrorListener onError;
    // Whether it has had its first snapshot.
    bool delivered = false;
    // A document listener's own upkeep. A re-read is under way; one asked
    // for meanwhile waits for it, so that an answer read before a newer
    // change is never delivered after it.
    bool scheduled = false;
    bool refreshing = false;
    bool refreshAgain = false;
    qint64 lastVersion = -1;
    bool lastExists = false;
    QVariantMap lastData;
    // The new state of the document from a change of this process, not yet
    // applied; requery: ask the engine instead.
    std::optional<StoredDocument> pendingDoc;
    bool requery = true;
    // A query listener follows the stream of its query, which every
    // listener of the same query shares.
    std::shared_ptr<QueryStream> stream;
    class ListenerHub* hub = nullptr;
};

// What the listeners of one query share: the results last delivered and the
// changes not yet applied to them, kept up to date once for all of them.
struct QueryStream {
    Query query;
    QString key;
    std::shared_ptr<const QueryMatcher> matcher;
    QList<std::shared_ptr<ListenerState>> members;
    bool active = true;
    bool scheduled = false;
    bool refreshing = false;
    bool refreshAgain = false;
    bool delivered = false;  // lastDocs are the query's results
    bool ran = false;  // the engine has been asked for its results once
    QList<StoredDocument> lastDocs;
    QList<DocumentSnapshot> lastSnaps;  // the same documents as snapshots
    QHash<QString, int> lastIndex;  // where each document is in them
    // Changes of this process not yet applied: the new state of each
    // document that can change the result. requery: ask the engine instead
    // (first run, another process's change, a query with cursors).
    QHash<QString, StoredDocument> pendingDocs;
    bool requery = true;
};

// Re-reads what each listener watches when a commit may have changed it and
// delivers new snapshots on the event loop.
class ListenerHub {
public:
    explicit ListenerHub(Database* db);
    ~ListenerHub();

    std::shared_ptr<ListenerState> add(std::shared_ptr<ListenerState> state);
    void remove(ListenerState* state);
    void onChange(const ChangeNotice& notice);

    // New results and their steps from the last ones, as snapshots; made on
    // whichever thread reads the rows.
    struct Delivery {
        QList<StoredDocument> docs;
        QList<DocumentSnapshot> snaps;
        QList<DocumentChange> changes;
        bool changed = true;
        bool samePlaces = false;  // every document where it was: the index holds
        QHash<QString, int> index;  // where each document is, when made with them
        // What listeners of prepared snapshots take, made with the rows; a
        // listener without one (it joined meanwhile) prepares its own.
        struct Prepared {
            std::weak_ptr<ListenerState> listener;
            bool fresh = false;  // from every document as added
            std::any value;
        };
        std::vector<Prepared> prepared;
    };

private:
    // Every listener and stream due for an update is updated in one turn of
    // the event loop: one event for all of them, as each event posted costs
    // the loop a wake-up of its own.
    void schedule(const std::shared_ptr<ListenerState>& state);
    QCoro::Task<> refresh(std::shared_ptr<ListenerState> state);
    QCoro::Task<> refreshDocument(std::shared_ptr<ListenerState> state);
    void schedule(const std::shared_ptr<QueryStream>& stream);
    QCoro::Task<> refresh(std::shared_ptr<QueryStream> stream);
    QCoro::Task<> refreshQuery(std::shared_ptr<QueryStream> stream);
    void flush();
    void postFlush();
    // Applies what changed to what the stream holds, when that is enough:
    // false when the engine must be asked.
    bool updateFromChanges(const std::shared_ptr<QueryStream>& stream);
    void deliver(QueryStream& stream, Delivery delivery);
    void fail(const std::shared_ptr<QueryStream>& stream, const StoreError& error);
    void fail(const std::shared_ptr<ListenerState>& state, const StoreError& error);
    void watchIfNeeded();
    // The new results from the last ones and the changed documents alone;
    // nullopt when the engine must be asked (a limit the changes emptied).
    static std::optional<QList<StoredDocument>> resultsFromChanges(const QueryStream& stream,
                                                                   const QHash<QString, StoredDocument>& changed);
    // When every change only rewrites documents the results hold, in their
    // places: the results with those documents replaced, without sorting
    // or comparing the whole list again.
    std::optional<Delivery> changedInPlace(QueryStream& stream, const QHash<QString, StoredDocument>& changed);

    Database* db_;
    QObject context_;
    QList<std::shared_ptr<ListenerState>> documents_;
    QHash<QString, std::shared_ptr<QueryStream>> streams_;
    // Due for an update, in the order they were scheduled.
    struct Due {
        std::weak_ptr<ListenerState> document;
        std::weak_ptr<QueryStream> stream;
    };
    QList<Due> due_;
    bool flushPosted_ = false;
};

}  // namespace cloud::detail
