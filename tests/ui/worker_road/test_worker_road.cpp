// The worker's road in the program's own widgets: role selection, company
// search, worker login and home, with a shift clocked in and out.

#include "screens/clock/home_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "screens/role_selection_screen.h"
#include "support/ids.h"

#include "services/onboarding/workspace_data.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/brand_button.h"
#include "widgets/proximity_bar.h"
#include "widgets/pulse_dot.h"
#include "widgets/state_chip.h"
#include "widgets/time_chip.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

namespace {

// The time is an upper limit, not a delay. The result is handed back, so a test can assert on it,
// or ignore it as the screenshot test does and carry on.
bool waitFor(const std::function<bool()>& pred, int ms = 30000)
{
    return testsupport::waitUntil(pred, ms);
}

// Seeds a company with a work zone and two workers, and places the device inside that zone. Tests
// either walk in from the role selection through open, or set the session's ids and start directly
// at a later screen.
class WorkerRoadTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The lower-case name and the code serve the search; the centre, radius and zone name
        // serve the home's zone card. The test that removes the zone writes this document again
        // without centre and radius.
        put("empresas/e1", {{"nombre", "Panadería Sol"},
                            {"nombreLowercase", "panadería sol"},
                            {"codigo", "PAN1234"},
                            {"colorHex", "#0E7490"},
                            {"latitud_centro", 40.0},
                            {"longitud_centro", -3.0},
                            {"radio_km", 1.0},
                            {"zona_trabajo", "Obrador"}});
        // Ana is the worker who signs in. The second worker makes the login's list hold two
        // entries, so that a choice is needed.
        put("empresas/e1/trabajadores/w1",
            {{"nombre", "Ana Ruiz"}, {"categoria", "Panadera"}, {"pin", PinHasher::hash("1234")}, {"activo", true}});
        put("empresas/e1/trabajadores/w2", {{"nombre", "Luis Gil"}, {"pin", "5678"}, {"activo", true}});
        // 0.0005 degrees of latitude north of the centre is about 56 m, well within the radius of
        // 1 km. A test moves the worker by replacing this sample.
        geo->current = platform::PositionSample{40.0005, -3.0, 6.0, QDateTime::currentDateTimeUtc()};
    }

    // Takes plain literals as paths. It hides the base's put of the same name, so the base has to
    // be named in the call, and a QString path will not compile with the short form in this
    // fixture.
    void put(const char* path, const QVariantMap& data)
    {
        ScreenTest::put(QString::fromUtf8(path), data);
    }
    void open(QSize size)
    {
        openWindow(new RoleSelectionScreen(), size);
    }
};

TEST_F(WorkerRoadTest, FromRoleSelectionToAShiftClockedInAndOut)
{
    open({1080, 820});
    auto* role = top<RoleSelectionScreen>();
    ASSERT_TRUE(role);
    role->findChild<BrandButton*>(QStringLiteral("workerButton"))->click();
    ASSERT_TRUE(waitFor([&] { return top<WorkerCompanySearchScreen>() != nullptr; }));
    auto* search = top<WorkerCompanySearchScreen>();
    search->searchField()->setText(QStringLiteral("pan"));
    // "pan" fits only the one company stored here, so a single row is expected and the first one
    // can be tapped.
    ASSERT_TRUE(waitFor([&] { return search->suggestionRows().size() == 1; }));
    shot(QStringLiteral("01_search_suggestions"));

    qobject_cast<QPushButton*>(search->suggestionRows().first())->click();
    ASSERT_TRUE(waitFor([&] { return top<WorkerLoginScreen>() != nullptr; }));
    auto* login = top<WorkerLoginScreen>();
    // The list of workers is filled by a load; counting before it has ended could see an empty
    // list.
    testsupport::run(login->loaded());
    ASSERT_EQ(login->workerList()->count(), 2);

    // No worker chosen, then a wrong PIN, then the right one.
    login->mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return login->inlineError()->isVisible(); }));
    login->workerList()->setCurrentIndex(0);
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand for the login to notice the worker.
    emit login->workerList()->activated(0);
    login->pinField()->setText(QStringLiteral("0000"));
    login->mainButton()->click();
    // The message may still be visible from the tap without a worker, so it proves nothing alone.
    // The emptied PIN field is the sign that the wrong PIN was handled; typing the right one
    // earlier could see it wiped.
    ASSERT_TRUE(waitFor([&] { return login->pinField()->text().isEmpty() && login->inlineError()->isVisible(); }));
    shot(QStringLiteral("02_login_wrong_pin"));
    login->pinField()->setText(QStringLiteral("1234"));
    login->mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return top<HomeScreen>() != nullptr; }));
    EXPECT_EQ(nav->pages().size(), 1);  // the whole stack was replaced
    // The login itself must have set the session's worker, as this test never writes it.
    EXPECT_EQ(AuthProvider::workerId, QStringLiteral("w1"));

    auto* home = top<HomeScreen>();
    // The company is loaded before the shift is started, so the clock-in does not run ahead of the
    // home's data.
    ASSERT_TRUE(waitFor([&] { return home->state().empresaNombre() == QStringLiteral("Panadería Sol"); }));
    home->startButton()->click();
    ASSERT_TRUE(waitFor([&] { return home->state().registroActivo().has_value(); }));
    EXPECT_EQ(home->state().registroActivo()->estado, RegistroEstado::aprobado);
    shot(QStringLiteral("03_home_shift_running"));
    // Clocking in can be recorded before the home takes taps again; a finish tap sent too early
    // could be lost and the next wait would run out.
    ASSERT_TRUE(waitFor([&] { return home->state().aceptaToques(); }));
    home->finishButton()->click();
    ASSERT_TRUE(waitFor([&] { return !home->state().registroActivo().has_value(); }));
    // Clocking out completes the record made by clocking in: one shift leaves one document, not
    // two.
    EXPECT_EQ(testsupport::run(db->collection(QStringLiteral("empresas/e1/registros")).get()).size(), 1);
}

