#include "platform/store/listener_hub.h"

#include "platform/async/report_failures.h"
#include "platform/store/query_matcher.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_values.h"

#include <QHash>
#include <QTimer>

#include <utility>

namespace cloud {

namespace detail {

ListenerHub::ListenerHub(Database* db) : db_(db) {}

ListenerHub::~ListenerHub()
{
    for (const auto& l : std::as_const(listeners_)) {
        l->active = false;
        l->hub = nullptr;
    }
}

std::shared_ptr<ListenerState> ListenerHub::add(std::shared_ptr<ListenerState> state)
{
    state->hub = this;
    listeners_.append(state);
    db_->backend().setWatchingExternalChanges(true);
    schedule(state);
    return state;
}

void ListenerHub::remove(ListenerState* state)
{
    state->active = false;
    state->hub = nullptr;
    listeners_.removeIf([state](const std::shared_ptr<ListenerState>& l) { return l.get() == state; });
    if (listeners_.isEmpty())
        db_->backend().setWatchingExternalChanges(false);
}

bool ListenerHub::affects(const ListenerState& state, const QString& path) const
{
    if (!state.isQuery)
        return path == state.ref.path();
    const QString collectionPath = paths::parentOf(path);
    const QuerySpec& spec = state.query.spec();
    if (paths::lastSegment(collectionPath) != spec.collectionId)
        return false;
    return spec.collectionGroup || paths::parentOf(collectionPath) == spec.parentPath;
}

void ListenerHub::onChange(const ChangeNotice& notice)
{
    const auto snapshot = listeners_;
    for (const auto& l : snapshot) {
        if (!l->active)
            continue;
        if (notice.external || notice.documents.size() != notice.paths.size()) {
            // Unknown documents changed: every listener asks the engine.
            bool relevant = notice.external;
            for (const QString& p : notice.paths)
                relevant = relevant || affects(*l, p);
            if (relevant) {
                l->requery = true;
                schedule(l);
            }
            continue;
        }
        bool touched = false;
        for (const StoredDocument& doc : notice.documents) {
            if (!affects(*l, doc.path))
                continue;
            if (l->isQuery) {
                if (!l->matcher)
                    l->matcher = std::make_shared<QueryMatcher>(l->query.spec());
                if (!l->matcher->evaluable()) {
                    l->requery = true;
                } else if (!l->lastPaths.contains(doc.path)
                           && (doc.version == 0 || !l->matcher->matches(doc.path, doc.data))) {
                    // Neither in the results before nor after: this list
                    // cannot change.
                    continue;
                }
            }
            l->pendingDocs.insert(doc.path, doc);
            touched = true;
        }
        if (touched || l->requery)
            schedule(l);
    }
}

std::optional<QList<StoredDocument>> ListenerHub::resultsFromChanges(ListenerState& state) const
{
    const QuerySpec& spec = state.query.spec();
    if (spec.limitToLast)
        return std::nullopt;
    const QueryMatcher& matcher = *state.matcher;
    struct Keyed {
        StoredDocument doc;
        QueryMatcher::Key key;
    };
    std::vector<Keyed> rows;
    rows.reserve(size_t(state.lastDocs.size() + state.pendingDocs.size()));
    for (const StoredDocument& d : std::as_const(state.lastDocs))
        if (!state.pendingDocs.contains(d.path))
            rows.push_back({d, matcher.key(d.path, d.data)});
    for (const StoredDocument& d : std::as_const(state.pendingDocs))
        if (d.version != 0 && matcher.matches(d.path, d.data))
            rows.push_back({d, matcher.key(d.path, d.data)});
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Keyed& a, const Keyed& b) { return matcher.compare(a.key, b.key) < 0; });
    qsizetype keep = qsizetype(rows.size());
    if (spec.limit >= 0 && state.lastDocs.size() >= spec.limit) {
        // The last results may have been cut by the limit: past their last
        // document lie documents this listener has never seen. Only what
        // sorts up to that document is known.
        const StoredDocument& edge = state.lastDocs.last();
        const QueryMatcher::Key edgeKey = matcher.key(edge.path, edge.data);
        keep = 0;
        while (keep < qsizetype(rows.size()) && matcher.compare(rows[size_t(keep)].key, edgeKey) <= 0)
            ++keep;
        if (keep < spec.limit)
            return std::nullopt;
    }
    if (spec.limit >= 0)
        keep = std::min<qsizetype>(keep, spec.limit);
    QList<StoredDocument> out;
    out.reserve(keep);
    for (qsizetype i = 0; i < keep; ++i)
        out.append(std::move(rows[size_t(i)].doc));
    return out;
}

void ListenerHub::schedule(const std::shared_ptr<ListenerState>& state)
{
    if (state->scheduled)
        return;
    state->scheduled = true;
    std::weak_ptr<ListenerState> weak = state;
    QTimer::singleShot(0, &context_, [this, weak] {
        if (auto s = weak.lock()) {
            s->scheduled = false;
            if (s->active)
                async::reportingFailures(refresh(s));
        }
    });
}

