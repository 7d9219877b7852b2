/*
 * Checks at compile time that identities and argument structs cannot stand in for one another,
 * then at run time that the route table turns those structs into screens. The tests reach the
 * table by three paths: a typed struct to build, push or replace with, a path string through
 * buildNamed, and a session choice through InitialScreens. The fixture gives them an in-memory
 * database and a navigator with one root page, and standIn() swaps a real screen for a label that
 * logs its arguments. The table outlives each test, so the factories taken out are kept and put
 * back in TearDown.
 */
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "screens/clock/home_screen_args.h"
#include "screens/company/editar_empresa_screen_args.h"
#include "screens/company/gestion_admins_screen_args.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/company/gestion_empresa_screen_args.h"
#include "screens/maps/mapa_selector_screen_args.h"
#include "screens/maps/mapa_ubicacion_admin_screen_args.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"
#include "screens/maps/mapa_ubicaciones_admin_screen_args.h"
#include "screens/onboarding/auth_screen_args.h"
#include "screens/onboarding/cambiar_contrasena_screen_args.h"
#include "screens/onboarding/crear_empresa_screen_args.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/onboarding/worker_company_search_screen_args.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "screens/profile/super_admin_profile_screen_args.h"
#include "screens/records/gestion_registros_screen_args.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "screens/role_selection_screen.h"
#include "screens/role_selection_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "screens/workers/gestion_trabajadores_screen_args.h"

#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "support/async_test.h"
#include "support/ids.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>

#include <type_traits>

namespace {

// The identities are not one another, and only a checked company id exists.
static_assert(!std::is_convertible_v<QString, WorkerId>);
// is_constructible rules out explicit construction too, so even WorkerId(uid) written on purpose
// does not compile; the is_convertible check above rules out only the silent conversion.
static_assert(!std::is_constructible_v<WorkerId, AccountUid>);
static_assert(!std::is_constructible_v<AccountUid, WorkerId>);
// WorkerKey("w1") is built from plain text further down, yet a WorkerId is not accepted in its
// place.
static_assert(!std::is_constructible_v<WorkerKey, WorkerId>);
static_assert(!std::is_constructible_v<CompanyId, QString>);
// With no default constructor there is no empty CompanyId, so a screen that can open without a
// company has to say so with an optional, as HomeScreenArgs does.
static_assert(!std::is_default_constructible_v<CompanyId>);
static_assert(!std::is_constructible_v<WorkerId, QString>);
static_assert(!std::is_constructible_v<AccountUid, QString>);
static_assert(!std::is_constructible_v<RecordId, QString>);
static_assert(!std::is_constructible_v<RecordId, WorkerId>);
// A route opens only with its own argument struct, never a map of names.
static_assert(!RouteArguments<QVariantMap>);
// The positive case keeps the assertion above from passing merely because the concept turns
// everything down.
static_assert(RouteArguments<HomeScreenArgs>);
// A screen of one company cannot be asked for without its company.
static_assert(!std::is_default_constructible_v<WorkerLoginScreenArgs>);
static_assert(!std::is_default_constructible_v<MapaUbicacionAdminScreenArgs>);
static_assert(!std::is_default_constructible_v<MapaUbicacionTrabajadorScreenArgs>);

// A route of the tests only.
struct DetailArgs {
    // The struct carries its own route name, so the type alone is enough to find the table entry;
    // standIn() reads the same constant.
    static constexpr const char* route = "DetailScreen";
    QString id;
};

// Every test starts with the root page alone, at depth 1, and may replace or remove table entries
// freely as long as each went through standIn() first. A route unregistered without that is not in
// the saved list and would stay missing for later tests in the same run.
class AppRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Screens of a company read it as they open.
        db = cloud::Database::create(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:")));
        // Held in a pointer so that TearDown can end the registration at a chosen moment instead
        // of at member destruction.
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        host.resize(1080, 820);
        // Built on the host, the layout is owned by it, hence the raw pointer in the fixture.
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        root = new QLabel("root");
        // Goes through the navigator rather than the layout, so that root counts as the first
        // route and the depths checked below include it.
        navigator->replaceAll(root);
        host.show();
    }
    void TearDown() override
    {
        // The order matters: the navigator goes first, then pending deleteLater calls are carried
        // out, and only then does the database leave the registry, so it is still registered while
        // the screens are being destroyed.
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scopedDb.reset();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            AppRoutes::restoreRoute(it.key(), it.value());
    }
    // A stand-in screen recording the arguments it was opened with; the real
    // one comes back after the test.
    template <RouteArguments A> QList<A>* standIn()
    {
        const QString name = QString::fromLatin1(A::route);
        if (!saved.contains(name))
            saved.insert(name, AppRoutes::factory(name));
        // The list is shared by the factory and the fixture's keep list, so the raw pointer
        // returned here stays valid until the fixture ends, even once the route is unregistered
        // and its factory dropped.
        auto opened = std::make_shared<QList<A>>();
        AppRoutes::registerRoute<A>([opened, name](const A& args) {
            opened->append(args);
            auto* page = new QLabel(name);
            // The object name tells a test which route built the page; NamedRoutes compares it
            // with the expected route.
            page->setObjectName(name);
            return page;
        });
        keep.append(opened);
        return opened.get();
    }

