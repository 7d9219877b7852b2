/*
 * Looks companies up in the "empresas" collection in two ways: by a beginning, for the
 * suggestions, and by an exact code or name, for opening one. Both trim the text and compare its
 * upper-case form with "codigo" and its lower-case form with "nombreLowercase", so the case typed
 * does not matter. Deactivated companies are dropped after the read, not by the query. The
 * database handle is the only state.
 */
#include "services/worker_company_search_service.h"

#include "logging/log_channels.h"
#include "models/stored_value.h"
#include "platform/store/database.h"

#include <algorithm>

namespace {

// A private-use character that sorts after ordinary letters and digits. The range from "lim" to
// "lim" plus this character therefore holds the texts that begin with "lim".
const QString kFin = QString(QChar(0xF8FF));

// Only a stored boolean false deactivates. A company without the field, or with the text "false"
// in it, counts as active.
bool desactivada(const QVariantMap& data)
{
    const QVariant activo = data.value(QStringLiteral("activo"));
    return activo.typeId() == QMetaType::Bool && !activo.toBool();
}

// Turns a model that cannot be built into nullopt, so one bad document does not end the whole
// search.
std::optional<EmpresaModel> leer(const cloud::DocumentSnapshot& doc)
{
    try {
        return EmpresaModel::fromMap(doc.id(), doc.data());
    } catch (const std::exception& e) {
        qCWarning(logChannel("WorkerCompanySearch")).noquote()
            << QStringLiteral("Empresa %1 ilegible, omitida: %2").arg(doc.id(), QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

}  // namespace

WorkerCompanySearchService::WorkerCompanySearchService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{
}

QCoro::Task<QList<EmpresaModel>> WorkerCompanySearchService::buscarSugerencias(QString texto)
{
    const QString q = texto.trimmed();
    if (q.size() < kMinCaracteres)
        co_return {};
    // The local copy keeps the database alive through the waits below, even if the service object
    // goes away meanwhile.
    auto db = db_;
    const QString lower = q.toLower();
    const QString upper = q.toUpper();
    const cloud::QuerySnapshot porNombre = co_await db->collection(QStringLiteral("empresas"))
                                               .where(QStringLiteral("nombreLowercase"), QStringLiteral(">="), lower)
                                               .where(QStringLiteral("nombreLowercase"), QStringLiteral("<="),
                                                      lower + kFin)
                                               .limit(kMaxSugerencias)
                                               .get();
    const cloud::QuerySnapshot porCodigo = co_await db->collection(QStringLiteral("empresas"))
                                               .where(QStringLiteral("codigo"), QStringLiteral(">="), upper)
                                               .where(QStringLiteral("codigo"), QStringLiteral("<="), upper + kFin)
                                               .limit(kMaxSugerencias)
                                               .get();
    QList<EmpresaModel> orden;
    for (const cloud::QuerySnapshot* snap : {&porNombre, &porCodigo}) {
        for (const cloud::DocumentSnapshot& doc : snap->docs()) {
            if (desactivada(doc.data()))
                continue;
            const auto empresa = leer(doc);
            if (!empresa)
                continue;
            // A company found by both name and code is listed once, keeping its first place and
            // taking the data of the later read.
            auto it = std::find_if(orden.begin(), orden.end(),
                                   [&](const EmpresaModel& e) { return e.id == empresa->id; });
            if (it != orden.end())
                *it = *empresa;
            else
                orden.append(*empresa);
        }
    }
    // Sorted before the cut, because each query may bring eight: eight found by name and five
    // others by code make 13, of which the first eight by name stay.
    std::stable_sort(orden.begin(), orden.end(), [](const EmpresaModel& a, const EmpresaModel& b) {
        return a.nombre.toLower() < b.nombre.toLower();
    });
    co_return orden.mid(0, kMaxSugerencias);
}

QCoro::Task<std::optional<EmpresaModel>> WorkerCompanySearchService::buscarEmpresaExacta(QString texto)
{
    const QString q = texto.trimmed();
    if (q.isEmpty())
        co_return std::nullopt;
    auto db = db_;
    const std::pair<QString, QString> pasos[] = {{QStringLiteral("codigo"), q.toUpper()},
                                                  {QStringLiteral("nombreLowercase"), q.toLower()}};
    // The code is tried first. The name gets its turn when no code matches or when the company
    // with that code is deactivated.
    for (const auto& [campo, valor] : pasos) {
        const cloud::QuerySnapshot snap =
            co_await db->collection(QStringLiteral("empresas")).whereEqualTo(campo, valor).limit(1).get();
        if (snap.docs().isEmpty())
            continue;
        const cloud::DocumentSnapshot& doc = snap.docs().first();
        // A deactivated company does not open by its exact code or name.
        if (desactivada(doc.data()))
            continue;
        // Read without leer, so a document that cannot be turned into a company raises to the
        // caller instead of passing for no match.
        co_return EmpresaModel::fromMap(doc.id(), doc.data());
    }
    co_return std::nullopt;
}

QCoro::Task<WorkerCompanySearchService::Resultado> WorkerCompanySearchService::buscarEmpresa(QString texto)
{
    // Only an exact code or name opens a company: a beginning that the
    // suggestions show is not taken for a choice the worker did not make.
    Resultado r;
    r.empresa = co_await buscarEmpresaExacta(texto);
    co_return r;
}
