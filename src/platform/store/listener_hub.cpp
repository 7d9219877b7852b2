#include "platform/store/listener_hub.h"

#include "platform/store/query_matcher.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_values.h"

#include <QHash>
#include <QTimer>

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
        bool relevant = notice.external;
        for (const QString& p : notice.paths) {
            if (relevant)
                break;
            relevant = affects(*l, p);
        }
        if (relevant)
            schedule(l);
    }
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
                refresh(s);
        }
    });
}

QCoro::Task<> ListenerHub::refresh(std::shared_ptr<ListenerState> state)
{
    try {
        if (!state->isQuery) {
            std::optional<StoredDocument> doc = co_await db_->backend().getDocument(state->ref.path());
            if (!state->active)
                co_return;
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
    const QueryMatcher matcher(state.query.spec());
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
