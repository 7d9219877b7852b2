/*
 * Builds an account profile from its stored document and translates roles between the enum and
 * their stored names. Fields of the wrong kind make the stored:: readers throw, but the role is
 * read leniently and falls back to worker.
 */
#include "models/user_model.h"

#include "models/stored_value.h"
#include "platform/clock/clock.h"

// Not an exact inverse of userRoleFromStored: a stored "owner" is read as superAdmin and named
// "superAdmin" from then on.
QString userRoleName(UserRole role)
{
    switch (role) {
    case UserRole::superAdmin:
        return QStringLiteral("superAdmin");
    case UserRole::admin:
        return QStringLiteral("admin");
    case UserRole::worker:
        break;
    }
    return QStringLiteral("worker");
}

UserRole userRoleFromStored(const QVariant& stored)
{
    // A role of another kind gives the least powerful role instead of throwing, so a damaged value
    // cannot raise anyone's rights.
    if (stored.typeId() != QMetaType::QString)
        return UserRole::worker;
    const QString text = stored.toString();
    if (text == QLatin1String("owner") || text == QLatin1String("superAdmin"))
        return UserRole::superAdmin;
    if (text == QLatin1String("admin"))
        return UserRole::admin;
    return UserRole::worker;
}

UserModel UserModel::fromMap(const QString& uid, const QVariantMap& data)
{
    UserModel u;
    u.uid = uid;
    u.email = stored::text(data, QStringLiteral("email"));
    u.nombre = stored::text(data, QStringLiteral("nombre"));
    u.rol = userRoleFromStored(data.value(QStringLiteral("rol")));
    u.empresasAdmin = stored::textList(data, QStringLiteral("empresasAdmin"));
    u.empresasTrabajo = stored::textList(data, QStringLiteral("empresasTrabajo"));
    u.creadoPor = stored::optText(data, QStringLiteral("creadoPor"));
    // The argument of value_or is evaluated first, so the clock is read even when the date is
    // stored.
    u.fechaRegistro = stored::optDateTime(data, QStringLiteral("fechaRegistro"))
                          .value_or(platform::Clock::current().nowLocal());
    u.activo = stored::boolean(data, QStringLiteral("activo"), true);
    u.fotoUrl = stored::optText(data, QStringLiteral("fotoUrl"));
    u.telefono = stored::optText(data, QStringLiteral("telefono"));
    return u;
}

UserModel UserModel::empty()
{
    UserModel u;
    u.fechaRegistro = platform::Clock::current().nowLocal();
    return u;
}

// The role is replaced on each call. A list left as nullopt is kept, while an empty list clears
// it.
UserModel UserModel::copyWith(UserRole newRol, std::optional<QStringList> newEmpresasAdmin,
                              std::optional<QStringList> newEmpresasTrabajo) const
{
    UserModel copy = *this;
    copy.rol = newRol;
    if (newEmpresasAdmin)
        copy.empresasAdmin = *newEmpresasAdmin;
    if (newEmpresasTrabajo)
        copy.empresasTrabajo = *newEmpresasTrabajo;
    return copy;
}
