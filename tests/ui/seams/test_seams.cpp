// Where one screen opens another, the second shows what the first meant:
// each screen here is opened by its real caller, as a person reaches it.

#include "support/async_test.h"
#include "support/ids.h"
#include "support/screen_test.h"

#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "screens/clock/home_screen.h"
#include "screens/company/gestion_admins_screen.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/company/gestion_empresa_screen_args.h"
#include "screens/maps/mapa_posiciones_screen.h"
#include "screens/maps/mapa_ubicacion_admin_screen.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_dropdown.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/brand_button.h"
#include "widgets/empty_state.h"
#include "widgets/page_strip.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using testsupport::waitUntil;

// Seeds one company, its owner and one worker with two records dated today. Ana is known by two
// ids, w1 for her worker document and acc1 for her account, and her records and positions carry
// acc1. A screen that handed on w1 where the account is needed would match none of them, so the
// ids checked in the tests also prove that the right key was passed along.
class SeamsTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // One value serves the records, their positions and the date expected of the day map, so
        // these agree even if a test runs over midnight. It must be set before the calls to
        // position(), which read it.
        hoy = QDate::currentDate().toString(Qt::ISODate);
        // The owner appears both as superAdminUid and in admins, yet counts once: the tabs test
        // expects its administrators chip to start at 1.
        put("empresas/E", {{"nombre", "Talleres Norte"},
                           {"superAdminUid", "owner"},
                           {"admins", QVariantList{"owner"}},
                           {"activa", true}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        // Ana has an account: the clock writes her records and positions
        // under its uid, not under her document id.
        put("empresas/E/trabajadores/w1", {{"nombre", "Ana Ruiz"},
                                           {"uid", "acc1"},
                                           {"activo", true},
                                           {"pin", PinHasher::hash("1234")},
                                           {"empresasAsignadas", QVariantList{"E"}}});
        put("users/acc1/perfil/data", {{"rol", "worker"}, {"nombre", "Ana Ruiz"}});
        // A record with its own coordinates, and one whose positions are
        // only in the positions collection.
        put("empresas/E/registros/r1", {{"workerUid", "acc1"},
                                        {"fecha", hoy},
                                        {"horaEntrada", "08:00:00"},
                                        {"horaSalida", "12:00:00"},
                                        {"entradaLatitud", 40.4168},
                                        {"entradaLongitud", -3.7038},
                                        {"salidaLatitud", 40.4200},
                                        {"salidaLongitud", -3.7000},
                                        {"estado", "aprobado"}});
        // This record has no coordinates of its own, so its map can only be filled from the
        // positions p1 and p2 below, which name it in registroId.
        put("empresas/E/registros/r2", {{"workerUid", "acc1"},
                                        {"fecha", hoy},
                                        {"horaEntrada", "13:00:00"},
                                        {"horaSalida", "15:00:00"},
                                        {"estado", "aprobado"}});
        // The two positions repeat the entry and exit times of r2 and differ in latitude, so they
        // are two distinct points in a known order of time.
        position("p1", "r2", "13:00:00", "INICIO", 40.43);
        position("p2", "r2", "15:00:00", "FIN", 40.44);
    }

    // Stores one position of Ana's account for today. The id becomes the last part of the document
    // path, and it is the id that ids() later reads back from the map. Only the latitude varies
    // between points.
    void position(const char* id, const char* registro, const char* hora, const char* tipo, double lat)
    {
        put(QStringLiteral("empresas/E/ubicaciones/") + id, {{"workerUid", "acc1"},
                                                             {"registroId", registro},
                                                             {"fecha", hoy},
                                                             {"hora", hora},
                                                             {"tipo", tipo},
                                                             {"latitud", lat},
                                                             {"longitud", -3.69}});
    }

    // The company hub as the workspace opens it, signed in as its owner.
    QWidget* openHub()
    {
        // The session has to exist before the hub is built, so that the hub starts with the
        // owner's rights.
        signIn("owner");
        QWidget* hub = AppRoutes::build(
            GestionEmpresaScreenArgs{.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres Norte"});
        openWindow(hub, {1080, 820});
        return hub;
    }
    // Waits until the top screen is a T and returns it. When the wait runs out the result is null,
    // so callers assert on it before use.
    template <class T> T* waitForTop()
    {
        T* found = nullptr;
        // Every poll overwrites found, so after the last one it holds either the screen or null.
        // That is why the result of waitUntil itself can be ignored.
        waitUntil([&] { return (found = top<T>()) != nullptr; });
        return found;
    }
    // Keeps the order in which the map lists its points. The tests compare whole lists, so a
    // swapped entry and exit would fail as well as a missing one.
    static QStringList ids(const MapaPosicionesScreen* map)
    {
        QStringList out;
        for (const QVariantMap& p : map->visibles())
            out << p.value("id").toString();
        return out;
    }
    // A missing chip gives a text that no expected count starts with, so a poll simply goes on,
    // and a failure message shows that the chip was absent rather than wrong.
    static QString chipText(QWidget* root, const char* name)
    {
        auto* chip = root->findChild<StateChip*>(QString::fromLatin1(name));
        return chip ? chip->text() : QStringLiteral("<none>");
    }

    QString hoy;
};

// "Ver mapa" of a report row: the record's own points when it carries them,
// else the positions stored with its id under the worker's account.
TEST_F(SeamsTest, AReportRowOpensItsRecordOnTheWorkersMap)
{
    QWidget* hub = openHub();
    QPushButton* report = nullptr;
    // The lookup is repeated at each poll because the button may not be there yet when the hub has
    // just opened. The other waits for a child widget work the same way.
    ASSERT_TRUE(waitUntil([&] { return (report = hub->findChild<QPushButton*>("reportButton")) != nullptr; }));
    report->click();
    auto* screen = waitForTop<ReporteMensualScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->isContentReady(); }));
    // Finds a row by the time in its hours label and returns its map button, or null. The search
    // matches exit times too, but 08:00:00 and 13:00:00 each occur in one record only. Rows are
    // looked up afresh on each call, so no pointer is kept while a map lies over the report.
    const auto mapOfRow = [&](const char* entrada) -> QPushButton* {
        for (QWidget* row : screen->findChildren<QWidget*>("registroRow")) {
            auto* horas = row->findChild<QLabel*>("rowHoras");
            if (horas && horas->text().contains(QLatin1String(entrada)))
                return row->findChild<QPushButton*>("rowMapa");
        }
        return nullptr;
    };
    ASSERT_EQ(screen->findChildren<QWidget*>("registroRow").size(), 2) << "both records are Ana's, under her account";

    struct Case {
        const char* entrada;
        QStringList ids;
        QString summary;
    };
    // The ids tell the two sources apart, as the summary is "2 ..." in both cases. For r1 the map
    // makes its ids from the record, detalle-entrada-r1 and detalle-salida-r1, which exist nowhere
    // in the store. For r2 it shows the stored documents p1 and p2.
    const Case cases[] = {
        {"08:00:00",
         {"detalle-entrada-r1", "detalle-salida-r1"},
         QStringLiteral("2 ") + AppTexts::ubicacionesRegistradasPlural("es")},
        {"13:00:00", {"p1", "p2"}, QStringLiteral("2 ") + AppTexts::ubicacionesRegistradasPlural("es")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entrada);
        QPushButton* button = mapOfRow(c.entrada);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), AppTexts::verMapa("es"));
        button->click();
        auto* map = waitForTop<MapaUbicacionTrabajadorScreen>();
        ASSERT_NE(map, nullptr);
        // The points arrive after the screen is already on top, so the load has to end before the
        // ids, the summary and the empty state mean anything.
        testsupport::run(map->cargado());
        EXPECT_TRUE(map->errorTexto().isEmpty()) << map->errorTexto().toStdString();
        EXPECT_EQ(ids(map), c.ids);
        EXPECT_EQ(map->resumen()->text(), c.summary);
        EXPECT_FALSE(map->vacio()->isVisible());
        nav->pop();
        // The next case clicks in the report, so the map must be gone first. Comparing pointers
        // also shows that the same report came back and not a new one.
        ASSERT_TRUE(waitUntil([&] { return top<ReporteMensualScreen>() == screen; }));
    }
}

