#include "services/empresa_creation_service.h"

#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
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
            for (int codeDraw = 0; codeDraw <= kMaxDraws; ++codeDraw) {
                const bool available = co_await codigoDisponible(codigo);
                if (available)
                    break;
                codigo = drawAgain(nombreLimpio);
            }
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

QCoro::Task<EmpresaCreationService::EmpresaCreada> EmpresaCreationService::crearEmpresa(NuevaEmpresa empresa,
                                                                                         QString nombreCuenta)
{
    const auto account = FirestoreSyncService::currentUser();
    const QString uid = account ? account->uid.trimmed() : QString();
    if (uid.isEmpty() || !FirestorePaths::isSegment(uid))
        throw AppException(QStringLiteral("Usuario no autenticado"), QStringLiteral("unauthenticated"));
    auto db = db_;
    const QString nombreLimpio = empresa.nombre.trimmed();
    empresa.superAdminUid = uid;  // never a caller's text
    const FieldList datos = buildNuevaEmpresaData(empresa);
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

    const QString email = account->email.trimmed();
    const QString nombrePerfil = !nombreCuenta.trimmed().isEmpty()        ? nombreCuenta.trimmed()
                                 : !account->displayName.trimmed().isEmpty() ? account->displayName.trimmed()
                                 : !email.isEmpty()                          ? email.section(QLatin1Char('@'), 0, 0)
                                                                             : AppTexts::administrador(empresa.idioma);
    const cloud::DocumentReference perfilRef = db->doc(FirestorePaths::perfil(uid));

    for (int draw = 0; draw <= kMaxDraws; ++draw) {
        if (draw > 0) {
            id = drawAgain(nombreLimpio);
            for (int codeDraw = 0; codeDraw <= kMaxDraws; ++codeDraw) {
                const bool available = co_await codigoDisponible(codigo);
                if (available)
                    break;
                codigo = drawAgain(nombreLimpio);
            }
        }
        const cloud::DocumentReference empresaRef = db->doc(FirestorePaths::empresa(id));
        const QVariantMap documento = withCodigo(datos, codigo).toMap();
        auto taken = std::make_shared<bool>(false);
        const bool verified = account->emailVerified;
        // The company and its owner's profile commit together: there is no
        // moment in which the company exists without its owner knowing it.
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
            *taken = false;
            const cloud::DocumentSnapshot existing = co_await tx.get(empresaRef);
            if (existing.exists()) {
                *taken = true;
                co_return;
            }
            const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
            tx.set(empresaRef, documento);
            QVariantMap profile;
            if (!perfil.exists()) {
                profile.insert(QStringLiteral("email"), email.isEmpty() ? cloud::nullValue() : QVariant(email));
                profile.insert(FirestoreSyncService::kEmailLowercaseKey,
                               verified ? FirestoreSyncService::emailLowercase(email) : QString());
                profile.insert(QStringLiteral("nombre"), nombrePerfil);
                profile.insert(QStringLiteral("rol"), QStringLiteral("superAdmin"));
                profile.insert(QStringLiteral("empresasAdmin"), QVariantList{id});
                profile.insert(QStringLiteral("empresasTrabajo"), QVariantList{});
                profile.insert(QStringLiteral("fechaRegistro"), cloud::FieldValue::serverTimestamp());
                profile.insert(QStringLiteral("activo"), true);
                tx.set(perfilRef, profile);
                co_return;
            }
            const QVariant stored = perfil.value(QStringLiteral("rol"));
            const bool legacyOwner = stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("owner");
            profile.insert(QStringLiteral("rol"), legacyOwner ? QStringLiteral("owner") : QStringLiteral("superAdmin"));
            profile.insert(QStringLiteral("empresasAdmin"), cloud::FieldValue::arrayUnion({id}));
            tx.set(perfilRef, profile, cloud::SetOptions::merge());
        };
        co_await db->runTransaction(body);
        if (!*taken)
            co_return EmpresaCreada{id, codigo};
    }
    throw AppException(QStringLiteral("No se pudo generar un identificador de empresa libre"),
                       QString::fromLatin1(cloud::errc::AlreadyExists));
}
