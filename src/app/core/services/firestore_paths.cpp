#include "services/firestore_paths.h"

#include "platform/store/resource_path.h"

// An id holding "/" would address a document further down (a worker or a
// record read as a company), so each id must be exactly one path segment.
QString FirestorePaths::perfil(const QString& uid)
{
    cloud::paths::checkSegment(uid);
    return QStringLiteral("users/") + uid + QStringLiteral("/perfil/data");
}

QString FirestorePaths::empresa(const QString& empresaId)
{
    cloud::paths::checkSegment(empresaId);
    return QStringLiteral("empresas/") + empresaId;
}

bool FirestorePaths::isSegment(const QString& id)
{
    try {
        cloud::paths::checkSegment(id);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