// "Ver mapa" of a record card: the day's positions under the record's key.
TEST_F(SeamsTest, ARecordCardOpensTheDayMapOfItsWorker)
{
    QWidget* hub = openHub();
    QAbstractButton* tab = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tab = hub->findChild<QAbstractButton*>("tab_records")) != nullptr; }));
    tab->click();
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = hub->findChild<QWidget*>("registro_r2")) != nullptr; }));
    QAbstractButton* map = nullptr;
    // Searched inside the card and not in the whole hub, so that the button pressed is the one of
    // r2.
    ASSERT_TRUE(waitUntil([&] { return (map = card->findChild<QAbstractButton*>("verMapa")) != nullptr; }));
    map->click();
    auto* screen = waitForTop<MapaUbicacionAdminScreen>();
    ASSERT_NE(screen, nullptr);
    testsupport::run(screen->cargado());
    // The record r1 has the same worker and day, but its own coordinates add no points here: the
    // day map lists stored positions only, unlike the map opened from a report row.
    EXPECT_EQ(ids(screen), (QStringList{"p1", "p2"}));
    EXPECT_EQ(screen->resumen()->text(), AppTexts::ubicacionesEncontradas("es", 2));
    EXPECT_EQ(screen->fecha(), hoy);
}

// The categories and administrators tabs live inside the hub: no bar and no
// button of their own, and what they change reaches the hub's counters.
TEST_F(SeamsTest, TheHubsTabsAreEmbeddedAndKeepItsCountersCurrent)
{
    // Active state and order are each stored under two names. The category is written before the
    // hub opens, so that the first count is 1.
    put("empresas/E/categorias/c1", {{"nombre", "Oficial"},
                                     {"color_hex", "#EF4444"},
                                     {"activo", true},
                                     {"isActive", true},
                                     {"sortOrder", 1000},
                                     {"orden", 1000}});
    QWidget* hub = openHub();
    // The space after the digit matters: "1 " does not match a count such as 10.
    ASSERT_TRUE(waitUntil([&] { return chipText(hub, "chipCategorias").startsWith("1 "); }));
    ASSERT_TRUE(waitUntil([&] { return chipText(hub, "chipAdmins").startsWith("1 "); }));

    hub->findChild<QAbstractButton*>("tab_categories")->click();
    GestionCategoriasScreen* categorias = nullptr;
    // The screen can exist before its data and the user's rights are in. The toggle below waits
    // for both, since it is called directly and not through a button.
    ASSERT_TRUE(waitUntil([&] {
        categorias = hub->findChild<GestionCategoriasScreen*>();
        return categorias && categorias->loaded() && categorias->puedeGestionar();
    }));
    EXPECT_EQ(categorias->findChild<AppBar*>(), nullptr) << "one back arrow: the hub's";
    EXPECT_EQ(categorias->floatingButton(), nullptr) << "one 'Nueva': the hub's";
    auto* fab = hub->findChild<QPushButton*>("hubFab");
    ASSERT_NE(fab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return fab->isVisible(); }));
    EXPECT_EQ(fab->text(), AppTexts::nueva("es"));
    // The last argument is the new state. The document remains and only its activo turns false, so
    // the chip going from 1 to 0 shows that it counts active categories.
    testsupport::run(categorias->_toggleCategoriaActiva("c1", "Oficial", false));
    // The store is checked before the chip, which separates a failed write from a counter that was
    // not refreshed.
    ASSERT_FALSE(read("empresas/E/categorias/c1").value("activo").toBool());
    EXPECT_TRUE(waitUntil([&] { return chipText(hub, "chipCategorias").startsWith("0 "); }))
        << chipText(hub, "chipCategorias").toStdString();

    hub->findChild<QAbstractButton*>("tab_admins")->click();
    GestionAdminsScreen* admins = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        admins = hub->findChild<GestionAdminsScreen*>();
        return admins && admins->loaded() && admins->puedeGestionar();
    }));
    EXPECT_EQ(admins->findChild<AppBar*>(), nullptr);
    admins->setAddMode(1);
    // The add call takes no arguments and works on the mode and the worker set here, so both must
    // come first.
    admins->selectWorker("w1");
    // The count goes from 1 to 3: the owner was there, and this one step adds both acc1 and w1.
    testsupport::run(admins->_agregarAdminPorTrabajador());
    // Her account and her worker document both count.
    EXPECT_TRUE(waitUntil([&] { return chipText(hub, "chipAdmins").startsWith("3 "); }))
        << chipText(hub, "chipAdmins").toStdString();
}