QCoro::Task<> ListenerHub::refresh(std::shared_ptr<ListenerState> state)
{
    if (state->refreshing) {
        state->refreshAgain = true;
        co_return;
    }
    state->refreshing = true;
    co_await refreshOnce(state);
    state->refreshing = false;
    // The changes that arrived meanwhile are applied to what was delivered.
    if (std::exchange(state->refreshAgain, false) && state->active && state->hub)
        state->hub->schedule(state);
}

QCoro::Task<> ListenerHub::refreshOnce(std::shared_ptr<ListenerState> state)
{
    try {
        const bool requery = state->requery || !state->delivered;
        QHash<QString, StoredDocument> changed = std::move(state->pendingDocs);
        state->pendingDocs.clear();
        state->requery = false;
        if (!state->isQuery) {
            std::optional<StoredDocument> doc;
            auto known = changed.constFind(state->ref.path());
            if (!requery && known != changed.cend()) {
                if (known->version != 0)
                    doc = known.value();
            } else {
                doc = co_await db_->backend().getDocument(state->ref.path());
                if (!state->active)
                    co_return;
            }
            const qint64 version = doc ? doc->version : 0;
            if (state->delivered && version == state->lastVersion)
                co_return;
            // A write that left the document as it was is not a change.
            const bool same = state->delivered && doc.has_value() == state->lastExists
                              && (!doc || identical(doc->data, state->lastData));
            state->lastVersion = version;
            if (same)
                co_return;
            state->delivered = true;
            state->lastExists = doc.has_value();
            state->lastData = doc ? doc->data : QVariantMap();
            DocumentSnapshot snap(state->ref, doc.has_value(), doc ? doc->data : QVariantMap(), version);
            state->onDocument(snap);
            co_return;
        }

        if (!state->matcher)
            state->matcher = std::make_shared<QueryMatcher>(state->query.spec());
        std::optional<QList<StoredDocument>> fromChanges;
        if (!requery && state->matcher->evaluable()) {
            state->pendingDocs = std::move(changed);
            fromChanges = resultsFromChanges(*state);
            state->pendingDocs.clear();
        }
        if (fromChanges) {
            deliver(*state, std::move(*fromChanges));
            co_return;
        }
        QList<StoredDocument> docs = co_await db_->backend().runQuery(state->query.spec());
        if (!state->active)
            co_return;
        deliver(*state, std::move(docs));
    } catch (const StoreError& e) {
        if (!state->active)
            co_return;
        ListenerHub* hub = state->hub;
        if (hub)
            hub->remove(state.get());
        if (state->onError)
            state->onError(e);
    } catch (const std::exception& e) {
        if (!state->active)
            co_return;
        if (state->hub)
            state->hub->remove(state.get());
        if (state->onError)
            state->onError(StoreError(QString::fromLatin1(errc::Internal), QString::fromUtf8(e.what())));
    }
}

void ListenerHub::deliver(ListenerState& state, QList<StoredDocument> docs)
{
    if (!state.matcher)
        state.matcher = std::make_shared<QueryMatcher>(state.query.spec());
    const QueryMatcher& matcher = *state.matcher;
    const QList<ListChange> steps = listChanges(matcher, state.lastDocs, docs);
    if (state.delivered && steps.isEmpty())
        return;
    auto makeSnap = [this](const StoredDocument& d) { return DocumentSnapshot(db_->doc(d.path), true, d.data, d.version); };
    QList<DocumentSnapshot> snaps;
    snaps.reserve(docs.size());
    for (const StoredDocument& d : std::as_const(docs))
        snaps.append(makeSnap(d));
    QList<DocumentChange> changes;
    changes.reserve(steps.size());
    for (const ListChange& c : steps) {
        switch (c.type) {
        case ListChange::Type::Removed:
            changes.append({DocumentChange::Type::Removed, makeSnap(state.lastDocs[c.docIndex]), c.oldIndex, -1});
            break;
        case ListChange::Type::Added:
            changes.append({DocumentChange::Type::Added, snaps[c.docIndex], -1, c.newIndex});
            break;
        case ListChange::Type::Modified:
            changes.append({DocumentChange::Type::Modified, snaps[c.docIndex], c.oldIndex, c.newIndex});
            break;
        }
    }
    state.delivered = true;
    state.lastPaths.clear();
    for (const StoredDocument& d : std::as_const(docs))
        state.lastPaths.insert(d.path);
    state.lastDocs = std::move(docs);
    state.onQuery(QuerySnapshot(state.query, std::move(snaps), std::move(changes)));
}

}  // namespace detail

ListenerRegistration::ListenerRegistration(std::shared_ptr<detail::ListenerState> state) : state_(std::move(state)) {}

ListenerRegistration::~ListenerRegistration()
{
    remove();
}

ListenerRegistration::ListenerRegistration(ListenerRegistration&& other) noexcept : state_(std::move(other.state_)) {}

ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& other) noexcept
{
    if (this != &other) {
        remove();
        state_ = std::move(other.state_);
    }
    return *this;
}

void ListenerRegistration::remove()
{
    if (!state_)
        return;
    state_->active = false;
    if (state_->hub)
        state_->hub->remove(state_.get());
    state_.reset();
}

bool ListenerRegistration::isActive() const
{
    return state_ && state_->active;
}

}  // namespace cloud
