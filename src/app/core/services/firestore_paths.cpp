/*
 * Builds the store's document and collection paths from typed ids, each longer path extending the
 * one of its company, so a change to the company prefix is made in one place.
 */
#include "services/firestore_paths.h"

QString FirestorePaths::perfil(const AccountUid& uid)
{
    // "data" is a fixed name, one profile document per account; FirestoreSyncService::uidOfProfile
    // walks the same two levels back up to the uid.
    return QStringLiteral("users/") + uid.value() + QStringLiteral("/perfil/data");
}

QString FirestorePaths::empresa(const CompanyId& empresa)
{
    return QStringLiteral("empresas/") + empresa.value();
}

QString FirestorePaths::trabajadores(const CompanyId& empresa)
{
    return FirestorePaths::empresa(empresa) + QStringLiteral("/trabajadores");
}

QString FirestorePaths::trabajador(const CompanyId& empresa, const WorkerId& worker)
{
    return trabajadores(empresa) + QLatin1Char('/') + worker.value();
}

QString FirestorePaths::registros(const CompanyId& empresa)
{
    return FirestorePaths::empresa(empresa) + QStringLiteral("/registros");
}

QString FirestorePaths::registro(const CompanyId& empresa, const RecordId& registro)
{
    return registros(empresa) + QLatin1Char('/') + registro.value();
}

QString FirestorePaths::member(const CompanyId& empresa, const AccountUid& uid)
{
    return FirestorePaths::empresa(empresa) + QStringLiteral("/members/") + uid.value();
}