// Uses the same seeded data from the worker's side. The session is set up through the provider's
// static fields instead of signIn.
class SeamsHomeTest : public SeamsTest {
protected:
    // Ana's home as the start of the program opens it for her session.
    HomeScreen* openHome()
    {
        // These fields are static, so the home can read them without being handed them. They are
        // set before the build and name the same worker and company as the choice below.
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("E");
        InitialScreenChoice choice;
        choice.kind = InitialScreenChoice::Kind::home;
        choice.workerId = QStringLiteral("w1");
        choice.workerName = QStringLiteral("Ana Ruiz");
        choice.empresaId = QStringLiteral("E");
        // The cast gives null if the choice led to some other screen. Fatal assertions cannot be
        // used in a function that returns a value, so the failure is recorded, the window is
        // skipped and the callers assert on the null.
        auto* home = qobject_cast<HomeScreen*>(InitialScreens::build(choice));
        EXPECT_NE(home, nullptr);
        if (home)
            openWindow(home, {1080, 820});
        return home;
    }
    WorkerProfileScreen* openProfile(HomeScreen* home)
    {
        home->bottomBar()->item(home->paginaPerfil())->click();
        // The profile may not exist right after the click, so it is tested before its worker is
        // read. Waiting for the worker matters because the tests go on to use controls that depend
        // on it.
        EXPECT_TRUE(waitUntil([&] { return home->profile() && home->profile()->trabajador().has_value(); }));
        return home->profile();
    }
};

