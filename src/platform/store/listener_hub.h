#pragma once

#include "platform/store/database.h"
#include "platform/store/query_matcher.h"

#include <QHash>
#include <QSet>

#include <QObject>

#include <memory>
#include <optional>

namespace cloud::detail {

// One live stream of a document or a query.
struct ListenerState {
    bool active = true;
    bool isQuery = false;
    Query query;
    DocumentReference ref;
    DocumentListener onDocument;
    QueryListener onQuery;
    ErrorListener onError;
    bool scheduled = false;
    // A re-read is under way; one asked for meanwhile waits for it, so that
    // an answer read before a newer change is never delivered after it.
    bool refreshing = false;
    bool refreshAgain = false;
    bool delivered = false;
    qint64 lastVersion = -1;
    bool lastExists = false;
    QVariantMap lastData;
    QList<StoredDocument> lastDocs;
    QSet<QString> lastPaths;
    // Changes of this process not yet applied: the new state of each
    // document that can change the result. requery: ask the engine instead
    // (first run, another process's change, a query with cursors).
    QHash<QString, StoredDocument> pendingDocs;
    bool requery = true;
    std::shared_ptr<QueryMatcher> matcher;
    class ListenerHub* hub = nullptr;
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

private:
    void schedule(const std::shared_ptr<ListenerState>& state);
    QCoro::Task<> refresh(std::shared_ptr<ListenerState> state);
    QCoro::Task<> refreshOnce(std::shared_ptr<ListenerState> state);
    bool affects(const ListenerState& state, const QString& path) const;
    // Hands a query listener its new results with the steps from the last ones.
    void deliver(ListenerState& state, QList<StoredDocument> docs);
    // The new results from the last ones and the changed documents alone;
    // nullopt when the engine must be asked (a limit the changes emptied).
    std::optional<QList<StoredDocument>> resultsFromChanges(ListenerState& state) const;

    Database* db_;
    QObject context_;
    QList<std::shared_ptr<ListenerState>> listeners_;
};

}  // namespace cloud::detail