TEST_F(WorkerRoadTest, DashboardCardsFollowTheShiftAndTheZone)
{
    // The session is set directly, so the test starts at the home without passing through the
    // login.
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");
    auto* home =
        new HomeScreen({.workerId = testsupport::workerId("w1"), .workerName = "Ana", .empresaId = testsupport::empresaId("e1")});
    openWindow(home, {1080, 820});
    // The zone's dot does not exist until the card has been built, and the checks below use it.
    ASSERT_TRUE(waitFor([&] { return home->zoneDot() != nullptr; }));
    // No session yet: nothing entered, nothing today.
    EXPECT_EQ(home->chip(0)->value(), QStringLiteral("--:--"));
    EXPECT_EQ(home->chip(1)->value(), QStringLiteral("--:--"));
    EXPECT_EQ(home->chip(2)->value(), QStringLiteral("0.0h"));
    // About 56 m from the centre of a 1 km zone.
    EXPECT_EQ(home->zoneBadge()->text(), QStringLiteral("En zona"));
    // The caption rounds to one decimal, so 0.056 km reads as 0.1 km.
    EXPECT_EQ(home->zoneCaption()->text(), QStringLiteral("Obrador · 0.1 km"));
    // The bar fills as the worker nears the centre, so at 56 m it is almost full.
    EXPECT_NEAR(home->proximityBar()->fraction(), 0.97, 0.01);
    EXPECT_FALSE(home->proximityBar()->isIndeterminate());
    EXPECT_GE(home->zoneDot()->runningRings(), 1);

    home->startButton()->click();
    ASSERT_TRUE(waitFor([&] { return home->state().registroActivo().has_value(); }));
    // The expected text is made from the start time in the state, not from the clock, so it cannot
    // differ when a minute turns, and it is turned to local time as the chip's is.
    const QString entrada = home->state().horaInicio()->toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(home->chip(0)->value(), entrada);
    ASSERT_TRUE(waitFor([&] { return home->state().aceptaToques(); }));
    home->finishButton()->click();
    ASSERT_TRUE(waitFor([&] { return !home->state().registroActivo().has_value(); }));
    // Right after the clock-out: no entry, the exit's time.
    EXPECT_EQ(home->chip(0)->value(), QStringLiteral("--:--"));
    EXPECT_EQ(home->chip(1)->value(), home->state().ultimaSalida()->toLocalTime().toString(QStringLiteral("HH:mm")));

    // Far away: out of the zone, an empty bar, the real distance.
    geo->current = platform::PositionSample{40.0333, -3.0, 6.0, QDateTime::currentDateTimeUtc()};
    // The home does not take up the new position without being asked, hence the refresh. 0.0333
    // degrees of latitude is about 3.7 km, far beyond the radius of 1 km.
    home->findChild<QAbstractButton*>(QStringLiteral("refreshZone"))->click();
    // Waiting also for the location request to end keeps the checks from reading a card that is
    // still being updated.
    ASSERT_TRUE(waitFor([&] { return home->state().enZona() == false && !home->state().obteniendoUbicacion(); }));
    EXPECT_EQ(home->zoneBadge()->text(), QStringLiteral("Fuera de zona"));
    EXPECT_EQ(home->zoneCaption()->text(), QStringLiteral("Obrador · 3.7 km"));
    EXPECT_DOUBLE_EQ(home->proximityBar()->fraction(), 0.0);

    // A company without a zone is judged against nothing: no distance.
    put("empresas/e1", {{"nombre", "Panadería Sol"}, {"colorHex", "#0E7490"}, {"zona_trabajo", "Obrador"}});
    // The company keeps the zone's name but no longer has a centre or radius, so the refresh must
    // show that a name alone does not make a zone.
    home->findChild<QAbstractButton*>(QStringLiteral("refreshZone"))->click();
    ASSERT_TRUE(waitFor([&] { return !home->state().enZona() && !home->state().obteniendoUbicacion(); }));
    EXPECT_FALSE(home->zoneCaption()->text().contains(QStringLiteral("km")));
    // The worker's own sentence, not the administrators' advice.
    EXPECT_EQ(home->zoneCaption()->text(), AppTexts::zonaNoDefinidaTrabajador(QStringLiteral("es")));
    EXPECT_DOUBLE_EQ(home->proximityBar()->fraction(), 0.0);
}