// The report page of the home shows the worker's monthly target, also after
// he changes it in his profile.
TEST_F(SeamsHomeTest, TheHomesReportFollowsTheMonthlyTarget)
{
    HomeScreen* home = openHome();
    ASSERT_NE(home, nullptr);
    home->bottomBar()->item(1)->click();
    ReporteMensualScreen* report = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // A cast of null is null, so the poll also covers the time before the report page exists.
        report = qobject_cast<ReporteMensualScreen*>(home->report());
        return report && !report->isLoading() && report->isContentReady();
    }));
    // Looks the tile up on each call, so it reads the current one even if the report rebuilt its
    // content in between.
    const auto esperadas = [&] {
        auto* tile = home->report()->findChild<QLabel*>("tileEsperadas");
        return tile ? tile->text() : QStringLiteral("<none>");
    };
    // No target is seeded for Ana, so 160 is the default. The later 200 can therefore only come
    // from the change in the profile.
    EXPECT_EQ(esperadas(), "160h");

    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_NE(profile, nullptr);
    auto* objetivo = profile->findChild<AppDropdown*>("objetivo");
    ASSERT_NE(objetivo, nullptr);
    objetivo->setCurrentValue(200);
    // Setting a value from code is not a person's choice, for which Qt combo boxes send activated.
    // The signal is sent by hand so that the profile reacts as it would to a real pick.
    emit objetivo->activated(objetivo->currentIndex());
    home->bottomBar()->item(1)->click();
    EXPECT_TRUE(waitUntil([&] { return esperadas() == "200h"; })) << esperadas().toStdString();
    EXPECT_EQ(home->report(), report) << "the same report, with its state: only the target moved";
}

// After the worker saved his own name, the home shows it.
TEST_F(SeamsHomeTest, TheHomeShowsTheWorkersOwnEdit)
{
    HomeScreen* home = openHome();
    ASSERT_NE(home, nullptr);
    // Joins the texts of the labels that show within the home. Labels on a hidden page are its
    // children too, but isVisibleTo leaves them out, so a name present only on the profile page
    // does not count.
    const auto shown = [&] {
        QStringList texts;
        for (auto* l : home->findChildren<QLabel*>())
            if (l->isVisibleTo(home))
                texts << l->text();
        return texts.join(" | ");
    };
    ASSERT_TRUE(waitUntil([&] { return shown().contains("Ana Ruiz"); }));
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_NE(profile, nullptr);
    auto* editar = profile->findChild<QPushButton*>("editar");
    ASSERT_NE(editar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editar->isVisible(); }));
    editar->click();
    auto* editor = waitForTop<EditarTrabajadorScreen>();
    ASSERT_NE(editor, nullptr);
    // Typing before the load has ended could be undone when the stored values fill the fields.
    ASSERT_TRUE(waitUntil([&] { return !editor->cargando(); }));
    editor->nombreField()->setText("Ana María Ruiz");
    editor->saveButton()->click();
    // The home being on top again is the sign that the save went through and the editor closed. If
    // it did not, the toast usually holds the reason, so it goes into the failure message.
    ASSERT_TRUE(waitUntil([&] { return top<HomeScreen>() == home; }))
        << (ToastService::current() ? ToastService::current()->message().toStdString() : std::string("no toast"));
    home->bottomBar()->item(0)->click();
    // The old name cannot satisfy this by accident, since "Ana Ruiz" does not contain "Ana María
    // Ruiz".
    EXPECT_TRUE(waitUntil([&] { return shown().contains("Ana María Ruiz"); })) << shown().toStdString();
}

}  // namespace
