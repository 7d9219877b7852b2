#include "platform/store/store_indexes.h"

namespace cloud {

const QList<IndexDefinition>& storeIndexes()
{
    // The fields the screens and services filter and order on. Equality
    // fields come first, then the range or order field.
    static const QList<IndexDefinition> indexes = {
        // Time records: by worker and day, by day and state, pending approvals.
        {"registros", {QStringLiteral("workerUid"), QStringLiteral("fecha")}},
        {"registros", {QStringLiteral("fecha"), QStringLiteral("estado")}},
        {"registros", {QStringLiteral("estado"), QStringLiteral("fecha")}},
        {"registros", {QStringLiteral("horaSalida")}},
        // Position samples: by record, by day, by worker and day ordered by time.
        {"ubicaciones", {QStringLiteral("registroId")}},
        {"ubicaciones", {QStringLiteral("fecha")}},
        {"ubicaciones", {QStringLiteral("workerUid"), QStringLiteral("fecha"), QStringLiteral("hora")}},
        // Workers of a company; workers across companies by account.
        {"trabajadores", {QStringLiteral("uid"), QStringLiteral("activo")}},
        {"trabajadores", {QStringLiteral("activo"), QStringLiteral("orden")}},
        {"trabajadores", {QStringLiteral("activo"), QStringLiteral("nombre")}},
        {"trabajadores", {QStringLiteral("uid")}, true},
        {"members", {QStringLiteral("uid")}, true},
        {"perfil", {QStringLiteral("email")}, true},
        {"perfil", {QStringLiteral("emailLowercase")}, true},
        // Companies: owner keys, access code, lower-cased name.
        {"empresas", {QStringLiteral("ownerUid")}},
        {"empresas", {QStringLiteral("superAdminUid")}},
        {"empresas", {QStringLiteral("legacySuperAdminUid")}},
        {"empresas", {QStringLiteral("codigo")}},
        {"empresas", {QStringLiteral("nombreLowercase")}},
        // Categories shown in order.
        {"categorias", {QStringLiteral("activo"), QStringLiteral("orden")}},
    };
    return indexes;
}

}  // namespace cloud
