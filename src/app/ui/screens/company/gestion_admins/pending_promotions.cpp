/*
 * Merges the two lists of waiting promotions, by worker id and by address, into one list with a
 * row per person. Worker ids go first and leave a key behind; addresses are then matched to
 * workers, so one that leads to the same worker finds its key taken. It works from its arguments
 * alone and touches no screen.
 */
#include "screens/company/gestion_admins/pending_promotions.h"

#include "texts/app_texts.h"

#include <QSet>

#include <algorithm>

QList<PendingPromotion> pendingPromotionsOf(const CompanyAdminsOverview& overview,
                                            const QList<PromotionWorker>& workers, const QString& lang)
{
    QSet<QString> supervisorIds;
    for (const QString& id : overview.adminWorkerIds)
        if (!id.trimmed().isEmpty())
            supervisorIds.insert(id.trimmed());
    QSet<QString> accountEmails;
    for (const AdminListEntry& a : overview.admins)
        if (const auto e = AdminRoleService::normalizeEmail(a.email))
            accountEmails.insert(*e);
    QList<PendingPromotion> out;
    QSet<QString> keys;
    for (const QString& stored : overview.pendingWorkerIds) {
        const QString id = stored.trimmed();
        if (id.isEmpty() || supervisorIds.contains(id) || keys.contains(QStringLiteral("worker:") + id))
            continue;
        keys.insert(QStringLiteral("worker:") + id);
        PendingPromotion p;
        p.workerId = id;
        p.nombre = AppTexts::trabajadorPendiente(lang);
        for (const PromotionWorker& w : workers)
            if (w.id.trimmed() == id) {
                // A worker's uid field may hold an address or something else; only text that
                // normalizes as an address is shown as one.
                p.email = AdminRoleService::normalizeEmail(w.uid).value_or(QString());
                p.fotoUrl = w.fotoUrl;
                if (!w.nombre.isEmpty())
                    p.nombre = w.nombre;
                break;
            }
        out.append(p);
    }
    for (const QString& stored : overview.pendingEmails) {
        const auto email = AdminRoleService::normalizeEmail(stored);
        if (!email || accountEmails.contains(*email))
            continue;
        QString workerId;
        QString nombre = AppTexts::supervisorPendiente(lang);
        QString foto;
        for (const PromotionWorker& w : workers)
            if (AdminRoleService::normalizeEmail(w.uid) == email) {
                workerId = w.id.trimmed();
                foto = w.fotoUrl;
                if (!w.nombre.isEmpty())
                    nombre = w.nombre;
                break;
            }
        // The address belongs to a worker who already supervises through his worker id.
        if (!workerId.isEmpty() && supervisorIds.contains(workerId))
            continue;
        // A pending id W7 left worker:W7; an address matching W7's uid builds worker:W7 again and
        // is skipped, while one that matches nobody gets a key starting with email:.
        const QString key =
            workerId.isEmpty() ? QStringLiteral("email:") + *email : QStringLiteral("worker:") + workerId;
        if (keys.contains(key))
            continue;
        keys.insert(key);
        out.append({workerId, *email, nombre, foto});
    }
    // Equal names keep their order, ids before addresses.
    std::stable_sort(out.begin(), out.end(), [](const PendingPromotion& a, const PendingPromotion& b) {
        return a.nombre.toLower() < b.nombre.toLower();
    });
    return out;
}