    std::shared_ptr<cloud::Database> db;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    // Declared before the navigator, so that members destroyed in reverse order never leave the
    // navigator with a host already gone.
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    QLabel* root = nullptr;
    QHash<QString, AppRoutes::Factory> saved;
    // The lists have different element types; shared_ptr<void> holds them together and still
    // destroys each one as its real type.
    QList<std::shared_ptr<void>> keep;
};

// Every registered screen opens from its arguments, shows on top, and goes
// back; the table names every registered route, so a new screen gets a row.
TEST_F(AppRoutesTest, EveryRegisteredRouteOpens)
{
    const CompanyId e = testsupport::empresaId("E");
    // Each row holds a function rather than a screen, so a screen is built only when its turn
    // comes, after the one before it was popped. The company id is captured by value.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> rows = {
        {Routes::namedRoot, [] { return AppRoutes::build(InitialScreenArgs{}); }},
        {Routes::roleSelection, [] { return AppRoutes::build(RoleSelectionScreenArgs{}); }},
        {Routes::welcome, [] { return AppRoutes::build(WelcomeScreenArgs{}); }},
        {Routes::home,
         [e] {
             return AppRoutes::build(
                 HomeScreenArgs{.workerId = testsupport::workerId("w1"), .workerName = "Ana", .empresaId = e});
         }},
        {Routes::workerCompanySearch, [] { return AppRoutes::build(WorkerCompanySearchScreenArgs{}); }},
        {Routes::workerLogin,
         [e] { return AppRoutes::build(WorkerLoginScreenArgs{.empresaId = e, .empresaNombre = "E"}); }},
        {Routes::adminSignIn, [] { return AppRoutes::build(AuthScreenArgs{}); }},
        {Routes::crearEmpresa, [] { return AppRoutes::build(CrearEmpresaScreenArgs{}); }},
        {Routes::gestionTrabajadores,
         [e] { return AppRoutes::build(GestionTrabajadoresScreenArgs{.empresaId = e, .empresaNombre = "E"}); }},
        {Routes::editarTrabajador, [e] { return AppRoutes::build(EditarTrabajadorScreenArgs{.empresaId = e}); }},
        {Routes::gestionCategorias, [e] { return AppRoutes::build(GestionCategoriasScreenArgs{.empresaId = e}); }},
        {Routes::gestionAdmins, [e] { return AppRoutes::build(GestionAdminsScreenArgs{.empresaId = e}); }},
        {Routes::reporteMensual,
         [e] { return AppRoutes::build(ReporteMensualScreenArgs{.empresaId = e, .trabajadorId = testsupport::workerId("w1")}); }},
        {Routes::ayudaSoporte, [] { return AppRoutes::build(AyudaSoporteScreenArgs{}); }},
        {Routes::mapaSelector, [e] { return AppRoutes::build(MapaSelectorScreenArgs{.empresaId = e}); }},
        {Routes::mapaUbicacionTrabajador,
         [e] {
             return AppRoutes::build(MapaUbicacionTrabajadorScreenArgs{.empresaId = e,
                                                                       .trabajadorId = testsupport::workerId("w1"),
                                                                       .workerUid = WorkerKey("w1"),
                                                                       .fecha = "2026-03-02"});
         }},
        {Routes::mapaUbicacionAdmin,
         [e] {
             return AppRoutes::build(MapaUbicacionAdminScreenArgs{
                 .empresaId = e, .trabajadorId = testsupport::workerId("w1"), .workerUid = WorkerKey("w1")});
         }},
        {Routes::mapaUbicacionesAdmin,
         [e] { return AppRoutes::build(MapaUbicacionesAdminScreenArgs{.empresaId = e}); }},
        {Routes::gestionEmpresa, [e] { return AppRoutes::build(GestionEmpresaScreenArgs{.empresaId = e}); }},
        {Routes::editarEmpresa, [e] { return AppRoutes::build(EditarEmpresaScreenArgs{.empresaId = e}); }},
        {Routes::gestionRegistros, [e] { return AppRoutes::build(GestionRegistrosScreenArgs{.empresaId = e}); }},
        {Routes::superAdminProfile, [] { return AppRoutes::build(SuperAdminProfileScreenArgs{}); }},
        {Routes::cambiarContrasena, [] { return AppRoutes::build(CambiarContrasenaScreenArgs{}); }},
    };
    QStringList names;
    for (const auto& [name, build] : rows) {
        // Adds the route name to any failure inside the loop, which would otherwise not tell the
        // rows apart.
        SCOPED_TRACE(name);
        names << QString::fromLatin1(name);
        QWidget* screen = build();
        ASSERT_NE(screen, nullptr);
        QPointer<QWidget> guard(screen);
        auto result = navigator->push(screen);
        // One turn of the event loop lets the screen handle what it queued while opening, before
        // its visibility is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(navigator->topPage(), screen);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_TRUE(navigator->pop());
        // pop() without a value ends the wait with an invalid QVariant. The task is moved because
        // a QCoro task cannot be copied.
        EXPECT_EQ(testsupport::run(std::move(result)), QVariant());
        QCoreApplication::processEvents();
        EXPECT_EQ(navigator->topPage(), root);
    }
    // The rows follow no alphabetical order while names() is expected sorted. Comparing whole
    // lists fails both for a registered route without a row and for a row whose route is not
    // registered.
    names.sort();
    EXPECT_EQ(names, AppRoutes::names());
}

