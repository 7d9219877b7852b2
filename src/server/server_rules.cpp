#include "server_rules.h"

#include "server_auth.h"

#include "services/access_rules.h"

#include "platform/store/document_writes.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"

#include <QHash>

#include <atomic>

namespace kvserver {

namespace ar = access_rules;
using cloud::StoredDocument;
using cloud::StoreError;

namespace {

[[noreturn]] void refuseAccess(const QString& path)
{
    throw StoreError(QString::fromLatin1(cloud::errc::PermissionDenied),
                     QStringLiteral("Sin permiso sobre %1").arg(path));
}

bool oneSegment(const QString& id)
{
    try {
        cloud::paths::checkSegment(id);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

ar::Actor actorOf(const ServerIdentity& who)
{
    ar::Actor actor;
    actor.uid = who.uid.trimmed();
    actor.email = who.email.trimmed();
    actor.emailVerified = who.emailVerified;
    actor.empresaId = who.empresaId.trimmed();
    actor.workerId = who.workerId.trimmed();
    actor.sharedDevice = !who.deviceId.trimmed().isEmpty();
    return actor;
}

// Moves on with every change that may alter rights, whichever thread of
// this process saw it: rights read before are not used by any thread after.
std::atomic<quint64> rightsGeneration{0};

ar::Doc docOf(const std::optional<StoredDocument>& d)
{
    return d && d->version > 0 ? ar::Doc(d->data) : std::nullopt;
}

// The documents one decision reads, each read once per request. While a
// commit is checked, `overlay` holds its own results: a company created in
// the same commit counts for the profile that names it.
class RuleReader {
public:
    RuleReader(PgDocumentEngine& engine, ar::Actor actor, QHash<QString, ar::Sources>& rights, quint64& keptAt,
               QStringList categoryWriters)
        : engine_(engine),
          actor_(std::move(actor)),
          rights_(rights),
          keptAt_(keptAt),
          categoryWriters_(std::move(categoryWriters))
    {}

    QHash<QString, ar::Doc> overlay;

    QCoro::Task<ar::Doc> doc(QString path, bool withOverlay = false)
    {
        if (withOverlay && overlay.contains(path))
            co_return overlay.value(path);
        if (const auto it = cache_.constFind(path); it != cache_.constEnd())
            co_return *it;
        const std::optional<StoredDocument> read = co_await engine_.get(path);
        ar::Doc out = docOf(read);
        cache_.insert(path, out);
        co_return out;
    }

    QCoro::Task<ar::Sources> sourcesIn(QString empresaId, bool withOverlay)
    {
        const QString key = empresaId + (withOverlay ? QStringLiteral("/+") : QString());
        if (const auto it = sources_.constFind(key); it != sources_.constEnd())
            co_return *it;
        // A commit's own writes count only for that commit.
        const QString sharedKey = actorKey() + empresaId;
        if (!withOverlay) {
            keepFrom(rightsGeneration.load());
            if (const auto it = rights_.constFind(sharedKey); it != rights_.constEnd())
                co_return *it;
        }
        const quint64 readFrom = rightsGeneration.load();
        ar::CompanyFacts facts;
        facts.empresaId = empresaId;
        if (oneSegment(empresaId)) {
            const QString company = QStringLiteral("empresas/") + empresaId;
            facts.company = co_await doc(company, withOverlay);
            if (facts.company && oneSegment(actor_.uid)) {
                if (ar::needsProfile(actor_, facts.company))
                    facts.profile = co_await doc(profilePath(), withOverlay);
                facts.member = co_await doc(company + QStringLiteral("/members/") + actor_.uid, withOverlay);
            }
            if (actor_.empresaId == empresaId && oneSegment(actor_.workerId))
                facts.sessionWorker =
                    co_await doc(company + QStringLiteral("/trabajadores/") + actor_.workerId, withOverlay);
        }
        const ar::Sources sources = ar::sourcesOf(actor_, facts);
        sources_.insert(key, sources);
        if (!withOverlay && readFrom == rightsGeneration.load()) {
            keepFrom(readFrom);
            if (rights_.size() >= kMaxKeptRights)
                rights_.clear();
            rights_.insert(sharedKey, sources);
        }
        co_return sources;
    }

    qint64 nowMicros = 0;

    QCoro::Task<ar::Context> context(ar::PathInfo where, ar::Doc before, ar::Doc after)
    {
        ar::Context c;
        c.actor = actor_;
        c.nowMicros = nowMicros;
        // Every company on this server shares the top-level categories.
        c.categoryWriters = categoryWriters_;
        if (!where.empresaId.isEmpty()) {
            c.rights = co_await sourcesIn(where.empresaId, false);
            if (where.kind == ar::Kind::Record && oneSegment(where.empresaId))
                c.company = co_await doc(QStringLiteral("empresas/") + where.empresaId);
        }
        if (oneSegment(actor_.uid))
            c.ownProfile = co_await doc(profilePath());
        QStringList workers = ar::workersConsulted(where, before, after);
        if (const QString record = ar::queuedRecordPath(where); !record.isEmpty()) {
            c.queuedRecord = co_await doc(record, true);
            const ar::PathInfo recordWhere = ar::classify(record);
            for (const QString& w : ar::workersConsulted(recordWhere, c.queuedRecord, std::nullopt))
                if (!workers.contains(w))
                    workers.append(w);
        }
        for (const QString& w : workers) {
            if (!oneSegment(w))
                continue;
            const ar::Doc worker = co_await doc(QStringLiteral("empresas/%1/trabajadores/%2").arg(where.empresaId, w));
            c.workers.insert(w, worker);
        }
        for (const QString& e : ar::companiesConsulted(where, before, after)) {
            const ar::Sources there = co_await sourcesIn(e, true);
            c.rightsElsewhere.insert(e, there);
            if (where.kind == ar::Kind::CodeReservation && oneSegment(e)) {
                ar::Doc company = co_await doc(QStringLiteral("empresas/") + e, true);
                c.companies.insert(e, std::move(company));
            }
        }
        co_return c;
    }

private:
    static constexpr qsizetype kMaxKeptRights = 20000;

    QString actorKey() const
    {
        return QStringList{
            actor_.uid,       actor_.email,    actor_.emailVerified ? QStringLiteral("1") : QStringLiteral("0"),
            actor_.empresaId, actor_.workerId, QString()}
            .join(QChar(0));
    }

    QString profilePath() const
    {
        return QStringLiteral("users/") + actor_.uid + QStringLiteral("/perfil/data");
    }

    PgDocumentEngine& engine_;
    ar::Actor actor_;
    QHash<QString, ar::Doc> cache_;
    QHash<QString, ar::Sources> sources_;
    QHash<QString, ar::Sources>& rights_;
    quint64& keptAt_;
    QStringList categoryWriters_;

    // Rights kept from before another generation are forgotten.
    void keepFrom(quint64 generation)
    {
        if (keptAt_ != generation) {
            rights_.clear();
            keptAt_ = generation;
        }
    }
};

// The field values a query fixes in every document it can return, one map
// per combination of the alternatives its "in" and "array-contains-any"
// filters give. A filter left out only leaves a field open, which grants
// less, so alternatives past a bound are not spelt out.
QList<QVariantMap> fixedByFilters(const cloud::QuerySpec& query)
{
    constexpr qsizetype kMaxCombinations = 256;
    QList<QVariantMap> out{QVariantMap()};
    for (const cloud::FieldFilter& f : query.filters) {
        QVariantList alternatives;
        switch (f.op) {
        case cloud::FilterOp::Equal:
            alternatives = {f.value};
            break;
        case cloud::FilterOp::In:
            alternatives = f.value.toList();
            break;
        case cloud::FilterOp::ArrayContains:
            // A list holding at least that value.
            alternatives = {QVariant(QVariantList{f.value})};
            break;
        case cloud::FilterOp::ArrayContainsAny:
            for (const QVariant& v : f.value.toList())
                alternatives.append(QVariant(QVariantList{v}));
            break;
        default:
            continue;
        }
        if (alternatives.isEmpty() || out.size() * alternatives.size() > kMaxCombinations)
            continue;
        QList<QVariantMap> next;
        for (const QVariantMap& partial : std::as_const(out)) {
            if (partial.contains(f.field))
                // Two filters on one field: the first already fixes it.
                return out;
            for (const QVariant& v : std::as_const(alternatives)) {
                QVariantMap m = partial;
                m.insert(f.field, v);
                next.append(std::move(m));
            }
        }
        out = std::move(next);
    }
    return out;
}

}  // namespace

void ServerRules::redact(StoredDocument& doc)
{
    // The hash gives way to a reference the server resolves on write, so
    // services that copy a worker's PIN into his other companies keep it.
    if (redacts(doc.path))
        doc = ServerAuth::withoutSecrets(std::move(doc));
}

bool ServerRules::redacts(const QString& path)
{
    return ar::kindOf(path) == ar::Kind::Worker;
}

void ServerRules::written(const QList<StoredDocument>& docs)
{
    if (docs.isEmpty()) {
        // Anything may have changed (the change feed started over).
        ++rightsGeneration;
        rights_.clear();
        return;
    }
    for (const StoredDocument& d : docs) {
        switch (ar::kindOf(d.path)) {
        case ar::Kind::Company:
        case ar::Kind::Member:
        case ar::Kind::Profile:
        case ar::Kind::Worker:
            ++rightsGeneration;
            rights_.clear();
            return;
        default:
            break;
        }
    }
}

void ServerRules::stampCloseRunHolders(const ServerIdentity& who, QList<cloud::WriteOp>& writes)
{
    const QString holder = ar::closeRunHolder(actorOf(who));
    for (cloud::WriteOp& w : writes) {
        if (w.kind == cloud::WriteOp::Kind::Delete || ar::kindOf(w.path) != ar::Kind::CloseRun)
            continue;
        // Completing or failing a run leaves its holder as it was.
        const QVariant status = w.data.value(QStringLiteral("status"));
        if (status.isValid() && status.toString() != QLatin1String("processing"))
            continue;
        w.data.insert(QStringLiteral("heldBy"), holder);
    }
}

QCoro::Task<CompanyPermissions> ServerRules::rightsIn(ServerIdentity who, QString empresaId)
{
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    const ar::Sources sources = co_await reader.sourcesIn(empresaId, false);
    co_return sources.combined();
}

QCoro::Task<bool> ServerRules::isWorkerHimself(ServerIdentity who, QString empresaId, QString workerId)
{
    if (!oneSegment(empresaId) || !oneSegment(workerId))
        co_return false;
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    const ar::PathInfo where{ar::Kind::Worker, empresaId, workerId};
    const ar::Doc worker = co_await reader.doc(QStringLiteral("empresas/%1/trabajadores/%2").arg(empresaId, workerId));
    const ar::Context c = co_await reader.context(where, worker, std::nullopt);
    co_return ar::isWorkerHimself(workerId, worker, c);
}

QCoro::Task<> ServerRules::checkRead(ServerIdentity who, QString path, std::optional<StoredDocument> doc)
{
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    const ar::PathInfo where = ar::classify(path);
    const ar::Doc data = docOf(doc);
    const ar::Context c = co_await reader.context(where, data, std::nullopt);
    if (!ar::mayRead(where, data, c) && !(!data && ar::mayAskMissing(where, c)))
        refuseAccess(path);
}

QCoro::Task<> ServerRules::checkQuery(ServerIdentity who, cloud::QuerySpec query)
{
    const QString collection =
        (query.parentPath.isEmpty() ? QString() : query.parentPath + QLatin1Char('/')) + query.collectionId;
    const QList<ar::PathInfo> kinds =
        ar::classifyCollection(query.parentPath, query.collectionId, query.collectionGroup);
    // A query that may reach every company (a collection group, the
    // companies, the offline queue) is judged by what it finds: the
    // program's own such queries (the visible companies, the queue's flush,
    // the claims of invitations) are not yet narrowed to what their
    // identity may read.
    if (query.collectionGroup || kinds.size() != 1 || kinds.first().empresaId.isEmpty())
        co_return;
    const ar::PathInfo where = kinds.first();
    if (!oneSegment(where.empresaId))
        refuseAccess(collection);
    // No client writes these (the server keeps PIN attempts itself), and the
    // deletion of a company sweeps them: judged by what they hold.
    if (where.kind == ar::Kind::PinAttempt || where.kind == ar::Kind::Other)
        co_return;
    const ar::Actor actor = actorOf(who);
    RuleReader reader(engine_, actor, rights_, keptAt_, categoryWriters_);
    for (const QVariantMap& fixed : fixedByFilters(query)) {
        // An account's own worker documents, asked for by the account they
        // name: only what is found tells whether one of them was
        // deactivated, so they are judged by what they hold, as the same
        // lookup across every company is.
        if (where.kind == ar::Kind::Worker && fixed.contains(QStringLiteral("uid"))
            && ar::namesAccount(fixed.value(QStringLiteral("uid")).toString(), actor))
            continue;
        const ar::Context c = co_await reader.context(where, fixed, std::nullopt);
        if (!ar::mayReadEvery(where, fixed, c))
            refuseAccess(collection);
    }
}

QCoro::Task<> ServerRules::checkReads(ServerIdentity who, QList<StoredDocument> docs)
{
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    for (const StoredDocument& d : docs) {
        const ar::PathInfo where = ar::classify(d.path);
        const ar::Doc data = docOf(d);
        const ar::Context c = co_await reader.context(where, data, std::nullopt);
        if (!ar::mayRead(where, data, c))
            refuseAccess(d.path);
    }
}

QCoro::Task<> ServerRules::checkCommit(ServerIdentity who, QList<cloud::WriteOp> writes, qint64 nowMicros)
{
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    reader.nowMicros = nowMicros;
    // The state of each document before the commit and after each write,
    // in the order the writes apply.
    struct Step {
        QString path;
        ar::Doc before;
        ar::Doc after;
        bool failed = false;
    };
    QList<Step> steps;
    for (const cloud::WriteOp& w : writes) {
        Step step;
        step.path = w.path;
        if (reader.overlay.contains(w.path)) {
            step.before = reader.overlay.value(w.path);
        } else {
            ar::Doc stored = co_await reader.doc(w.path);
            step.before = std::move(stored);
        }
        try {
            step.after = cloud::writes::apply(step.before, w, nowMicros);
        } catch (const StoreError&) {
            // The engine answers why; the rules decide first whether this
            // identity may learn it.
            step.after = step.before;
            step.failed = true;
        }
        reader.overlay.insert(w.path, step.after);
        steps.append(step);
    }
    for (const Step& step : steps) {
        const ar::PathInfo where = ar::classify(step.path);
        const ar::Context c = co_await reader.context(where, step.before, step.after);
        const bool allowed =
            step.failed ? ar::mayRead(where, step.before, c) : ar::mayWrite(where, step.before, step.after, c);
        if (!allowed)
            refuseAccess(step.path);
    }
}

QCoro::Task<> ServerRules::checkFile(ServerIdentity who, QString path, bool write)
{
    co_await checkFileOf(who, path, ar::classifyFile(path), write);
}

QCoro::Task<> ServerRules::checkListing(ServerIdentity who, QString folder)
{
    const QStringList s = folder.split(QLatin1Char('/'));
    ar::FileInfo file;
    if (s.size() == 2 && s[0] == QLatin1String("empresas"))
        file = {ar::FileKind::CompanyFile, s[1], {}, {}};
    else if (s.size() == 2 && s[0] == QLatin1String("trabajadores"))
        // Every worker's photo of the company: no worker of his own to see.
        file = {ar::FileKind::WorkerPhoto, s[1], {}, {}};
    else if (s.size() == 3 && s[0] == QLatin1String("trabajadores"))
        file = {ar::FileKind::WorkerPhoto, s[1], s[2], {}};
    co_await checkFileOf(who, folder, file, false);
}

QCoro::Task<> ServerRules::checkFileOf(ServerIdentity who, QString path, ar::FileInfo file, bool write)
{
    if (file.kind == ar::FileKind::ProfilePhoto) {
        ar::Context c;
        c.actor = actorOf(who);
        const bool allowed = write ? ar::mayWriteFile(file, std::nullopt, c) : ar::mayReadFile(file, std::nullopt, c);
        if (!allowed)
            refuseAccess(path);
        co_return;
    }
    if (file.kind == ar::FileKind::Other || !oneSegment(file.empresaId))
        refuseAccess(path);
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    const ar::PathInfo company{ar::Kind::Company, file.empresaId, file.empresaId};
    const ar::Context c = co_await reader.context(company, std::nullopt, std::nullopt);
    ar::Doc worker;
    if (file.kind == ar::FileKind::WorkerPhoto && oneSegment(file.workerId)) {
        ar::Doc read =
            co_await reader.doc(QStringLiteral("empresas/%1/trabajadores/%2").arg(file.empresaId, file.workerId));
        worker = std::move(read);
    }
    const bool allowed = write ? ar::mayWriteFile(file, worker, c) : ar::mayReadFile(file, worker, c);
    if (!allowed)
        refuseAccess(path);
}

QCoro::Task<QList<PgDocumentEngine::Change>> ServerRules::visible(ServerIdentity who,
                                                                  QList<PgDocumentEngine::Change> changes)
{
    RuleReader reader(engine_, actorOf(who), rights_, keptAt_, categoryWriters_);
    QList<PgDocumentEngine::Change> out;
    for (PgDocumentEngine::Change& change : changes) {
        const ar::PathInfo where = ar::classify(change.document.path);
        const ar::Doc data = docOf(change.document);
        const ar::Context c = co_await reader.context(where, data, std::nullopt);
        if (!ar::mayRead(where, data, c))
            continue;
        redact(change.document);
        out.append(std::move(change));
    }
    co_return out;
}

}  // namespace kvserver
