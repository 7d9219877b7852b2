/*
 * Checks the company creation form and turns a checked form into a request to the creation
 * service. comprobar() finds the first problem, and validar() puts it into words in the form's
 * language. crear() does not run these checks itself, so the caller validates first.
 */
#include "services/onboarding/crear_empresa.h"

#include "errors/app_exception.h"
#include "services/firestore_sync_service.h"
#include "texts/app_texts.h"


#include <QColor>

std::optional<CrearEmpresa::Problema> CrearEmpresa::comprobar(const Formulario& f)
{
    if (f.nombre.trimmed().isEmpty() || f.emailAdmin.trimmed().isEmpty())
        return Problema::campoObligatorio;
    if (!f.emailAdmin.contains(QLatin1Char('@')))
        return Problema::emailNoValido;
    return std::nullopt;
}

QString CrearEmpresa::texto(Problema problema, const QString& idioma)
{
    switch (problema) {
    case Problema::campoObligatorio:
        return AppTexts::campoObligatorio(idioma);
    case Problema::emailNoValido:
        return AppTexts::emailNoValido(idioma);
    }
    return {};
}

std::optional<QString> CrearEmpresa::validar(const Formulario& f)
{
    if (const auto problema = comprobar(f))
        return texto(*problema, f.idioma);
    return std::nullopt;
}

QString CrearEmpresa::colorHex(QRgb color)
{
    // HexRgb leaves the alpha out: the form's default 0xFF6D39D9 becomes "#6D39D9".
    return QColor::fromRgb(color).name(QColor::HexRgb).toUpper();
}

// The form is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<EmpresaCreationService::EmpresaCreada> CrearEmpresa::crear(Formulario f)
{
    const std::optional<platform::AccountUser> cuenta = FirestoreSyncService::currentUser();
    if (!cuenta)
        throw AppException(&AppTexts::noUsuarioAutenticado, QStringLiteral("unauthenticated"));
    EmpresaCreationService::NuevaEmpresa nueva;
    nueva.nombre = f.nombre.trimmed();
    nueva.emailAdmin = f.emailAdmin.trimmed();
    nueva.superAdminUid = cuenta->uid;
    nueva.color = f.color;
    nueva.zonaTrabajo = f.zonaTrabajo.trimmed();
    nueva.idioma = f.idioma;
    // The owner's name falls back in steps: the display name, then the part of the account's
    // address before the @, then the translated word for an administrator.
    QString nombreCuenta = cuenta->displayName.trimmed();
    if (nombreCuenta.isEmpty())
        nombreCuenta = cuenta->email.isEmpty() ? AppTexts::administrador(f.idioma)
                                               : cuenta->email.section(QLatin1Char('@'), 0, 0);
    // The company and the creator's ownership in one transaction.
    EmpresaCreationService service;
    const EmpresaCreationService::EmpresaCreada creada = co_await service.crearEmpresa(nueva, nombreCuenta);
    co_return creada;
}
