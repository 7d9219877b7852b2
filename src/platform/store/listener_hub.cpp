/*
 * Keeps document and query listeners supplied with snapshots as the store changes. Equal queries
 * share one stream, which holds the last delivered documents, their snapshots and an index by
 * path. onChange() only marks what is affected and queues it; a zero-delay timer then runs
 * flush(), which updates a stream from the changed documents alone when it can and otherwise asks
 * the backend through refresh(). Query results end in deliver(), which brings the stream's lists
 * up to date and calls its listeners. Callbacks may add or remove listeners, so active flags are
 * tested again after each wait and list copies are walked.
 */
#include "platform/store/listener_hub.h"

#include "platform/async/report_failures.h"
#include "platform/store/query_matcher.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_values.h"
#include "platform/store/value_codec.h"
#include "platform/threads/background_release.h"

#include <QHash>
#include <QTimer>

#include <utility>

namespace cloud {

namespace detail {

namespace {

// Listeners of equal queries share one stream: the same collection, filters
// (values with their types), order, limit and cursors.
QString streamKey(const QuerySpec& q)
{
    // Each kind of part gets its own control character in front, so that neighbouring parts do not
    // run together and a filter is not taken for an order or a cursor.
    QString k = q.parentPath + QChar(0x1F) + q.collectionId + QLatin1Char(q.collectionGroup ? 'g' : 'c');
    try {
        for (const FieldFilter& f : q.filters)
            k += QChar(0x1E) + f.field + QChar(0x1D) + QString::number(int(f.op)) + QChar(0x1D)
                 + QString::fromUtf8(codec::encodeValue(f.value));
        for (const OrderBy& o : q.orderBy)
            k += QChar(0x1C) + o.field + QLatin1Char(o.descending ? 'd' : 'a');
        k += QChar(0x1B) + QString::number(q.limit) + QLatin1Char(q.limitToLast ? 'l' : 'f');
        for (const std::optional<QueryCursor>* c : {&q.startAt, &q.endAt}) {
            k += QChar(0x1A);
            // The separator stays even for a missing cursor: a query with only endAt thus gets
            // another key than one with the same cursor as startAt.
            if (!*c)
                continue;
            k += QLatin1Char((*c)->inclusive ? 'i' : 'x');
            for (const QVariant& v : (*c)->values)
                k += QChar(0x19) + QString::fromUtf8(codec::encodeValue(v));
        }
    } catch (const std::exception&) {
        // A value without a stable text: this listener keeps a stream of its own.
        static quint64 serial = 0;
        // What was appended before the failure stays in the key; the rising number is what keeps
        // it apart from every other failed one.
        k += QChar(0x18) + QString::number(++serial);
    }
    return k;
}

// Where a changed document lies, worked out once per change for every
// stream that looks at it.
struct ChangedPlace {
    QString collectionId;
    QString parentPath;
};

// For rooms/r1/messages/m7 the collection path is rooms/r1/messages, which gives the collection
// messages under the parent rooms/r1.
ChangedPlace placeOf(const QString& path)
{
    const QString collectionPath = paths::parentOf(path);
    return {paths::lastSegment(collectionPath), paths::parentOf(collectionPath)};
}

// A collection group query accepts the collection id under any parent; a plain one needs the
// parent to be equal too. Filters are not looked at here.
bool inQueryScope(const QuerySpec& spec, const ChangedPlace& place)
{
    return place.collectionId == spec.collectionId && (spec.collectionGroup || place.parentPath == spec.parentPath);
}

// The snapshots of the new results and the steps from the last ones. The
// paths came from the store: they are not checked again.
ListenerHub::Delivery prepareDelivery(const std::shared_ptr<Database>& db, const QueryMatcher& matcher,
                                      const QList<StoredDocument>& before, const QList<DocumentSnapshot>& beforeSnaps,
                                      QList<StoredDocument> docs)
{
    // Works from its arguments alone and touches no stream, because refreshQuery() also has it run
    // inside the row shaper, away from the listeners' thread. `before` and `beforeSnaps` must run
    // parallel, one snapshot per document.
    ListenerHub::Delivery out;
    const QList<ListChange> steps = listChanges(matcher, before, docs);
    out.changed = !steps.isEmpty();
    out.snaps.reserve(docs.size());
    for (const StoredDocument& d : std::as_const(docs))
        out.snaps.append(DocumentSnapshot(DocumentReference(db, d.path), true, d.data, d.version));
    out.changes.reserve(steps.size());
    for (const ListChange& c : steps) {
        // docIndex counts in a different list by type: for a removal in the previous results,
        // since the document is no longer in the new ones, otherwise in the new results. The side
        // that does not exist gets the index -1.
        switch (c.type) {
        case ListChange::Type::Removed:
            out.changes.append({DocumentChange::Type::Removed, beforeSnaps[c.docIndex], c.oldIndex, -1});
            break;
        case ListChange::Type::Added:
            out.changes.append({DocumentChange::Type::Added, out.snaps[c.docIndex], -1, c.newIndex});
            break;
        case ListChange::Type::Modified:
            out.changes.append({DocumentChange::Type::Modified, out.snaps[c.docIndex], c.oldIndex, c.newIndex});
            break;
        }
    }
    // Must match the order of `docs`: changedInPlace() uses these positions to overwrite entries
    // of the stream's lists.
    out.index.reserve(docs.size());
    for (int i = 0; i < docs.size(); ++i)
        out.index.insert(docs[i].path, i);
    out.docs = std::move(docs);
    return out;
}

// The steps for a listener that has had no results yet: every row is new to it, at its own
// position, whatever the stream's other listeners already hold.
QList<DocumentChange> allAdded(const QList<DocumentSnapshot>& snaps)
{
    QList<DocumentChange> out;
    out.reserve(snaps.size());
    for (int i = 0; i < snaps.size(); ++i)
        out.append({DocumentChange::Type::Added, snaps[i], -1, i});
    return out;
}

}  // namespace

ListenerHub::ListenerHub(Database* db) : db_(db) {}

// Registrations may outlive the hub. With `hub` cleared, their remove() does not call back into
// it, and a refresh still waiting for the backend finds `active` false and stops.
ListenerHub::~ListenerHub()
{
    for (const auto& l : std::as_const(documents_)) {
        l->active = false;
        l->hub = nullptr;
    }
    for (const auto& stream : std::as_const(streams_)) {
        stream->active = false;
        for (const auto& l : std::as_const(stream->members)) {
            l->active = false;
            l->hub = nullptr;
        }
    }
}

// Registers a listener and returns before its first results are delivered through the queue. A
// query joins the stream with its key, or opens one; a listener joining a stream that has
// delivered gets the held results at the next flush, without a new query.
std::shared_ptr<ListenerState> ListenerHub::add(std::shared_ptr<ListenerState> state)
{
    state->hub = this;
    if (state->isQuery) {
        const QString key = streamKey(state->query.spec());
        std::shared_ptr<QueryStream>& stream = streams_[key];
        if (!stream) {
            stream = std::make_shared<QueryStream>();
            stream->query = state->query;
            stream->key = key;
            stream->matcher = std::make_shared<const QueryMatcher>(state->query.spec());
        }
        // Read before the append: only the first member has the backend watch the query, and
        // remove() takes that back when the last one leaves.
        const bool opened = stream->members.isEmpty();
        stream->members.append(state);
        state->stream = stream;
        db_->backend().setWatchingExternalChanges(true);
        if (opened)
            db_->backend().watchQuery(stream->query.spec(), true);
        // A new list's first rows are read from now, on the store's thread,
        // rather than from the next turn: whatever this turn still does (a
        // screen that asked for them paints) no longer comes first.
        if (opened && db_->backend().answersOnLaterTurn()) {
            // Only for a backend that answers on a later turn. One that answers at once would call
            // the listener from within add(), before the caller has its registration; schedule()
            // below keeps that from happening.
            async::reportingFailures(refresh(stream));
            return state;
        }
        schedule(stream);
        return state;
    }
    documents_.append(state);
    db_->backend().setWatchingExternalChanges(true);
    schedule(state);
    return state;
}

// The caller must hold a reference to the state: taking it out of the lists may drop the hub's
// own. Moving `stream` out of the state also tells a query listener from a document listener and
// breaks the ring between a stream and its members.
void ListenerHub::remove(ListenerState* state)
{
    state->active = false;
    state->hub = nullptr;
    if (std::shared_ptr<QueryStream> stream = std::move(state->stream)) {
        stream->members.removeIf([state](const std::shared_ptr<ListenerState>& l) { return l.get() == state; });
        if (stream->members.isEmpty()) {
            stream->active = false;
            // Only the stream the map holds under this key is taken out and unwatched, so another
            // one opened since for an equal query would keep its entry.
            if (streams_.value(stream->key) == stream) {
                streams_.remove(stream->key);
                db_->backend().watchQuery(stream->query.spec(), false);
            }
            // The last listener of a busy query gone: its results (thousands
            // of documents) are freed off this thread, as any answer's are
            // when its last holder lets go.
            if (stream.use_count() == 1) {
                {
                    // The inner block ends this snapshot's life at once, so the list it took over
                    // is released here and not together with the documents below.
                    const QuerySnapshot last(Query(), std::exchange(stream->lastSnaps, {}), {});
                }
                // From 1000 documents on, the lists go to the background; with 999 they are freed
                // here with the stream. The use count of 1 checked above means no running refresh
                // still holds the stream and could read the emptied lists.
                if (stream->lastDocs.size() >= 1000)
                    platform::releaseInBackground([docs = std::exchange(stream->lastDocs, {}),
                                                   index = std::exchange(stream->lastIndex, {}),
                                                   pending = std::exchange(stream->pendingDocs, {})]() mutable {
                        docs = {};
                        index = {};
                        pending = {};
                    });
            }
        }
    } else {
        documents_.removeIf([state](const std::shared_ptr<ListenerState>& l) { return l.get() == state; });
    }
    watchIfNeeded();
}

// Both lists must be empty, since document listeners and streams share the one switch that add()
// turns on.
void ListenerHub::watchIfNeeded()
{
    if (documents_.isEmpty() && streams_.isEmpty())
        db_->backend().setWatchingExternalChanges(false);
}

// Marks and queues, but calls no listener. A notice that carries a document for each path can be
// applied directly; an external one, or one where the counts differ, only says that something
// changed, and sends those concerned back to the backend.
void ListenerHub::onChange(const ChangeNotice& notice)
{
    const bool unknown = notice.external || notice.documents.size() != notice.paths.size();
    const auto documents = documents_;
    for (const auto& l : documents) {
        if (!l->active)
            continue;
        if (unknown) {
            // Unknown documents changed: the listener asks the engine.
            if (notice.external || notice.paths.contains(l->ref.path())) {
                l->requery = true;
                schedule(l);
            }
            continue;
        }
        for (const StoredDocument& doc : notice.documents)
            if (doc.path == l->ref.path()) {
                // A later change before the flush replaces this one, as only the newest state of a
                // single document is of interest. Version 0 stands for a document that no longer
                // exists.
                l->pendingDoc = doc;
                schedule(l);
            }
    }
    if (streams_.isEmpty())
        return;
    // Built in the order of the list it comes from; the loop over notice.documents below relies on
    // places[i] belonging to documents[i].
    QList<ChangedPlace> places;
    places.reserve(notice.paths.size());
    if (unknown) {
        for (const QString& p : notice.paths)
            places.append(placeOf(p));
    } else {
        for (const StoredDocument& doc : notice.documents)
            places.append(placeOf(doc.path));
    }
    const QList<std::shared_ptr<QueryStream>> streams = streams_.values();
    for (const auto& stream : streams) {
        if (!stream->active)
            continue;
        const QuerySpec& spec = stream->query.spec();
        if (unknown) {
            // An external change may have touched anything, so every active stream asks again;
            // otherwise one path in the query's scope is enough.
            bool relevant = notice.external;
            for (const ChangedPlace& place : std::as_const(places))
                relevant = relevant || inQueryScope(spec, place);
            if (relevant) {
                stream->requery = true;
                schedule(stream);
            }
            continue;
        }
        bool touched = false;
        for (qsizetype i = 0; i < notice.documents.size(); ++i) {
            const StoredDocument& doc = notice.documents[i];
            if (!inQueryScope(spec, places[i]))
                continue;
            // Where the matcher cannot evaluate the query, whether a document belongs cannot be
            // told here, so any change in scope leads to a new query.
            if (!stream->matcher->evaluable()) {
                stream->requery = true;
            } else if (!stream->lastIndex.contains(doc.path)
                       && (doc.version == 0 || !stream->matcher->matches(doc.path, doc.data))) {
                // Neither in the results before nor after: this list
                // cannot change.
                continue;
            }
            stream->pendingDocs.insert(doc.path, doc);
            touched = true;
        }
        if (touched || stream->requery)
            schedule(stream);
    }
}

// Works out the new results from the last ones and the changed documents, without the backend.
// Returns nothing when documents outside the last results could be needed; the caller must then
// ask the backend. The stream itself is not altered.
std::optional<QList<StoredDocument>> ListenerHub::resultsFromChanges(const QueryStream& stream,
                                                                     const QHash<QString, StoredDocument>& changed)
{
    const QuerySpec& spec = stream.query.spec();
    // Such a list is cut at its start, while the reasoning below about what is known holds only
    // for a list cut at its end.
    if (spec.limitToLast)
        return std::nullopt;
    const QueryMatcher& matcher = *stream.matcher;
    struct Keyed {
        StoredDocument doc;
        QueryMatcher::Key key;
    };
    std::vector<Keyed> rows;
    // Last results that did not change are kept as they are; changed ones enter only with their
    // new content, and only if they exist and still match. A deleted document thus simply drops
    // out.
    rows.reserve(size_t(stream.lastDocs.size() + changed.size()));
    for (const StoredDocument& d : std::as_const(stream.lastDocs))
        if (!changed.contains(d.path))
            rows.push_back({d, matcher.key(d.path, d.data)});
    for (const StoredDocument& d : changed)
        if (d.version != 0 && matcher.matches(d.path, d.data))
            rows.push_back({d, matcher.key(d.path, d.data)});
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Keyed& a, const Keyed& b) { return matcher.compare(a.key, b.key) < 0; });
    // A negative limit means none. With fewer results than the limit, nothing was cut off, so all
    // rows are known and count.
    qsizetype keep = qsizetype(rows.size());
    if (spec.limit >= 0 && stream.lastDocs.size() >= spec.limit) {
        // The last results may have been cut by the limit: past their last
        // document lie documents this listener has never seen. Only what
        // sorts up to that document is known.
        const StoredDocument& edge = stream.lastDocs.last();
        // Taken from the old content of the last document, even if that document has just changed.
        // With limit 3 and keys 10, 20, 30, a new 15 gives four known rows, cut to 10, 15, 20.
        // Removing 20 leaves two, and moving 30 to 40 also leaves two up to the old edge: the
        // backend must supply the third.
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

// Handles the common case where documents changed but none came, went or moved. The first loop
// only reads, so a return without a result leaves the stream untouched and the caller can go on to
// resultsFromChanges().
std::optional<ListenerHub::Delivery> ListenerHub::changedInPlace(QueryStream& stream,
                                                                 const QHash<QString, StoredDocument>& changed)
{
    const QueryMatcher& matcher = *stream.matcher;
    QList<std::pair<int, const StoredDocument*>> places;
    for (const StoredDocument& d : changed) {
        const auto at = stream.lastIndex.constFind(d.path);
        if (at == stream.lastIndex.cend() || d.version == 0 || !matcher.matches(d.path, d.data))
            return std::nullopt;
        // The same place in the order: the same key as before.
        if (!matcher.samePlace(stream.lastDocs[at.value()].data, d.data))
            return std::nullopt;
        places.append({at.value(), &d});
    }
    // The hash gives the documents in no fixed order; sorting makes the reported changes run from
    // the top of the list down.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stream's own lists are changed where they are: they are most often
    // held by nothing else, so nothing is copied.
    Delivery out;
    out.changed = false;
    // Tells deliver() that the stream's lists are already up to date. The index is left empty here
    // because the stream's own stays valid while no position changes.
    out.samePlaces = true;
    const std::shared_ptr<Database> db = db_->shared_from_this();
    for (const auto& [index, doc] : places) {
        const StoredDocument& before = stream.lastDocs[index];
        // The same version or equal content is no change for a listener. This also absorbs a
        // change that arrived while the backend was reading and is already in the rows it
        // returned.
        if (before.version == doc->version || identical(before.data, doc->data))
            continue;
        stream.lastDocs[index] = *doc;
        stream.lastSnaps[index] = DocumentSnapshot(DocumentReference(db, doc->path), true, doc->data, doc->version);
        out.changes.append({DocumentChange::Type::Modified, stream.lastSnaps[index], index, index});
        out.changed = true;
    }
    out.docs = stream.lastDocs;
    out.snaps = stream.lastSnaps;
    return out;
}

// The flag allows one queue entry per listener until flush() takes it, so ten changes in one turn
// lead to one update.
void ListenerHub::schedule(const std::shared_ptr<ListenerState>& state)
{
    if (state->scheduled)
        return;
    state->scheduled = true;
    due_.append({state, {}});
    postFlush();
}

void ListenerHub::schedule(const std::shared_ptr<QueryStream>& stream)
{
    if (stream->scheduled)
        return;
    stream->scheduled = true;
    due_.append({{}, stream});
    postFlush();
}

void ListenerHub::postFlush()
{
    if (flushPosted_)
        return;
    flushPosted_ = true;
    // With context_ as its receiver, the timer does not fire into a hub that has been destroyed
    // meanwhile.
    QTimer::singleShot(0, &context_, [this] { flush(); });
}

// What was due when the flush began, in order; whatever is scheduled while
// it runs waits for the next turn, as it would have with an event each.
void ListenerHub::flush()
{
    // Cleared before any work, so that a callback scheduling something new posts another flush.
    // With two entries due and a third added by the first callback, `count` stays 2 and the third
    // waits for that next flush.
    flushPosted_ = false;
    const qsizetype count = due_.size();
    for (qsizetype n = 0; n < count && !due_.isEmpty(); ++n) {
        const Due next = due_.takeFirst();
        // The queue holds weak references: a listener or stream that has gone since is skipped
        // without any clean-up of the queue.
        if (const auto s = next.document.lock()) {
            s->scheduled = false;
            if (s->active)
                async::reportingFailures(refresh(s));
        } else if (const auto stream = next.stream.lock()) {
            // Cleared before the update, or a change made from a callback would find the flag set
            // and never be queued.
            stream->scheduled = false;
            if (!stream->active)
                continue;
            // The running refresh prepares its steps against the lists as they were when it began.
            // They must not change under it, so pending documents wait until it has delivered.
            if (stream->refreshing)
                stream->refreshAgain = true;
            else if (!updateFromChanges(stream))
                async::reportingFailures(refresh(stream));
        }
    }
}

// Returns true when the stream needs no refresh: the results were delivered, or the failure was
// reported to its listeners. False means flush() must start refresh().
bool ListenerHub::updateFromChanges(const std::shared_ptr<QueryStream>& stream)
{
    if (stream->requery || !stream->delivered || !stream->matcher->evaluable())
        return false;
    try {
        QHash<QString, StoredDocument> changed = std::exchange(stream->pendingDocs, {});
        if (changed.isEmpty()) {
            // Only a listener that joined: it gets the results as they are.
            deliver(*stream, Delivery{stream->lastDocs, stream->lastSnaps, {}, false, true, {}, {}});
            return true;
        }
        if (std::optional<Delivery> inPlace = changedInPlace(*stream, changed)) {
            deliver(*stream, std::move(*inPlace));
            return true;
        }
        if (std::optional<QList<StoredDocument>> docs = resultsFromChanges(*stream, changed)) {
            deliver(*stream, prepareDelivery(db_->shared_from_this(), *stream->matcher, stream->lastDocs,
                                             stream->lastSnaps, std::move(*docs)));
            return true;
        }
        // The engine is asked, with these changes still to apply.
        stream->pendingDocs = std::move(changed);
        // The changes had to be put back first: with none pending and no requery set,
        // refreshQuery() would take this for a joined listener and deliver the old results.
        return false;
    } catch (const StoreError& e) {
        if (stream->active)
            fail(stream, e);
    } catch (const std::exception& e) {
        if (stream->active)
            fail(stream, StoreError(QString::fromLatin1(errc::Internal), QString::fromUtf8(e.what())));
    }
    return true;
}

// The state is passed by value so that the coroutine keeps it alive while it waits. At most one
// read runs per listener; a call meanwhile only sets refreshAgain, which leads to one more round
// through the queue.
QCoro::Task<> ListenerHub::refresh(std::shared_ptr<ListenerState> state)
{
    if (state->refreshing) {
        state->refreshAgain = true;
        co_return;
    }
    state->refreshing = true;
    co_await refreshDocument(state);
    state->refreshing = false;
    // The changes that arrived meanwhile are applied to what was delivered.
    if (std::exchange(state->refreshAgain, false) && state->active && state->hub)
        state->hub->schedule(state);
}

QCoro::Task<> ListenerHub::refresh(std::shared_ptr<QueryStream> stream)
{
    if (stream->refreshing) {
        stream->refreshAgain = true;
        co_return;
    }
    stream->refreshing = true;
    co_await refreshQuery(stream);
    stream->refreshing = false;
    if (std::exchange(stream->refreshAgain, false) && stream->active)
        schedule(stream);
}

// The listener is removed before it hears of the error, so its callback finds it inactive and may
// register anew. No further snapshot follows an error.
void ListenerHub::fail(const std::shared_ptr<ListenerState>& state, const StoreError& error)
{
    if (state->hub)
        state->hub->remove(state.get());
    if (state->onError)
        state->onError(error);
}

void ListenerHub::fail(const std::shared_ptr<QueryStream>& stream, const StoreError& error)
{
    // A copy, because remove() shortens the stream's own list. All members are taken out before
    // the first callback runs, so a listener added from onError opens a new stream rather than
    // joining the failed one.
    const QList<std::shared_ptr<ListenerState>> members = stream->members;
    for (const auto& l : members)
        if (l->active && l->hub)
            l->hub->remove(l.get());
    stream->active = false;
    for (const auto& l : members)
        if (l->onError)
            l->onError(error);
}

QCoro::Task<> ListenerHub::refreshDocument(std::shared_ptr<ListenerState> state)
{
    try {
        // A read is needed for the first snapshot and after a change of unknown content; a pending
        // document is then dropped in favour of what the backend returns. The flag is cleared
        // before the wait, so that a change reported during it counts again.
        const bool requery = state->requery || !state->delivered;
        const std::optional<StoredDocument> known = std::exchange(state->pendingDoc, std::nullopt);
        state->requery = false;
        std::optional<StoredDocument> doc;
        if (!requery && known) {
            if (known->version != 0)
                doc = known;
        } else {
            doc = co_await db_->backend().getDocument(state->ref.path());
            // Removing the listener and destroying the hub both clear `active`, so past this point
            // the callback may still be called.
            if (!state->active)
                co_return;
        }
        const qint64 version = doc ? doc->version : 0;
        // A missing document counts as version 0, so missing twice is no news. The first snapshot
        // is always delivered, even for a document that does not exist.
        if (state->delivered && version == state->lastVersion)
            co_return;
        // A write that left the document as it was is not a change.
        const bool same =
            state->delivered && doc.has_value() == state->lastExists && (!doc || identical(doc->data, state->lastData));
        // Kept even when the content is the same, so that the next comparison is made with the
        // newest version.
        state->lastVersion = version;
        if (same)
            co_return;
        // What was delivered is recorded before the callback, which may itself write to the store
        // or remove this listener.
        state->delivered = true;
        state->lastExists = doc.has_value();
        state->lastData = doc ? doc->data : QVariantMap();
        DocumentSnapshot snap(state->ref, doc.has_value(), doc ? doc->data : QVariantMap(), version);
        state->onDocument(snap);
    } catch (const StoreError& e) {
        if (state->active)
            fail(state, e);
    } catch (const std::exception& e) {
        if (state->active)
            fail(state, StoreError(QString::fromLatin1(errc::Internal), QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> ListenerHub::refreshQuery(std::shared_ptr<QueryStream> stream)
{
    try {
        const bool requery = stream->requery || !stream->delivered;
        const QHash<QString, StoredDocument> changed = std::exchange(stream->pendingDocs, {});
        stream->requery = false;
        // Comes before the other ways because an empty change set would also pass through
        // changedInPlace(), where it would look like an update without changes.
        if (!requery && changed.isEmpty()) {
            // Only a listener that joined: it gets the results as they are.
            deliver(*stream, Delivery{stream->lastDocs, stream->lastSnaps, {}, false, true, {}, {}});
            co_return;
        }
        if (!requery && stream->matcher->evaluable()) {
            if (std::optional<Delivery> inPlace = changedInPlace(*stream, changed)) {
                deliver(*stream, std::move(*inPlace));
                co_return;
            }
            if (std::optional<QList<StoredDocument>> docs = resultsFromChanges(*stream, changed)) {
                deliver(*stream, prepareDelivery(db_->shared_from_this(), *stream->matcher, stream->lastDocs,
                                                 stream->lastSnaps, std::move(*docs)));
                co_return;
            }
        }
        // The engine's rows become snapshots where they are read, and what
        // each listener of prepared snapshots keeps with them: the snapshot
        // it will get is known now (every document as added for one that
        // has had none, when the stream has).
        struct Preparer {
            // Weak, so that a query under way does not keep a removed listener alive.
            std::weak_ptr<ListenerState> listener;
            Query query;
            bool fresh = false;
            SnapshotPreparer prepare;
        };
        std::vector<Preparer> preparers;
        // Listeners that join while the query runs are not in this list; deliver() prepares their
        // value itself.
        for (const auto& l : std::as_const(stream->members))
            if (l->active && l->prepare)
                preparers.push_back({l, l->query, !l->delivered && stream->delivered, l->prepare});
        // The shaper gets copies of everything it uses, as it runs where the rows are read while
        // the stream stays with the listeners' thread.
        DocumentBackend::RowShaper shape = [db = db_->shared_from_this(), matcher = stream->matcher,
                                            before = stream->lastDocs, beforeSnaps = stream->lastSnaps,
                                            preparers = std::move(preparers)](QList<StoredDocument> rows) -> std::any {
            Delivery delivery = prepareDelivery(db, *matcher, before, beforeSnaps, std::move(rows));
            for (const Preparer& p : preparers) {
                try {
                    const QuerySnapshot snap(p.query, delivery.snaps,
                                             p.fresh ? allAdded(delivery.snaps) : delivery.changes);
                    delivery.prepared.push_back({p.listener, p.fresh, p.prepare(snap)});
                } catch (...) {
                    // Prepared again on the listener's thread, where its
                    // failure reaches its own listeners as any other.
                }
            }
            return delivery;
        };
        std::any shaped;
        // The first query of a stream takes the watched way, later ones the plain way. The flag is
        // set before the wait, so a first run that fails counts as well.
        if (!std::exchange(stream->ran, true)) {
            std::any firstRun = co_await db_->backend().runWatchedQueryShaped(stream->query.spec(), shape);
            shaped = std::move(firstRun);
        } else {
            std::any run = co_await db_->backend().runQueryShaped(stream->query.spec(), shape);
            shaped = std::move(run);
        }
        if (!stream->active)
            co_return;
        // Moved out of the std::any, so the lists are not copied. This happens only after the
        // check that someone still listens.
        deliver(*stream, std::any_cast<Delivery&&>(std::move(shaped)));
    } catch (const StoreError& e) {
        if (stream->active)
            fail(stream, e);
    } catch (const std::exception& e) {
        if (stream->active)
            fail(stream, StoreError(QString::fromLatin1(errc::Internal), QString::fromUtf8(e.what())));
    }
}

// Brings the stream up to date first and then calls the members, so that a callback adding or
// removing listeners finds the new results in place.
void ListenerHub::deliver(QueryStream& stream, Delivery delivery)
{
    const bool wasDelivered = stream.delivered;
    stream.delivered = true;
    // The first delivery is stored even when it is empty and thus holds no changes: from then on
    // `delivered` means that the lists can be trusted as the starting point for the next steps.
    if (!delivery.samePlaces && (delivery.changed || !wasDelivered)) {
        stream.lastIndex = std::move(delivery.index);
        stream.lastDocs = std::move(delivery.docs);
        stream.lastSnaps = delivery.snaps;
    }
    // A listener that has had the last results gets the steps from them;
    // one that joined since gets every document as added. A callback may
    // remove any listener, or add one.
    const QList<std::shared_ptr<ListenerState>> members = stream.members;
    QList<DocumentChange> fresh;
    bool freshMade = false;
    for (const auto& l : members) {
        if (!l->active)
            continue;
        // Happens when a flush serves only a listener that joined: the others already have these
        // results.
        if (l->delivered && !delivery.changed)
            continue;
        const bool first = !l->delivered;
        l->delivered = true;
        // Made at most once and shared by all who joined. On the stream's own first delivery it is
        // not needed, since steps from an empty list are all additions already.
        if (first && wasDelivered && !freshMade) {
            fresh = allAdded(stream.lastSnaps);
            freshMade = true;
        }
        const bool useFresh = first && wasDelivered;
        QuerySnapshot snap(l->query, stream.lastSnaps, useFresh ? fresh : delivery.changes);
        if (!l->onPrepared) {
            l->onQuery(snap);
            continue;
        }
        std::any value;
        // A value fits only if it was prepared for this listener and from the same kind of steps.
        // It is moved out, as no other listener can use it.
        for (Delivery::Prepared& p : delivery.prepared)
            if (p.fresh == useFresh && p.value.has_value() && p.listener.lock() == l) {
                value = std::move(p.value);
                break;
            }
        if (!value.has_value())
            value = l->prepare(snap);
        l->onPrepared(value);
    }
}

}  // namespace detail

ListenerRegistration::ListenerRegistration(std::shared_ptr<detail::ListenerState> state) : state_(std::move(state)) {}

// The listener lives as long as its registration: letting go of the object ends the listening.
ListenerRegistration::~ListenerRegistration()
{
    remove();
}

ListenerRegistration::ListenerRegistration(ListenerRegistration&& other) noexcept : state_(std::move(other.state_)) {}

ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& other) noexcept
{
    if (this != &other) {
        // The listener held so far is ended before the other one is taken over; otherwise it would
        // stay in the hub with nobody left to remove it.
        remove();
        state_ = std::move(other.state_);
    }
    return *this;
}

// May be called repeatedly: the first call lets go of the state, later ones do nothing. The state
// is released last because the hub works with the bare pointer until then.
void ListenerRegistration::remove()
{
    if (!state_)
        return;
    state_->active = false;
    if (state_->hub)
        state_->hub->remove(state_.get());
    state_.reset();
}

// Also turns false without a call to remove(), when the listener failed or the hub was destroyed.
bool ListenerRegistration::isActive() const
{
    return state_ && state_->active;
}

}  // namespace cloud
