#include "services/empresa_creation_service.h"

#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "platform/clock/clock.h"
#include "platform/store/database.h"
#include "texts/app_texts.h"

#include <QRandomGenerator>

namespace {

QString drawAgain(const QString& nombre)
{
    return EmpresaModel::codigoConDigitos(nombre, static_cast<int>(QRandomGenerator::system()->bounded(10000)));
}

FieldList withCodigo(const FieldList& datos, const QString& codigo)
{
    if (datos.contains(QStringLiteral("codigo"))) {
        FieldList out = datos;
        out.set(QStringLiteral("codigo"), codigo);
        return out;
    }
    FieldList out;
    bool placed = false;
    for (const auto& [key, value] : datos) {
        out.set(key, value);
        if (key == QLatin1String("nombreLowercase")) {
            out.set(QStringLiteral("codigo"), codigo);
            placed = true;
        }
    }
    if (!placed)
        out.set(QStringLiteral("codigo"), codigo);
    return out;
}

}  // namespace

FieldList EmpresaCreationService::defaultPayrollCycle()
{
    return FieldList{
        {QStringLiteral("startDay"), qint64(1)},
        {QStringLiteral("reportHour"), qint64(23)},
        {QStringLiteral("reportMinute"), qint64(59)},
        {QStringLiteral("enabled"), false},
        {QStringLiteral("timezone"), QStringLiteral("UTC")},
    };
}

FieldList EmpresaCreationService::buildNuevaEmpresaData(const NuevaEmpresa& empresa)
{
    const QString nombre = empresa.nombre.trimmed();
    const QString zona = empresa.zonaTrabajo.trimmed().isEmpty() ? AppTexts::zonaPrincipal(empresa.idioma)
                                                                 : empresa.zonaTrabajo.trimmed();
    const QString nombreAdmin = empresa.nombreAdmin.trimmed().isEmpty() ? AppTexts::administrador(empresa.idioma)
                                                                        : empresa.nombreAdmin;
    const QVariantMap ciclo =
        empresa.payrollCycle.isEmpty() ? defaultPayrollCycle().toMap() : empresa.payrollCycle;
    return FieldList{
        {QStringLiteral("nombre"), nombre},
        {QStringLiteral("nombreLowercase"), nombre.toLower()},
        {QStringLiteral("codigo"), QString()},
        {QStringLiteral("emailAdmin"), empresa.emailAdmin.trimmed()},
        {QStringLiteral("superAdminUid"), empresa.superAdminUid},
        {QStringLiteral("admins"), QVariantList{empresa.superAdminUid}},
        {QStringLiteral("colorHex"), EmpresaModel::colorToHex(empresa.color)},
        {QStringLiteral("logoLightUrl"), cloud::nullValue()},
        {QStringLiteral("logoDarkUrl"), cloud::nullValue()},
        {QStringLiteral("zona_trabajo"), zona},
        {QStringLiteral("latitud_centro"), 36.1408},
        {QStringLiteral("longitud_centro"), -5.3536},
        {QStringLiteral("radio_km"), 1.0},
        {QStringLiteral("fechaCreacion"), cloud::FieldValue::serverTimestamp()},
        {QStringLiteral("activo"), true},
        {QStringLiteral("envioAutomatico"), false},
        {QStringLiteral("diaEnvio"), qint64(1)},
        {QStringLiteral("horaEnvio"), qint64(23)},
        {QStringLiteral("minutoEnvio"), qint64(59)},
        {QStringLiteral("payrollCycle"), ciclo},
        {QStringLiteral("nombreAdmin"), nombreAdmin},
    };
}

EmpresaCreationService::EmpresaCreationService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{
}

QCoro::Task<bool> EmpresaCreationService::codigoDisponible(QString codigo, QString exceptoEmpresaId)
{
    auto db = db_;
    const cloud::QuerySnapshot holders =
        co_await db->collection(QStringLiteral("empresas")).whereEqualTo(QStringLiteral("codigo"), codigo).limit(2).get();
    for (const cloud::DocumentSnapshot& doc : holders.docs()) {
        if (exceptoEmpresaId.isEmpty() || doc.id() != exceptoEmpresaId)
            co_return false;
    }
    co_return true;
}

QCoro::Task<EmpresaCreationService::EmpresaCreada> EmpresaCreationService::crearDocumentoEmpresa(QString nombre,
                                                                                                  FieldList datos)
{
    auto db = db_;
    const QString nombreLimpio = nombre.trimmed();
    const platform::Clock& clock = platform::Clock::current();

    QString id = EmpresaModel::generarCodigo(nombreLimpio, clock.nowUtc().toMSecsSinceEpoch());
    QString codigo = EmpresaModel::generarCodigo(nombreLimpio, clock.nowUtc().toMSecsSinceEpoch());

    bool codigoLibre = false;
    for (int draw = 0; draw <= kMaxDraws && !codigoLibre; ++draw) {
        if (draw > 0)
            codigo = drawAgain(nombreLimpio);
        codigoLibre = co_await codigoDisponible(codigo);
    }
    if (!codigoLibre)
        throw AppException(QStringLiteral("No se pudo generar un código de acceso libre"),
                           QString::fromLatin1(cloud::errc::AlreadyExists));

    for (int draw = 0; draw <= kMaxDraws; ++draw) {
        if (draw > 0) {
            id = drawAgain(nombreLimpio);
            // Whoever took the id may have taken the code with it: check the
            // code again before writing.
            for (int codeDraw = 0; codeDraw <= kMaxDraws && !(co_await codigoDisponible(codigo)); ++codeDraw)
                codigo = drawAgain(nombreLimpio);
        }
        const QVariantMap documento = withCodigo(datos, codigo).toMap();
        try {
            // create() refuses an existing document, so a taken id is never
            // overwritten, even by a company created at the same moment.
            co_await db->collection(QStringLiteral("empresas")).doc(id).create(documento);
            co_return EmpresaCreada{id, codigo};
        } catch (const cloud::StoreError& e) {
            if (e.code() != QLatin1String(cloud::errc::AlreadyExists))
                throw;
        }
    }
    throw AppException(QStringLiteral("No se pudo generar un identificador de empresa libre"),
                       QString::fromLatin1(cloud::errc::AlreadyExists));
}
