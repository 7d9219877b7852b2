#include "services/firestore_paths.h"

QString FirestorePaths::perfil(const QString& uid)
{
    return QStringLiteral("users/") + uid + QStringLiteral("/perfil/data");
}

QString FirestorePaths::empresa(const QString& empresaId)
{
    return QStringLiteral("empresas/") + empresaId;
}
