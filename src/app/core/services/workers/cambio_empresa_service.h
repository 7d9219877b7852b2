#pragma once

#include "errors/app_exception.h"
#include "models/empresa_model.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class DocumentSnapshot;
}  // namespace cloud

// A worker moving from the company he works in to another of his companies.
// He must be that worker in the source company (his confirmed session or his
// account); the target is reachable when
//   - he already has a document there that is his (his account, his session
//     there, or both copies list each other's company), or
//   - he is signed in with the account his source document names and either
//     may create workers in the target (a right there) or the target has the
//     same owner as the source; only then a worker document is created there,
//     by this service, with the source document's stored PIN value copied
//     as it is.
// Device flags (a remembered supervisor session) grant nothing. Every refusal
// raises AppException "permission-denied" with nothing written.
class CambioEmpresaService {
public:
    struct CategoriaDestino {
        QString id;
        QString nombre;  // trimmed
        bool operator==(const CategoriaDestino&) const = default;
    };

    enum class Alcance {
        ninguno,
        actual,  // the source company itself
        copia,  // his document is already there: nothing is written
        crear  // a document is created there on the switch
    };

    struct Destino {
        EmpresaModel empresa;
        Alcance alcance = Alcance::ninguno;
    };

    explicit CambioEmpresaService(std::shared_ptr<cloud::Database> db = {});

    // The source company and every company the worker can move to, sorted by
    // lower-cased name; companies he cannot move to are left out. Nothing
    // when he is not that worker in `origen`.
    QCoro::Task<QList<Destino>> empresasAlcanzables(QString origen, QString workerId);

    // How the worker can reach `destino` (raises "permission-denied" when he
    // is not that worker in `origen`).
    QCoro::Task<Alcance> alcance(QString origen, QString destino, QString workerId);

    // The target's categories with a non-empty name, in store order; only for
    // a target the worker may be created in.
    QCoro::Task<QList<CategoriaDestino>> categoriasDestino(QString origen, QString destino, QString workerId);

    // The first category whose trimmed name equals the trimmed `nombre`
    // exactly (case and accents count); none for a blank name.
    static std::optional<CategoriaDestino> buscarCategoriaPorNombre(const QList<CategoriaDestino>& lista,
                                                                    const QString& nombre);

    // Whether the acting identity may add categories to the target (for the
    // screen: the "create" action is shown only then).
    QCoro::Task<bool> puedeCrearCategorias(QString destino);

    // Adds the category to the target through the category service (its
    // rights apply), or gives the existing one of that name; none for a
    // blank name.
    QCoro::Task<std::optional<CategoriaDestino>> crearCategoriaDestino(QString destino, QString nombre);

    // Makes sure the worker has his document in `destino`: nothing written
    // when it is already there; otherwise `categoria` (a category of the
    // target, read again here) is required and the document is created in one
    // transaction with the account profile's "empresasTrabajo". True when a
    // document was created.
    QCoro::Task<bool> asegurarTrabajadorEnDestino(QString origen, QString destino, QString workerId,
                                                  std::optional<CategoriaDestino> categoria);

    static const UserText kDatosIncompletos;

private:
    // One company the server says the worker reaches, with the categories
    // he may be created in there.
    struct Alcanzable {
        Destino destino;
        QList<CategoriaDestino> categorias;
    };
    // On a server, which alone may read the other companies: the source and
    // every company the worker reaches from it, or only `destino` when one
    // is named ("permission-denied" when he is not that worker in `origen`).
    QCoro::Task<QList<Alcanzable>> alcanzablesEnServidor(QString origen, QString workerId, QString destino = {});

    struct Origen;
    QCoro::Task<Origen> origenPropio(QString origen, QString workerId);
    QCoro::Task<Alcance> alcanceDesde(const Origen& o, QString destino);
    QCoro::Task<Alcance> alcanceDesde(const Origen& o, CompanyId destino);

    std::shared_ptr<cloud::Database> db_;
};