// push() gets only a widget and finds the navigator from there; the arguments reach the factory,
// and the value given on closing comes back through the task.
TEST_F(AppRoutesTest, PushPassesArgumentsAndAwaitsTheResult)
{
    QList<DetailArgs>* opened = standIn<DetailArgs>();
    auto result = AppRoutes::push(root, DetailArgs{.id = QStringLiteral("w1")});
    // Stops the test here if nothing was opened, since first() on an empty list is not allowed.
    ASSERT_EQ(opened->size(), 1);
    EXPECT_EQ(opened->first().id, QStringLiteral("w1"));
    EXPECT_EQ(navigator->depth(), 2);
    // Closes the page on top with 7, which is the value the task from push() then yields.
    closeRoute(navigator->topPage(), 7);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(7));

    // A route nobody registered opens nothing and answers at once.
    AppRoutes::unregisterRoute(QString::fromLatin1(DetailArgs::route));
    EXPECT_FALSE(AppRoutes::has<DetailArgs>());
    EXPECT_EQ(testsupport::run(AppRoutes::push(root, DetailArgs{})), QVariant());
    EXPECT_EQ(navigator->depth(), 1);
    // A refused replaceAll has to leave the stack as it was: it answers false and root is still on
    // top. Dropping the old pages before looking up the route would leave the window empty.
    EXPECT_FALSE(AppRoutes::replaceAll(root, DetailArgs{}));
    EXPECT_EQ(navigator->topPage(), root);
}