TEST_F(WorkerRoadTest, ScreensInDarkArabicAndNarrow)
{
    if (qEnvironmentVariableIsEmpty("KALVENTO_SCREENSHOT_DIR"))
        GTEST_SKIP() << "screenshots only";
    // The same company with w1 listed in adminWorkerIds, which makes the first worker in the login
    // a supervisor and brings up the information box.
    put("empresas/e1", {{"nombre", "Panadería Sol"},
                        {"nombreLowercase", "panadería sol"},
                        {"codigo", "PAN1234"},
                        {"colorHex", "#0E7490"},
                        {"latitud_centro", 40.0},
                        {"longitud_centro", -3.0},
                        {"radio_km", 1.0},
                        {"zona_trabajo", "Obrador"},
                        {"adminWorkerIds", QVariantList{"w1"}}});
    struct Look {
        const char* name;
        bool dark;
        const char* lang;
        QSize size;
    };
    // Covers both brightnesses, a right-to-left language and a narrow window, though not each
    // combination of them.
    for (const Look& l :
         {Look{"dark_es_desktop", true, "es", {1080, 820}}, Look{"light_ar_narrow", false, "ar", {420, 820}},
          Look{"dark_ar_desktop", true, "ar", {1080, 820}}, Look{"light_es_desktop", false, "es", {1080, 820}},
          Look{"dark_es_narrow", true, "es", {420, 820}}}) {
        // Brightness and language are set before the window opens, so the screens are built with
        // them.
        theme.setSystemPrefersDark(l.dark);
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(l.lang)));
        open(l.size);
        nav->push(new WorkerCompanySearchScreen());
        QTest::qWait(30);
        shot(QStringLiteral("search_%1").arg(QString::fromLatin1(l.name)));
        auto* login =
            new WorkerLoginScreen({.empresaId = testsupport::empresaId("e1"), .empresaNombre = "Panadería Sol"});
        nav->push(login);
        testsupport::run(login->loaded());
        shot(QStringLiteral("login_%1").arg(QString::fromLatin1(l.name)));
        // A supervisor selected: the information box under the list.
        login->workerList()->setCurrentIndex(0);
        emit login->workerList()->activated(0);
        auto* box = login->findChild<QWidget*>(QStringLiteral("supervisorBox"));
        // The result is ignored on purpose: if the box never shows, the picture is still taken.
        // The null test comes first because the box may not be found.
        waitFor([&] { return box && box->isVisible(); }, 5000);
        settle(100);
        shot(QStringLiteral("login_supervisor_%1").arg(QString::fromLatin1(l.name)));
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
        auto* home = new HomeScreen(
            {.workerId = testsupport::workerId("w1"), .workerName = "Ana", .empresaId = testsupport::empresaId("e1")});
        nav->replaceAll(home);
        waitFor([&] { return !home->state().empresaNombre().isEmpty(); });
        // The passes share one store, so the shift started in the first can still be running in
        // the next. It is started only if missing, and this is asked after the company has loaded.
        if (!home->state().registroActivo()) {
            home->startButton()->click();
            waitFor([&] { return home->state().registroActivo().has_value(); });
        }
        waitFor([&] { return home->zoneDot() != nullptr; });
        QTest::qWait(900);  // two rings out
        shot(QStringLiteral("home_%1").arg(QString::fromLatin1(l.name)));
        // Closes this pass's window before the next one changes the brightness and language, so
        // the old screens do not live through it.
        window.reset();
    }
}

