#include "platform/store/store_indexes.h"

namespace cloud {

const QList<IndexDefinition>& storeIndexes()
{
    // The fields the services filter and order on, and only those: every
    // index costs each write of its collection. Equality fields come first,
    // then the range or order field. Each is partial on its collection, so a
    // write computes the keys of its own collection's indexes only.
    static const QList<IndexDefinition> indexes = {
        // Time records: by worker and day range; by day range, in day order.
        {"registros", {QStringLiteral("workerUid"), QStringLiteral("fecha")}},
        {"registros", {QStringLiteral("fecha")}},
        // A worker's open record (no exit yet), read at every clock-in and
        // home screen load.
        {"registros", {QStringLiteral("workerUid"), QStringLiteral("horaSalida")}},
        // The company's pending records, counted for the hub's badge when it
        // opens and again whenever one changes; a day's records of one state,
        // counted for the review's calendar. The day goes second: an index on
        // the state alone would be the planner's pick for those day counts
        // too, and read a quarter of the company's records for each.
        {"registros", {QStringLiteral("estado"), QStringLiteral("fecha")}},
        // Position samples of a record.
        {"ubicaciones", {QStringLiteral("registroId")}},
        // Workers, memberships and profiles across companies by account or e-mail.
        {"trabajadores", {QStringLiteral("uid")}, true},
        {"members", {QStringLiteral("uid")}, true},
        {"perfil", {QStringLiteral("email")}, true},
        {"perfil", {QStringLiteral("emailLowercase")}, true},
        // Companies by owner keys and access code.
        {"empresas", {QStringLiteral("ownerUid")}},
        {"empresas", {QStringLiteral("superAdminUid")}},
        {"empresas", {QStringLiteral("legacySuperAdminUid")}},
        {"empresas", {QStringLiteral("codigo")}},
        // The worker's company search by name prefix.
        {"empresas", {QStringLiteral("nombreLowercase")}},
    };
    return indexes;
}

}  // namespace cloud
