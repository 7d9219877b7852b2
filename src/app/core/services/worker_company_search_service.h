#pragma once

#include "models/empresa_model.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace cloud {
class Database;
}

// Finds a company by the name or the internal code a worker types. Reads the
// top-level companies only and writes nothing. A deactivated company is
// neither suggested nor opened.
class WorkerCompanySearchService {
public:
    static constexpr int kMaxSugerencias = 8;
    static constexpr int kMinCaracteres = 2;

    // The registered database when none is given.
    explicit WorkerCompanySearchService(std::shared_ptr<cloud::Database> db = {});

    // Up to eight active companies whose lower-case name or upper-case code
    // begins with the trimmed text, by lower-case name. A text shorter than
    // two characters gives nothing. A company document that cannot be read
    // is skipped and logged; the others still show.
    QCoro::Task<QList<EmpresaModel>> buscarSugerencias(QString texto);

    // The company whose code (upper case) or else lower-case name equals the
    // trimmed text; nothing when none matches or the match is deactivated.
    QCoro::Task<std::optional<EmpresaModel>> buscarEmpresaExacta(QString texto);

    // What the search button finds.
    struct Resultado {
        // The company to open; none when no code or name matches exactly.
        std::optional<EmpresaModel> empresa;
    };
    // The search button: the company whose code, else whose name, is the
    // trimmed text (buscarEmpresaExacta); a beginning finds nothing.
    QCoro::Task<Resultado> buscarEmpresa(QString texto);

private:
    std::shared_ptr<cloud::Database> db_;
};
