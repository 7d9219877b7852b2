#pragma once

#include "services/admin_role_service.h"

#include <QList>
#include <QString>

// A promotion waiting for its person: named after the worker it is for
// when one of the active workers matches it.
struct PendingPromotion {
    QString workerId;
    QString email;
    QString nombre;
    QString fotoUrl;
};

// One entry per person (a worker pending by id and by e-mail shows once),
// by name; those already supervisors are left out.
QList<PendingPromotion> pendingPromotionsOf(const CompanyAdminsOverview& overview,
                                            const QList<PromotionWorker>& workers, const QString& lang);
