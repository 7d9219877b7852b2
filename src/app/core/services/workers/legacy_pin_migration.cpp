/*
 * Replaces PINs stored as plain text by their hashes, over the worker documents of the whole
 * store. One collection-group read gathers the candidates and groups them by company; each
 * company's PINs are then hashed on another thread and written in a transaction of their own,
 * which first compares every document with the value the scan saw. A marker document, read before
 * anything else, records that a pass ended without a failure. atStart runs the same pass and keeps
 * its exceptions from the caller.
 */
#include "services/workers/legacy_pin_migration.h"

#include "async/run_off_thread.h"
#include "logging/log_channels.h"
#include "services/pin_hasher.h"

#include "platform/store/database.h"

#include <QHash>
#include <QList>

#include <functional>

namespace {

const QLoggingCategory& lcPins()
{
    return logChannel("LegacyPinMigration");
}

// One worker document whose "pin" is still the PIN itself.
struct PlainPin {
    cloud::DocumentReference ref;
    QString plain;
};

// "empresas/{id}/trabajadores/{id}": the company id, else empty (a
// collection of that name elsewhere holds no worker documents).
QString companyOf(const cloud::DocumentReference& ref)
{
    // Four parts mean a document directly under a company: "empresas/a1/trabajadores/t7" gives
    // "a1", while a deeper path or another root gives an empty string, which run() skips.
    const QStringList parts = ref.path().split(QLatin1Char('/'));
    if (parts.size() != 4 || parts[0] != QLatin1String("empresas") || parts[2] != QLatin1String("trabajadores"))
        return QString();
    return parts[1];
}

}  // namespace

LegacyPinMigration::LegacyPinMigration(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

QCoro::Task<LegacyPinMigration::Result> LegacyPinMigration::run()
{
    // The coroutine takes its own reference before it first suspends; from here on it no longer
    // needs this object's member.
    auto db = db_;
    Result result;
    const cloud::DocumentReference marker = db->doc(kMarker);
    const cloud::DocumentSnapshot done = co_await marker.get();
    if (done.value(QStringLiteral("plainPinsHashed")).toBool()) {
        result.done = true;
        co_return result;
    }

    const cloud::QuerySnapshot workers = co_await db->collectionGroup(QStringLiteral("trabajadores")).get();
    QHash<QString, QList<PlainPin>> byCompany;
    // QHash iterates in no fixed order, so this list keeps the companies in the order the query
    // first showed them.
    QStringList order;
    for (const cloud::DocumentSnapshot& doc : workers.docs()) {
        const QString company = companyOf(doc.reference());
        const QVariant pin = doc.value(QStringLiteral("pin"));
        if (company.isEmpty() || pin.typeId() != QMetaType::QString)
            continue;
        const QString value = pin.toString();
        // Hashed values are passed over, so a repeated scan finds nothing left to do in companies
        // that an earlier start finished.
        if (value.isEmpty() || PinHasher::isHashed(value) || !PinHasher::isValidPin(value))
            continue;
        if (!byCompany.contains(company))
            order.append(company);
        byCompany[company].append(PlainPin{doc.reference(), value});
    }

    bool allDone = true;
    for (const QString& company : order) {
        const QList<PlainPin> plain = byCompany.value(company);
        try {
            // Argon2id is slow on purpose: the hashes are made off the UI
            // thread, then written together.
            std::function<QStringList()> hashAll = [plain] {
                QStringList out;
                for (const PlainPin& p : plain)
                    out.append(PinHasher::hash(p.plain));
                return out;
            };
            const QStringList hashes = co_await async::runOffThread<QStringList>(std::move(hashAll));
            auto written = std::make_shared<int>(0);
            std::function<QCoro::Task<>(cloud::Transaction&)> body =
                [plain, hashes, written](cloud::Transaction& tx) -> QCoro::Task<> {
                *written = 0;
                QList<bool> unchanged;
                for (const PlainPin& p : plain) {
                    const cloud::DocumentSnapshot now = co_await tx.get(p.ref);
                    const QVariant pin = now.value(QStringLiteral("pin"));
                    // False for a document that is gone or whose PIN is no longer the scanned one,
                    // since the prepared hash belongs to the old value.
                    unchanged.append(now.exists() && pin.typeId() == QMetaType::QString && pin.toString() == p.plain);
                }
                // The three lists share their positions: hashes and unchanged were both filled in
                // the order of plain.
                for (qsizetype i = 0; i < plain.size(); ++i) {
                    if (!unchanged[i])
                        continue;
                    tx.update(plain[i].ref, {{QStringLiteral("pin"), hashes[i]}});
                    ++*written;
                }
            };
            co_await db->runTransaction(body);
            result.companies += 1;
            result.pins += *written;
        } catch (const std::exception& e) {
            // The loop goes on with the next company, but the marker below stays unwritten.
            allDone = false;
            qCWarning(lcPins()).noquote() << QStringLiteral("No se pudieron proteger los PIN de la empresa %1: %2")
                                                 .arg(company, QString::fromUtf8(e.what()));
        }
    }
    if (!allDone)
        co_return result;
    // Named first: GCC 12 mishandles a braced temporary inside co_await.
    QVariantMap hecho;
    hecho.insert(QStringLiteral("plainPinsHashed"), true);
    hecho.insert(QStringLiteral("hashedAt"), cloud::FieldValue::serverTimestamp());
    // Merging keeps whatever other fields the marker document holds.
    co_await marker.set(hecho, cloud::SetOptions::merge());
    result.done = true;
    if (result.pins > 0)
        qCInfo(lcPins()).noquote()
            << QStringLiteral("PIN protegidos: %1 en %2 empresas").arg(result.pins).arg(result.companies);
    co_return result;
}

QCoro::Task<> LegacyPinMigration::atStart()
{
    try {
        LegacyPinMigration migration;
        co_await migration.run();
    } catch (const std::exception& e) {
        qCWarning(lcPins()).noquote()
            << QStringLiteral("No se pudieron proteger los PIN guardados: %1").arg(QString::fromUtf8(e.what()));
    }
}
