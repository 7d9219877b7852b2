#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What granting or withdrawing a company's supervision writes, decided from
// the documents as read. The program's AdminRoleService and the server's own
// operation both build their merges here, so a promotion made on a device and
// one made by the server leave the same profile.
namespace admin_grants {

// A stored owner role ("superAdmin", or "owner" of older profiles) is kept
// as it is by every grant or withdrawal; otherwise `otherwise`.
QString keptRole(const QString& stored, const QString& otherwise);

struct Promotion {
    QVariantMap company;  // merged into empresas/{empresaId}
    QVariantMap profile;  // merged into users/{uid}/perfil/data
};
// The account `uid` becomes an administrator of `empresaId`; `profile` is its
// stored profile. A typed `givenEmail` and `nombre` fill only what the
// profile lacks; `workerId` (may be empty) is the worker he acts as.
Promotion promotion(const QVariantMap& profile, const QString& uid, const QString& empresaId, const QString& givenEmail,
                    const QString& nombre, const QString& workerId);

// What a withdrawal writes to the profile of `uid`: its role and the other
// companies it still supervises, written whole. Nothing when the account
// supervises `empresaId` neither by the company's `admins` nor by its own
// list: a demotion there must not touch its role or other companies.
std::optional<QVariantMap> demotedProfile(const QVariantMap& profile, const QVariantList& companyAdmins,
                                          const QString& uid, const QString& empresaId);

}  // namespace admin_grants
