#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QWidget;

// The names screens are opened by. A screen registers itself under its name
// (see KALVENTO_ROUTE below) with a factory reading its arguments; every
// navigation asks this table, so a screen that is not built yet is simply
// absent and whatever would open it stays hidden.
namespace Routes {
// First screens.
inline constexpr const char* roleSelection = "RoleSelectionScreen";
// The administrator workspace; no arguments.
inline constexpr const char* welcome = "WelcomeScreen";
// The worker's home: "workerId", "workerName" (texts), "empresaId" (text,
// absent when the session has no company).
inline constexpr const char* home = "HomeScreen";
// Onboarding.
inline constexpr const char* workerCompanySearch = "WorkerCompanySearchScreen";
// A company's worker login: "empresaId", "empresaNombre" (texts) and
// "fromWorkspace" (bool, false when absent).
inline constexpr const char* workerLogin = "WorkerLoginScreen";
// The administrator sign-in: optional "empresaId" and "empresaNombre".
inline constexpr const char* adminSignIn = "AuthScreen";
// The company creation; no arguments.
inline constexpr const char* crearEmpresa = "CrearEmpresaScreen";
// A company's workers: "empresaId", "empresaNombre" (texts).
inline constexpr const char* gestionTrabajadores = "GestionTrabajadoresScreen";
// The worker editor: "empresaId" (text), "trabajador" (a TrabajadorModel,
// absent when creating), "esCreacion", "desdePerfilTrabajador" (flags).
inline constexpr const char* editarTrabajador = "EditarTrabajadorScreen";
// Company categories: optional "empresaId" (absent: the categories of no
// company) and "empresaNombre".
inline constexpr const char* gestionCategorias = "GestionCategoriasScreen";
// A company's administrators and super users: "empresaId" (text).
inline constexpr const char* gestionAdmins = "GestionAdminsScreen";
// One worker's report by payroll period: "empresaId", "trabajadorId",
// "trabajadorNombre" (texts), optional "trabajadorUid", "embedded" (bool,
// false when absent) and "objetivoMensual" (hours, 160 when absent).
inline constexpr const char* reporteMensual = "ReporteMensualScreen";
inline constexpr const char* ayudaSoporte = "AyudaSoporteScreen";
// Maps: the zone picker ("empresaId", optional "empresaNombre"; closes with
// true when the zone on screen is the stored one), a worker's positions
// ("empresaId", "trabajadorId", "trabajadorNombre", "fecha" yyyy-MM-dd,
// optional "registroId") for the worker and for administrators, and the
// company's positions of a day ("empresaId", optional "fecha").
inline constexpr const char* mapaSelector = "MapaSelectorScreen";
inline constexpr const char* mapaUbicacionTrabajador = "MapaUbicacionTrabajadorScreen";
inline constexpr const char* mapaUbicacionAdmin = "MapaUbicacionAdminScreen";
inline constexpr const char* mapaUbicacionesAdmin = "MapaUbicacionesAdminScreen";
// Company administration: "empresaId", "empresaNombre" (texts); the embedded
// tabs also take "embedded" (true), the workers tab "onTrabajadoresCambiados"
// (a std::function<void()>). The settings take "empresa" (a map of
// "id" and "nombre") and "embedded".
inline constexpr const char* gestionEmpresa = "GestionEmpresaScreen";
inline constexpr const char* editarEmpresa = "EditarEmpresaScreen";
// Record review of one company: "empresaId", "empresaNombre" (texts),
// optional "fecha" ("yyyy-MM-dd", the day shown first; today when absent),
// optional "embedded" (true: a tab of the company hub, no bar of its own).
inline constexpr const char* gestionRegistros = "GestionRegistrosScreen";
// The super administrator's own profile; no arguments.
inline constexpr const char* superAdminProfile = "SuperAdminProfileScreen";
// The signed-in local account's password change; no arguments.
inline constexpr const char* cambiarContrasena = "CambiarContrasenaScreen";
}  // namespace Routes

class AppRoutes {
public:
    using Factory = std::function<QWidget*(const QVariantMap& args)>;

    // Registers (or replaces) the screen opened by `name`.
    static void registerRoute(const QString& name, Factory factory);
    // Removes a route (tests that register a stand-in).
    static void unregisterRoute(const QString& name);
    static bool has(const QString& name);
    // The registered factory (empty when none), e.g. to restore it after a
    // test's stand-in.
    static Factory factory(const QString& name);
    static QStringList names();

    // A new screen for `name` with `args`; null when no screen is registered.
    static QWidget* build(const QString& name, const QVariantMap& args = {});

    // Opens `name` on top of `context`'s navigator; the result is what the
    // screen closes with (invalid when the route is missing or it went back).
    static QCoro::Task<QVariant> push(QWidget* context, const QString& name, const QVariantMap& args = {});
    // Replaces `context`'s page with `name`.
    static bool pushReplacement(QWidget* context, const QString& name, const QVariantMap& args = {});
    // Shows `name` alone on `context`'s navigator.
    static bool replaceAll(QWidget* context, const QString& name, const QVariantMap& args = {});

    // The application's named routes, as a link or a stored path asks for
    // them: "/gestion_categorias" opens the categories of no company, "/" the
    // first screen, any other name the administrator workspace. Falls back
    // to the role selection while a target screen is not registered.
    static QWidget* buildNamed(const QString& routeName);
    static constexpr const char* namedGestionCategorias = "/gestion_categorias";
    static constexpr const char* namedRoot = "/";
};

// Registers a screen when the library loads:
//   KALVENTO_ROUTE(Routes::home, [](const QVariantMap& a) { return new HomeScreen(...); });
struct AppRouteRegistration {
    AppRouteRegistration(const char* name, AppRoutes::Factory factory)
    {
        AppRoutes::registerRoute(QString::fromLatin1(name), std::move(factory));
    }
};
#define KALVENTO_ROUTE_CAT2(a, b) a##b
#define KALVENTO_ROUTE_CAT(a, b) KALVENTO_ROUTE_CAT2(a, b)
#define KALVENTO_ROUTE(name, factory)                                                                                  \
    static const AppRouteRegistration KALVENTO_ROUTE_CAT(kalventoRoute_, __LINE__)(name, factory)