// The search button opens a company only for its exact code or name: a
// beginning that several companies share stays on the search, as does a text
// nothing matches, and the whole name opens the company's sign-in.
TEST_F(WorkerRoadTest, TheSearchButtonFindsWhatTheSuggestionsShow)
{
    // Shares the beginning "pa" with the first company, both in name and in code, while "pan"
    // would still tell them apart.
    put("empresas/e2", {{"nombre", "Pastelería Luna"}, {"nombreLowercase", "pastelería luna"}, {"codigo", "PAS2002"}});
    open({1080, 820});
    top<RoleSelectionScreen>()->findChild<BrandButton*>(QStringLiteral("workerButton"))->click();
    ASSERT_TRUE(waitFor([&] { return top<WorkerCompanySearchScreen>() != nullptr; }));
    auto* search = top<WorkerCompanySearchScreen>();
    auto* button = search->findChild<QAbstractButton*>(QStringLiteral("searchButton"));
    ASSERT_TRUE(button);

    search->searchField()->setText(QStringLiteral("pa"));
    ASSERT_TRUE(waitFor([&] { return search->suggestionRows().size() == 2; }));
    button->click();
    // Nothing is expected to happen, so there is no event to wait for; the pause gives a wrong
    // navigation time to show itself.
    settle(300);
    EXPECT_EQ(top<WorkerCompanySearchScreen>(), search) << "a beginning opens nothing";

    search->searchField()->setText(QStringLiteral("xyz"));
    button->click();
    settle(300);
    EXPECT_EQ(top<WorkerCompanySearchScreen>(), search);
    // The two rows found for "pa" must be gone, not left standing beside a text that matches
    // neither.
    EXPECT_TRUE(search->suggestionRows().isEmpty());

    // Typed with capitals and accent as the company writes it; the exact name opens the login
    // without a suggestion being tapped.
    search->searchField()->setText(QStringLiteral("Panadería Sol"));
    button->click();
    ASSERT_TRUE(waitFor([&] { return top<WorkerLoginScreen>() != nullptr; }));
    EXPECT_EQ(top<WorkerLoginScreen>()->empresaId(), QStringLiteral("e1"));

    // The eye beside the PIN shows what was typed, and hides it again.
    auto* login = top<WorkerLoginScreen>();
    ASSERT_TRUE(login->pinEye());
    EXPECT_EQ(login->pinField()->echoMode(), QLineEdit::Password);
    login->pinEye()->trigger();
    EXPECT_EQ(login->pinField()->echoMode(), QLineEdit::Normal);
    // The hint names what the next tap does, so while the PIN is readable it offers to hide it.
    EXPECT_EQ(login->pinEye()->toolTip(), AppTexts::ocultarPin(QStringLiteral("es")));
    login->pinEye()->trigger();
    EXPECT_EQ(login->pinField()->echoMode(), QLineEdit::Password);
}

// A plain worker's open session on the workspace goes on to that worker's
// home; a supervisor's stays on the workspace.
TEST_F(WorkerRoadTest, TheWorkspaceHandsAWorkerSessionToItsHome)
{
    // Both cases use the same account and the same saved worker session; only the role in the
    // account's profile differs, so the role alone decides where the worker lands.
    const struct {
        const char* rol;
        bool home;
    } cases[] = {{"worker", true}, {"admin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rol);
        // The session is static and outlives a window, so the previous pass's must be dropped
        // before the next role is tried.
        AuthProvider::resetForTesting();
        put("users/u1/perfil/data", {{"rol", c.rol}, {"empresasTrabajo", QVariantList{"e1"}}});
        signIn(QStringLiteral("u1"));
        // Saved before the workspace opens, because the workspace looks for an open session as it
        // starts.
        testsupport::run(AuthProvider::guardarSesion({.workerId = QStringLiteral("w1"),
                                                      .workerName = QStringLiteral("Ana Ruiz"),
                                                      .empresaId = QStringLiteral("e1"),
                                                      .persistir = true}));
        openWindow(new WelcomeScreen, {1080, 820});
        if (c.home) {
            ASSERT_TRUE(waitFor([&] { return top<HomeScreen>() != nullptr; }));
            // The home must have taken the workspace's place, not been put on top of it, so there
            // is nothing to go back to.
            EXPECT_EQ(nav->pages().size(), 1);
            EXPECT_TRUE(
                waitFor([&] { return top<HomeScreen>()->state().empresaNombre() == QStringLiteral("Panadería Sol"); }));
        } else {
            auto* welcome = top<WelcomeScreen>();
            ASSERT_TRUE(welcome);
            // The decision depends on loaded data, so the pause below counts only once loading has
            // ended; checking earlier would pass before a handover had its chance.
            ASSERT_TRUE(waitFor([&] { return !welcome->data().cargando(); }));
            settle(300);
            EXPECT_EQ(top<WelcomeScreen>(), welcome);
        }
    }
    // Leaves no session behind in the static state for the tests that follow.
    AuthProvider::resetForTesting();
}

}  // namespace
