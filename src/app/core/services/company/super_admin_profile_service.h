#pragma once

#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>

namespace cloud {
class Database;
}

// The signed-in account's own profile as its profile page shows it.
struct SuperAdminProfile {
    bool documentoExiste = false;
    QString nombre;
    QString email;
    QString telefono;
    std::optional<QString> fotoUrl;
    // Companies the account administers (each counted once) and their
    // active workers; only companies where the access policy confirms the
    // account's rights are counted.
    int totalEmpresas = 0;
    int totalTrabajadores = 0;
};

// What a save changes in the photo.
enum class FotoPerfilCambio { keep, set, remove };

// Reads and writes the signed-in account's own profile `users/{uid}/perfil/
// data`. Writes change only "nombre", "telefono" and "fotoUrl" of that one
// document, never the e-mail, the role or the company lists; nobody signed
// in raises AppException "unauthenticated" and writes nothing.
class SuperAdminProfileService {
public:
    static const UserText kNoAutenticado;
    static const UserText kPerfilNoEncontrado;

    explicit SuperAdminProfileService(std::shared_ptr<cloud::Database> db = {});

    // The profile with defaults from the account where the document lacks
    // them. A failed count leaves the totals at what was counted before it
    // (logged); a failed profile read raises.
    QCoro::Task<SuperAdminProfile> cargar();

    // One update of the existing document ("not-found" when it is missing).
    // A blank name stores the account's display name, else "SuperAdmin".
    // Gives the name written.
    QCoro::Task<QString> guardar(QString nombre, QString telefono, FotoPerfilCambio foto,
                                 std::optional<QString> fotoUrl = std::nullopt);

    // The page's initials: the first letters of the first two words.
    static QString iniciales(const QString& nombre);

private:
    cloud::Database& db() const;
    std::shared_ptr<cloud::Database> db_;
};