TEST_F(AppRoutesTest, NamedRoutes)
{
    QList<WelcomeScreenArgs>* welcome = standIn<WelcomeScreenArgs>();
    QList<GestionCategoriasScreenArgs>* categories = standIn<GestionCategoriasScreenArgs>();
    struct Case {
        const char* route;
        const char* screen;
    };
    for (const Case& c : {Case{"/gestion_categorias", Routes::gestionCategorias}, Case{"/anything", Routes::welcome},
                          Case{"", Routes::welcome}}) {
        SCOPED_TRACE(c.route);
        // The screen is built but never pushed, so no parent owns it and the test deletes it.
        std::unique_ptr<QWidget> screen(AppRoutes::buildNamed(QString::fromLatin1(c.route)));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->objectName(), QString::fromLatin1(c.screen));
    }
    // Two of the three cases, "/anything" and "", opened welcome.
    EXPECT_EQ(welcome->size(), 2);
    // The categories route opens those of no company.
    ASSERT_EQ(categories->size(), 1);
    EXPECT_FALSE(categories->first().empresaId.has_value());
    // "/" is the first screen of the session: without one, the role choice.
    std::unique_ptr<QWidget> first(AppRoutes::buildNamed(QStringLiteral("/")));
    EXPECT_NE(qobject_cast<RoleSelectionScreen*>(first.get()), nullptr);

    // While a target is missing the role choice stands in.
    AppRoutes::unregisterRoute(QString::fromLatin1(Routes::welcome));
    // "/x" is unknown and would lead to welcome, which has just been taken out.
    std::unique_ptr<QWidget> fallback(AppRoutes::buildNamed(QStringLiteral("/x")));
    EXPECT_NE(qobject_cast<RoleSelectionScreen*>(fallback.get()), nullptr);
}

TEST_F(AppRoutesTest, FirstScreenChoiceOpensThroughTheTable)
{
    QList<HomeScreenArgs>* opened = standIn<HomeScreenArgs>();
    InitialScreenChoice choice;
    choice.kind = InitialScreenChoice::Kind::home;
    choice.workerId = QStringLiteral("w1");
    choice.workerName = QStringLiteral("Trabajador");
    std::unique_ptr<QWidget> home(InitialScreens::build(choice));
    ASSERT_EQ(opened->size(), 1);
    EXPECT_EQ(opened->at(0).workerId, testsupport::workerId("w1"));
    EXPECT_EQ(opened->at(0).workerName, QStringLiteral("Trabajador"));
    // The choice has no company yet, which reaches the screen as an empty optional and not as an
    // error.
    EXPECT_FALSE(opened->at(0).empresaId.has_value());
    choice.empresaId = QStringLiteral("e1");
    std::unique_ptr<QWidget> home2(InitialScreens::build(choice));
    ASSERT_EQ(opened->size(), 2);
    EXPECT_EQ(opened->at(1).empresaId, testsupport::empresaId("e1"));
    // A session's company that is no company id is no company at all.
    for (const char* bad : {"", "e1/trabajadores", "..", "."}) {
        // The screen still opens for each of these texts, only without a company. last() is the
        // entry appended by the build on the next line, so the check has to follow it.
        choice.empresaId = QString::fromLatin1(bad);
        std::unique_ptr<QWidget> h(InitialScreens::build(choice));
        EXPECT_FALSE(opened->last().empresaId.has_value()) << bad;
    }

    // The choice still asks for home; with that route gone, the role choice opens, just as
    // buildNamed falls back above.
    AppRoutes::unregisterRoute(QString::fromLatin1(Routes::home));
    std::unique_ptr<QWidget> fallback(InitialScreens::build(choice));
    EXPECT_NE(qobject_cast<RoleSelectionScreen*>(fallback.get()), nullptr);
}

}  // namespace
