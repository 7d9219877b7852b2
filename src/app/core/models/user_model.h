#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Account role, stored in the profile's "rol" by name.
enum class UserRole { superAdmin, admin, worker };

QString userRoleName(UserRole role);
// "owner" and "superAdmin" are the super administrator, "admin" a supervisor,
// anything else (absent, other case, other text) a worker.
UserRole userRoleFromStored(const QVariant& stored);

// An account profile `users/{uid}/perfil/data`.
class UserModel {
public:
    QString uid;
    QString email;
    QString nombre;
    UserRole rol = UserRole::worker;
    QStringList empresasAdmin;
    QStringList empresasTrabajo;
    std::optional<QString> creadoPor;
    QDateTime fechaRegistro;
    bool activo = true;
    std::optional<QString> fotoUrl;
    std::optional<QString> telefono;

    // Throws TypeError when a present value has the wrong kind.
    static UserModel fromMap(const QString& uid, const QVariantMap& data);
    static UserModel empty();

    UserModel copyWith(UserRole rol, std::optional<QStringList> empresasAdmin = std::nullopt,
                       std::optional<QStringList> empresasTrabajo = std::nullopt) const;

    bool isSuperAdmin() const { return rol == UserRole::superAdmin; }
};
