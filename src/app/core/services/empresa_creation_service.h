#pragma once

#include "models/field_list.h"

#include <qcoro/qcorotask.h>

#include <QRgb>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace cloud {
class Database;
class Transaction;
}

// Creates companies: an id that never replaces an existing company, an access
// code no other company holds (workers open a login by typing it, so two
// companies must not share one), and the creator as the company's owner.
// Ids and codes are three letters A-Z from the name ("EMP" when it has none)
// and four digits, so they are valid document and storage names whatever
// the name's language.
class EmpresaCreationService {
public:
    struct EmpresaCreada {
        QString id;
        QString codigo;
    };

    // What the creation form supplies; texts in the creator's language are
    // resolved by the caller.
    struct NuevaEmpresa {
        QString nombre;
        QString emailAdmin;
        // Ignored by crearEmpresa, which names the signed-in account.
        QString superAdminUid;
        QRgb color = 0xFF6D39D9;
        // Blank: the "main zone" text in the creator's language.
        QString zonaTrabajo;
        // Empty: the default monthly cycle.
        QVariantMap payrollCycle;
        // Blank: the "administrator" text in the creator's language.
        QString nombreAdmin;
        // The creator's language, for the two texts above.
        QString idioma = QStringLiteral("es");
    };

    // Further draws after the clock's one before giving up.
    static constexpr int kMaxDraws = 25;

    explicit EmpresaCreationService(std::shared_ptr<cloud::Database> db = {});

    // What the creation screen runs: the company document with the signed-in
    // account as "superAdminUid" and in "admins", and the account's profile
    // (created, or gaining the company in "empresasAdmin" with the role
    // "superAdmin"; a stored "owner" role is kept) in one transaction, so
    // the creator owns the company the moment it exists and no other company
    // gains anything. "Usuario no autenticado" (code "unauthenticated") with
    // no signed-in account; nothing is written then.
    // `nombreCuenta` is the profile name of a new profile.
    QCoro::Task<EmpresaCreada> crearEmpresa(NuevaEmpresa empresa, QString nombreCuenta = {});

    // The cycle a new company starts with: monthly from day 1, report at
    // 23:59 UTC, automatic sending off.
    static FieldList defaultPayrollCycle();

    // The 18 keys of a new company document in their order, with an empty
    // "codigo" that crearDocumentoEmpresa fills in. No zone centre or radius:
    // nothing the owner did not choose on the map.
    static FieldList buildNuevaEmpresaData(const NuevaEmpresa& empresa);

    // Reservations of access codes, one document per code naming its
    // company; creation, the settings and the deletion keep them in step.
    static inline const QString kCodigosCollection = QStringLiteral("codigosEmpresa");

    // Whether no company other than `exceptoEmpresaId` holds the code: by its
    // reservation (one naming a company that no longer exists holds nothing)
    // or, for companies stored before reservations existed, by its "codigo".
    QCoro::Task<bool> codigoDisponible(QString codigo, QString exceptoEmpresaId = {});

private:
    friend struct EmpresaCreationServiceTestAccess;

    // Reads and writes of the caller that commit with the new company; its
    // reads come first, as every transaction's must.
    using ExtraWrites = std::function<QCoro::Task<>(cloud::Transaction&, QString id)>;

    // Draws the id and the code from the trimmed name and the clock, draws
    // again while either is taken, and in one transaction writes `datos` with
    // its "codigo" set (in place when present, else after "nombreLowercase")
    // as a new document, the code's reservation in "codigosEmpresa" and
    // `extra`. The id and the reservation are checked inside that
    // transaction. Throws AppException when no free id or code can be
    // drawn, and the store's error for any other failure.
    QCoro::Task<EmpresaCreada> crearDocumentoEmpresa(QString nombre, FieldList datos, ExtraWrites extra = {});

    std::shared_ptr<cloud::Database> db_;
};
