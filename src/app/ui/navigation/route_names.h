#pragma once

// The names screens are opened by. Each screen's argument struct names its
// route (`static constexpr const char* route`), declared beside the screen.
namespace Routes {
inline constexpr const char* roleSelection = "RoleSelectionScreen";
inline constexpr const char* welcome = "WelcomeScreen";
inline constexpr const char* home = "HomeScreen";
inline constexpr const char* workerCompanySearch = "WorkerCompanySearchScreen";
inline constexpr const char* workerLogin = "WorkerLoginScreen";
inline constexpr const char* adminSignIn = "AuthScreen";
inline constexpr const char* crearEmpresa = "CrearEmpresaScreen";
inline constexpr const char* gestionTrabajadores = "GestionTrabajadoresScreen";
inline constexpr const char* editarTrabajador = "EditarTrabajadorScreen";
inline constexpr const char* gestionCategorias = "GestionCategoriasScreen";
inline constexpr const char* gestionAdmins = "GestionAdminsScreen";
inline constexpr const char* reporteMensual = "ReporteMensualScreen";
inline constexpr const char* ayudaSoporte = "AyudaSoporteScreen";
inline constexpr const char* mapaSelector = "MapaSelectorScreen";
inline constexpr const char* mapaUbicacionTrabajador = "MapaUbicacionTrabajadorScreen";
inline constexpr const char* mapaUbicacionAdmin = "MapaUbicacionAdminScreen";
inline constexpr const char* mapaUbicacionesAdmin = "MapaUbicacionesAdminScreen";
inline constexpr const char* gestionEmpresa = "GestionEmpresaScreen";
inline constexpr const char* editarEmpresa = "EditarEmpresaScreen";
inline constexpr const char* gestionRegistros = "GestionRegistrosScreen";
inline constexpr const char* superAdminProfile = "SuperAdminProfileScreen";
inline constexpr const char* cambiarContrasena = "CambiarContrasenaScreen";
// The named routes a link or a stored path asks for.
inline constexpr const char* namedRoot = "/";
inline constexpr const char* namedGestionCategorias = "/gestion_categorias";
}  // namespace Routes
