#include "services/onboarding/crear_empresa.h"

#include "errors/app_exception.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "texts/app_texts.h"

#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <QColor>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcCrearEmpresa, "CrearEmpresa")
}

std::optional<QString> CrearEmpresa::validar(const Formulario& f)
{
    if (f.nombre.trimmed().isEmpty() || f.emailAdmin.trimmed().isEmpty())
        return AppTexts::campoObligatorio(f.idioma);
    if (!f.emailAdmin.contains(QLatin1Char('@')))
        return AppTexts::emailNoValido(f.idioma);
    return std::nullopt;
}

QString CrearEmpresa::colorHex(QRgb color)
{
    return QColor::fromRgb(color).name(QColor::HexRgb).toUpper();
}

QCoro::Task<EmpresaCreationService::EmpresaCreada> CrearEmpresa::crear(Formulario f)
{
    const std::optional<platform::AccountUser> cuenta = FirestoreSyncService::currentUser();
    if (!cuenta)
        throw AppException(AppTexts::noUsuarioAutenticado(f.idioma), QStringLiteral("unauthenticated"));
    EmpresaCreationService::NuevaEmpresa nueva;
    nueva.nombre = f.nombre.trimmed();
    nueva.emailAdmin = f.emailAdmin.trimmed();
    nueva.superAdminUid = cuenta->uid;
    nueva.color = f.color;
    nueva.zonaTrabajo = f.zonaTrabajo.trimmed();
    nueva.idioma = f.idioma;
    EmpresaCreationService service;
    const EmpresaCreationService::EmpresaCreada creada =
        co_await service.crearDocumentoEmpresa(nueva.nombre, EmpresaCreationService::buildNuevaEmpresaData(nueva));

    // The creator becomes the owner of this company only: the transaction
    // re-reads the company and adds it to the profile just when the company
    // names this account as its creator.
    auto& db = platform::ServiceLocator::require<cloud::Database>();
    const cloud::DocumentReference empresaRef = db.doc(FirestorePaths::empresa(creada.id));
    const cloud::DocumentReference perfilRef = db.doc(FirestorePaths::perfil(cuenta->uid));
    const platform::AccountUser c = *cuenta;
    const QString id = creada.id;
    const QString idioma = f.idioma;
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot empresa = co_await tx.get(empresaRef);
        if (!empresa.exists() || empresa.value(QStringLiteral("superAdminUid")).toString() != c.uid)
            throw AppException(QStringLiteral("No tienes permiso para esta acción"), QStringLiteral("permission-denied"));
        const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
        if (perfil.exists()) {
            QVariantMap cambios;
            cambios.insert(QStringLiteral("empresasAdmin"), cloud::FieldValue::arrayUnion({id}));
            cambios.insert(QStringLiteral("rol"), QStringLiteral("superAdmin"));
            tx.update(perfilRef, cambios);
            co_return;
        }
        QString nombre = c.displayName.trimmed();
        if (nombre.isEmpty())
            nombre = c.email.isEmpty() ? AppTexts::administrador(idioma) : c.email.section(QLatin1Char('@'), 0, 0);
        QVariantMap nuevo;
        nuevo.insert(QStringLiteral("email"), c.email.isEmpty() ? cloud::nullValue() : QVariant(c.email));
        nuevo.insert(FirestoreSyncService::kEmailLowercaseKey, FirestoreSyncService::emailLowercase(c.email));
        nuevo.insert(QStringLiteral("nombre"), nombre);
        nuevo.insert(QStringLiteral("rol"), QStringLiteral("superAdmin"));
        nuevo.insert(QStringLiteral("empresasAdmin"), QStringList{id});
        nuevo.insert(QStringLiteral("empresasTrabajo"), QStringList{});
        nuevo.insert(QStringLiteral("fechaRegistro"), cloud::FieldValue::serverTimestamp());
        nuevo.insert(QStringLiteral("activo"), true);
        tx.create(perfilRef, nuevo);
    };
    std::exception_ptr fallo;
    try {
        co_await db.runTransaction(body);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (fallo) {
        // Nothing half-made: a company its creator does not own is removed
        // again (it is new, so nothing else refers to it yet).
        try {
            co_await empresaRef.remove();
        } catch (const std::exception& e) {
            qCWarning(lcCrearEmpresa) << "empresa sin propietario no eliminada:" << creada.id << e.what();
        }
        std::rethrow_exception(fallo);
    }
    co_return creada;
}
