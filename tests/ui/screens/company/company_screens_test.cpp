// The company hub and the settings screen over a temporary store: tabs by
// rights, the pending badge, the lock page, the dirty check, no save after a
// failed load, the report switch stored at once; grabs in light and dark,
// Spanish and Arabic, desktop and narrow.

#include "screens/company/editar_empresa_screen.h"
#include "screens/company/gestion_empresa_screen.h"
#include "support/ids.h"

#include "navigation/app_routes.h"
#include "platform/store/database.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "screens/company/device_position_card.h"
#include "screens/company/record_cleanup_panel.h"
#include "screens/company/worker_cleanup_sheet.h"
#include "services/location/device_position_service.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include "screens/maps/mapa_selector_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using testsupport::run;

// Common ground for the fixture tests: company A with an owner and a supervisor, workers and
// pending records are stored, and the owner is signed in. Later expectations compare with these
// seeded values, so a change to the name, code, email or zone centre here must be carried into the
// tests. A test that needs another state puts its own documents or signs in again before it opens
// a screen.
class CompanyScreensTest : public testsupport::ScreenTest {
protected:
    CompanyScreensTest() : ScreenTest(Store::file) {}
    // The base set-up runs first, then the documents are stored, and the sign-in comes last so
    // that the session starts with its company and profiles already in place.
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Both users are in admins, but superAdminUid names just the owner. That difference gives
        // the owner the settings form and the supervisor the lock page.
        put("empresas/A", {{"nombre", "Acme Logística"},
                           {"emailAdmin", "jefe@acme.com"},
                           {"codigo", "ACM1234"},
                           {"colorHex", "#0E7C66"},
                           {"superAdminUid", "owner"},
                           {"admins", QVariantList{"owner", "sup"}},
                           {"latitud_centro", 40.416775},
                           {"longitud_centro", -3.70379},
                           {"radio_km", 0.5}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
        // Three active workers without a name. The month cleanup test counts on them: with Ana and
        // Zoe added, its list has 3 + 2 = 5 entries.
        for (int i = 0; i < 3; ++i)
            put(QStringLiteral("empresas/A/trabajadores/t%1").arg(i), {{"activo", true}});
        // 120 pending records lie above the badge's limit of 99. They carry neither worker nor
        // date, so a cleanup by worker and month leaves them out of its count.
        for (int i = 0; i < 120; ++i)
            put(QStringLiteral("empresas/A/registros/r%1").arg(i), {{"estado", "pendiente"}});
        signIn(QStringLiteral("owner"));
    }

    // Shows the screen, then runs its load() to the end and lets waiting events through, so a test
    // can check the page right after the call. Sign-in and stored data must be ready before, since
    // the load reads them.
    template <class S> S* open(S* screen)
    {
        show(screen);
        run(screen->load());
        QCoreApplication::processEvents();
        return screen;
    }
    // Opens the settings as a page of their own by default. The form inside the hub is reached by
    // another way: the hub tests look it up among the hub's children.
    EditarEmpresaScreen* settings(bool embedded = false)
    {
        return open(new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A"), .embedded = embedded}));
    }
};

// Checks two static functions, so it needs neither store nor window. A tab appears when the rights
// allow it and the predicate says its screen is built; if that leaves nothing, the list falls back
// to "workers".
TEST(GestionEmpresaTabs, TabsFollowTheRightsAndTheScreensBuilt)
{
    // Being a company admin is not enough for the admins and settings tabs: with these three
    // rights the supervisor gets workers and records.
    CompanyPermissions supervisor;
    supervisor.isCompanyAdmin = supervisor.canViewWorkers = supervisor.canViewRecords = true;
    CompanyPermissions superUser;
    superUser.canViewCategories = superUser.canViewRecords = true;
    const auto every = [](const QString&) { return true; };
    const auto onlySettings = [](const QString& id) { return id == QLatin1String("settings"); };
    struct Case {
        const char* name;
        CompanyPermissions rights;
        std::function<bool(const QString&)> built;
        QStringList expected;
    };
    // The last row shows the fallback most clearly. His rights allow workers and records, the
    // predicate accepts settings alone, nothing is left in common, and the result is still
    // "workers", though the predicate refuses it. The hub is thus never left without a tab in
    // these cases.
    const Case cases[] = {
        {"owner", CompanyPermissions::all(), every, {"workers", "categories", "records", "admins", "settings"}},
        {"supervisor", supervisor, every, {"workers", "records"}},
        {"super user", superUser, every, {"categories", "records"}},
        {"no rights", CompanyPermissions{}, every, {"workers"}},
        {"owner, only the settings built", CompanyPermissions::all(), onlySettings, {"settings"}},
        {"supervisor, nothing of his built", supervisor, onlySettings, {"workers"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GestionEmpresaScreen::visibleTabs(c.rights, c.built), c.expected) << c.name;
    // Values on both sides of the limits: 0 gives an empty text, 99 is the last number written
    // out, and 100 already becomes "99+".
    for (auto [pending, text] : std::initializer_list<std::pair<qint64, const char*>>{
             {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}})
        EXPECT_EQ(GestionEmpresaScreen::badgeText(pending), QString::fromLatin1(text)) << pending;
}

TEST(EditarEmpresaSendNow, SaysWhatTheMailerDid)
{
    // Two languages, so that a text fixed in one of them would fail in the other.
    for (const QString& lang : {QStringLiteral("es"), QStringLiteral("de")}) {
        // The number of reports sent, 4, has to reach the reader; the rest of the wording is left
        // open.
        const QString sent = EditarEmpresaScreen::mensajeEnvio(ReportSendOutcome::sent(4), lang);
        EXPECT_TRUE(sent.contains(QStringLiteral("4"))) << sent.toStdString();
        // Why nothing went out, in the screen's language, never the code.
        const QString nothing = EditarEmpresaScreen::mensajeEnvio(
            ReportSendOutcome::nothing(QStringLiteral("no-admin-email"), &AppTexts::motivoSinEmailAdministrador), lang);
        // The reason travels as a function of the language, not as finished text, so it can be put
        // into the language asked for here. The expected sentence is built from the same texts,
        // which lets the wording change without touching this test.
        EXPECT_EQ(nothing, AppTexts::nadaEnviado(lang, AppTexts::motivoSinEmailAdministrador(lang)));
        EXPECT_FALSE(nothing.contains(QStringLiteral("no-admin-email")));
        // A run that sent nothing must not read like a success.
        EXPECT_FALSE(nothing.contains(AppTexts::reportesEnviados(lang)));
    }
}

TEST_F(CompanyScreensTest, HubShowsTheOwnersTabsWithThePendingBadgeAndTheSettingsForm)
{
    auto* hub =
        open(new GestionEmpresaScreen({.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme Logística"}));
    // The tabs depend on the rights, so the checks below mean nothing until these have been
    // loaded.
    ASSERT_TRUE(hub->permissionsLoaded());
    // Every tab's screen is part of the program.
    EXPECT_EQ(hub->tabIds(), (QStringList{"workers", "categories", "records", "admins", "settings"}));
    // The index is looked up by id because a tab's place shifts with the rights of the user.
    const int settingsTab = hub->tabIds().indexOf(QStringLiteral("settings"));
    hub->selectTab(settingsTab);
    auto* embedded = hub->findChild<EditarEmpresaScreen*>();
    ASSERT_NE(embedded, nullptr);
    // open() waited for the hub's own load. The form inside has a separate one, which must end
    // before its page can be checked.
    run(embedded->load());
    EXPECT_EQ(embedded->page(), EditarEmpresaScreen::Page::form);
    EXPECT_EQ(embedded->findChild<QWidget*>(QStringLiteral("barSave")), nullptr);  // no app bar when embedded
    // Asked while the settings tab is selected; the answer belongs to that tab.
    EXPECT_FALSE(hub->hasFloatingAction());
}

TEST_F(CompanyScreensTest, SupervisorSeesTheLockPageAndNoSettingsTab)
{
    // The sign-in precedes the screen, as the page is chosen from the rights found during the
    // load.
    signIn(QStringLiteral("sup"));
    auto* screen = settings();
    EXPECT_EQ(screen->page(), EditarEmpresaScreen::Page::locked);
    // The save is called directly, past the lock page that hides the form. Comparing the whole
    // document before and after shows that the refusal lies in the save itself and that not one
    // field was written.
    const QVariantMap before = read(QStringLiteral("empresas/A"));
    run(screen->_guardar());
    EXPECT_EQ(read(QStringLiteral("empresas/A")), before);

    auto* hub = open(new GestionEmpresaScreen({.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme"}));
    EXPECT_FALSE(hub->tabIds().contains(QStringLiteral("settings")));
    // His labels are the supervisor's when those tabs are built.
    for (int i = 0; i < hub->tabIds().size(); ++i)
        if (hub->tabIds()[i] == QLatin1String("workers") && hub->tabIds().size() > 1) {
            // Checked just when there is more than one tab, because a lone "workers" may be the
            // fallback of visibleTabs and says nothing about his rights.
            EXPECT_EQ(hub->tabLabel(i), QStringLiteral("Equipo"));
        }
}

// The zone picker saves as it goes: left by its back arrow, the settings
// show the zone it stored, and a name typed meanwhile in the form stays.
TEST_F(CompanyScreensTest, TheZoneFollowsThePickerHoweverItIsLeft)
{
    // The first round leaves the form untouched, the second types a name before the picker opens.
    // Together they show that the return from the picker refreshes the zone without reloading the
    // typed fields.
    for (bool typedFirst : {false, true}) {
        SCOPED_TRACE(typedFirst);
        // The company is stored again without centre and radius, which removes the seeded zone
        // and, in the second round, the one saved by the first. The chip must therefore start as
        // not configured.
        put("empresas/A", {{"nombre", "Acme Logística"},
                           {"emailAdmin", "jefe@acme.com"},
                           {"codigo", "ACM1234"},
                           {"superAdminUid", "owner"},
                           {"admins", QVariantList{"owner", "sup"}}});
        auto* s = settings();
        auto* chip = s->findChild<StateChip*>("zonaChip");
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), AppTexts::sinConfigurar("es"));
        if (typedFirst)
            s->findChild<AppTextField*>("nombreField")->setText(QStringLiteral("Acme Norte"));
        s->findChild<QAbstractButton*>("zonaButton")->click();
        MapaSelectorScreen* zona = nullptr;
        // The picker opens some time after the click, so the test waits until it is the top screen
        // and keeps the pointer found by the condition.
        ASSERT_TRUE(testsupport::waitUntil([&] { return (zona = top<MapaSelectorScreen>()) != nullptr; }));
        // Typing starts once the picker has finished loading, so that its stored values cannot
        // arrive on top of the new ones.
        run(zona->cargado());
        zona->campoLatitud()->setText(QStringLiteral("41.5"));
        zona->campoLongitud()->setText(QStringLiteral("2.1"));
        zona->campoRadio()->setText(QStringLiteral("1"));
        // Both conditions are needed: the count of running saves can also be zero before a save
        // has begun, while sinGuardar() tells whether typed values are still waiting.
        ASSERT_TRUE(testsupport::waitUntil([&] { return zona->guardadosEnCurso() == 0 && !zona->sinGuardar(); }));
        nav->pop();  // the back arrow
        // The chip changes after the pop, not during it, hence the wait.
        ASSERT_TRUE(testsupport::waitUntil([&] { return chip->text() == AppTexts::zonaDefinida("es"); }))
            << chip->text().toStdString();
        EXPECT_EQ(s->findChild<AppTextField*>("nombreField")->text(),
                  typedFirst ? QStringLiteral("Acme Norte") : QStringLiteral("Acme Logística"));
        // Takes the settings page away too, so that the next round opens a new one over the
        // company stored again.
        nav->pop();
    }
}

TEST_F(CompanyScreensTest, DirtyCheckIgnoresBlanksCaseAndAlpha)
{
    auto* screen = settings();
    ASSERT_EQ(screen->page(), EditarEmpresaScreen::Page::form);
    // A form just loaded must count as unchanged, or the cases below would prove nothing.
    EXPECT_FALSE(screen->hasPendingChanges());
    struct Case {
        const char* name;
        std::function<void()> change;
        bool pending;
    };
    // Copied before any case runs, since the screen it came from is replaced after the first one.
    const QColor stored = screen->colorEmpresa();
    // The changes capture the screen variable by reference. This matters: the loop gives it a new
    // screen after each case, and the next change must act on that one and not on the page already
    // dropped.
    const Case cases[] = {
        {"blanks after the name", [&] { screen->nombreField()->setText(QStringLiteral("Acme Logística   ")); }, false},
        {"code in lower case", [&] { screen->codigoField()->setText(QStringLiteral("acm1234")); }, false},
        {"same colour, other alpha",
         [&] {
             // Alpha 40 with red, green and blue untouched: a different QColor, but the same
             // company colour for the dirty check.
             QColor c = stored;
             c.setAlpha(40);
             screen->setColorEmpresa(c);
         },
         false},
        {"another name", [&] { screen->nombreField()->setText(QStringLiteral("Acme Sur")); }, true},
        {"another colour", [&] { screen->setColorEmpresa(QColor(Qt::red)); }, true},
        {"a logo marked for removal", [&] { screen->_marcarLogoComoEliminado(true); }, true},
    };
    // The snapshot of the untouched form. No case saves, so each reopened form has to give the
    // same one again.
    const QString baseline = screen->saveSnapshot();
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(screen->hasPendingChanges(), c.pending) << c.name;
        // Back to the loaded form for the next case.
        nav->replaceAll(new QWidget);
        // Loading afresh, rather than undoing the edit, keeps one case from leaking into the next.
        screen = settings();
        EXPECT_EQ(screen->saveSnapshot(), baseline);
    }
}

TEST_F(CompanyScreensTest, AutomaticSendingIsStoredAtOnceAndStaysAPendingChange)
{
    auto* screen = settings();
    auto* toggle = screen->findChild<QCheckBox*>(QStringLiteral("autoSwitch"));
    ASSERT_NE(toggle, nullptr);
    // The click alone must store the switch; no save is called in this test.
    toggle->click();
    // The write ends after the click returns, so the stored document is polled until the flag
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT(read(QStringLiteral("empresas/A")).value("envioAutomatico").toBool(), 30000);
    const QVariantMap doc = read(QStringLiteral("empresas/A"));
    // The switch lives in two places, the flag envioAutomatico and payrollCycle.enabled, and both
    // must agree. The report language is written along with them, here the Spanish of the screen.
    EXPECT_TRUE(doc.value("payrollCycle").toMap().value("enabled").toBool());
    EXPECT_EQ(doc.value("reportLanguage").toString(), QStringLiteral("es"));
    // Storing the switch does not take over the form as its new saved state, so the screen still
    // reports a change afterwards.
    EXPECT_TRUE(screen->hasPendingChanges());
}

TEST_F(CompanyScreensTest, NoSaveAfterAFailedLoad)
{
    // radio_km holds a word where a number belongs, which makes the load fail. nombreAdmin is
    // there as a value that a save from the unfilled form could replace.
    put("empresas/A", {{"nombre", "Acme"},
                       {"superAdminUid", "owner"},
                       {"codigo", "ACM1234"},
                       {"radio_km", "lejos"},
                       {"nombreAdmin", "Norma"}});
    auto* screen = settings();
    EXPECT_EQ(screen->page(), EditarEmpresaScreen::Page::failed);
    // Name and address are filled in validly, so that the save is stopped by the failed load and
    // not by an empty field.
    screen->nombreField()->setText(QStringLiteral("Otro"));
    screen->emailField()->setText(QStringLiteral("x@y.com"));
    run(screen->_guardar());
    const QVariantMap doc = read(QStringLiteral("empresas/A"));
    EXPECT_EQ(doc.value("nombre").toString(), QStringLiteral("Acme"));
    EXPECT_EQ(doc.value("nombreAdmin").toString(), QStringLiteral("Norma"));  // no default written over it
    // The stored company had no payrollCycle; its absence afterwards shows that the save did not
    // add a part of its own either.
    EXPECT_FALSE(doc.contains("payrollCycle"));
}

TEST_F(CompanyScreensTest, FullSaveWritesTheFormAndRefusesABadEmail)
{
    auto* screen = settings();
    // The text begins with a valid address, but a line break and a further header line follow. It
    // must be judged as a whole and refused.
    screen->emailField()->setText(QStringLiteral("a@acme.com\r\nBcc: x@evil.com"));
    run(screen->_guardar());
    EXPECT_EQ(screen->emailField()->error(), AppTexts::emailNoValido(QStringLiteral("es")));
    // The error follows a language change; the typed address stays.
    const QString typed = screen->emailField()->text();
    run(language.cambiarIdioma(QStringLiteral("de")));
    EXPECT_EQ(screen->emailField()->error(), AppTexts::emailNoValido(QStringLiteral("de")));
    // Compared with what the field returned earlier, not with the literal above, so the check
    // holds whatever the field made of the line break.
    EXPECT_EQ(screen->emailField()->text(), typed);
    run(language.cambiarIdioma(QStringLiteral("es")));
    // The refused save left the seeded address in the store.
    EXPECT_EQ(read(QStringLiteral("empresas/A")).value("emailAdmin").toString(), QStringLiteral("jefe@acme.com"));

    // The same screen is used again: an earlier error must not block a save once the address is
    // valid.
    screen->emailField()->setText(QStringLiteral("nuevo@acme.com"));
    screen->codigoField()->setText(QStringLiteral("nuevo1"));
    run(screen->_guardar());
    const QVariantMap doc = read(QStringLiteral("empresas/A"));
    EXPECT_EQ(doc.value("emailAdmin").toString(), QStringLiteral("nuevo@acme.com"));
    // The code is stored in capitals: "nuevo1" typed, "NUEVO1" kept. This fits the dirty check,
    // which ignores the case of the code.
    EXPECT_EQ(doc.value("codigo").toString(), QStringLiteral("NUEVO1"));
}

TEST(WorkerCleanupSheetRules, SubmitNeedsACompleteRangeAndMonthsAreWhole)
{
    using S = WorkerCleanupScope;
    const QDate d1(2024, 2, 10), d2(2024, 2, 12);
    // Month and all need no dates. A custom range needs both ends in order: the 10th alone, the
    // 12th alone and 12th to 10th are refused, while 10th to 10th passes as a range of one day.
    const struct {
        S scope;
        std::optional<QDate> start, end;
        bool ok;
    } cases[] = {{S::month, {}, {}, true},        {S::all, {}, {}, true},          {S::customRange, d1, {}, false},
                 {S::customRange, {}, d2, false}, {S::customRange, d2, d1, false}, {S::customRange, d1, d1, true},
                 {S::customRange, d1, d2, true}};
    for (const auto& c : cases)
        EXPECT_EQ(WorkerCleanupSheet::_canSubmitCleanupSelection(c.scope, c.start, c.end), c.ok);
    // Any day stands for its whole month. February 2024 is a leap month, so the 17th gives the 1st
    // to the 29th; a fixed length of 28 days would fail here.
    const auto [first, last] = WorkerCleanupSheet::monthDays(QDate(2024, 2, 17));
    EXPECT_EQ(first, QDate(2024, 2, 1));
    EXPECT_EQ(last, QDate(2024, 2, 29));

    WorkerCleanupSheet sheet({{"a", "", "Ana", true}, {"b", "", "Bea", false}}, QColor(Qt::blue));
    sheet.setScope(S::customRange);
    EXPECT_FALSE(sheet.submitButton()->isEnabled());
    // The end is set first, to the 10th. The start then goes to the 12th, which would turn the
    // range round, so the end moves to the 12th as well and the button works with a one-day range.
    sheet.setRangeEnd(d1);
    sheet.setRangeStart(d2);  // after the end: the end follows
    EXPECT_EQ(sheet.selection().end, d2);
    EXPECT_TRUE(sheet.submitButton()->isEnabled());
}

TEST_F(CompanyScreensTest, SettingsHoldTheCleanupRowsForOwnersOnly)
{
    auto* form = settings();
    ASSERT_EQ(form->page(), EditarEmpresaScreen::Page::form);
    ASSERT_NE(form->cleanupPanel(), nullptr);
    // The rows appear after the form itself, so their arrival is awaited separately.
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->cleanupPanel()->rowsShown(); }));
    // isVisibleTo asks whether the panel would show within the form, whatever the state of the
    // window around it.
    EXPECT_TRUE(form->cleanupPanel()->isVisibleTo(form));
    signIn(QStringLiteral("sup"));
    EXPECT_EQ(settings()->page(), EditarEmpresaScreen::Page::locked) << "the lock page, no rows";
}

// One worker's records of a month: listed, chosen in the sheet, counted,
// confirmed, deleted with their samples, written to the history, and the
// form back to the stored company.
TEST_F(CompanyScreensTest, WorkerCleanupOfAMonthFromTheSettings)
{
    // Ana can be found under two keys, her document id "w" and her uid "ana-uid". Records may name
    // her by either, and the cleanup has to follow both.
    put("empresas/A/trabajadores/w", {{"nombre", "Ana"}, {"uid", "ana-uid"}, {"activo", true}});
    put("empresas/A/trabajadores/z", {{"nombre", "Zoe"}, {"activo", false}});
    for (const char* id : {"f1", "f2"})
        put(QStringLiteral("empresas/A/registros/") + id, {{"workerUid", "w"}, {"fecha", "2024-02-10"}});
    // f3 uses the uid and falls on the last day of February; m1 is dated one day later. Together
    // they fix the upper edge of the month: the 29th goes, 1 March stays.
    put("empresas/A/registros/f3", {{"workerUid", "ana-uid"}, {"fecha", "2024-02-29"}});
    put("empresas/A/registros/m1", {{"workerUid", "w"}, {"fecha", "2024-03-01"}});
    // Same day as f1 but another worker, so a cleanup that went by date alone would be caught.
    put("empresas/A/registros/o1", {{"workerUid", "otro"}, {"fecha", "2024-02-10"}});
    // A sample belongs to a record through registroId. u1 has to go with f1, while u2 stays
    // because its record m1 does.
    put("empresas/A/ubicaciones/u1", {{"registroId", "f1"}, {"fecha", "2024-02-10"}});
    put("empresas/A/ubicaciones/u2", {{"registroId", "m1"}, {"fecha", "2024-03-01"}});
    auto* form = settings();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->cleanupPanel()->rowsShown(); }));
    // An edit left unsaved on purpose. The end of the test expects the stored name in its place,
    // which proves that the form was reloaded after the cleanup.
    form->nombreField()->setText(QStringLiteral("Editado sin guardar"));

    // The task is kept and not run to its end here: it waits for the sheet and the dialog, which
    // the test answers below. Waiting for it now would never finish.
    auto task = form->cleanupPanel()->_borrarRegistrosTrabajador();
    WorkerCleanupSheet* sheet = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = window->findChild<WorkerCleanupSheet*>()) != nullptr; }));
    // A missing combo box gives an empty list, so the size check below fails in place of a null
    // pointer being used.
    const QStringList listed = [&] {
        QStringList out;
        auto* combo = sheet->findChild<QComboBox*>();
        for (int i = 0; combo && i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }();
    // Ana, Zoe and the three nameless workers of the fixture.
    ASSERT_EQ(listed.size(), 5);
    EXPECT_EQ(listed.first(), QStringLiteral("Ana"));
    EXPECT_TRUE(listed.last().startsWith(QStringLiteral("Zoe · "))) << "inactive ones last, marked";
    // Entry 0 is Ana, as the check of the first item has just shown.
    sheet->setTarget(0);
    sheet->setMonth(QDate(2024, 2, 17));
    sheet->submitButton()->click();

    AppDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = window->findChild<AppDialog*>()) != nullptr; }));
    // The question must name the month about to be deleted, not the day passed to setMonth.
    EXPECT_TRUE(dialog->messageLabel()->text().contains(QStringLiteral("02/2024")));
    // The last button confirms and the first one cancels; the next test uses the first.
    dialog->actionButtons().last()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return task.isReady(); }));

    for (const char* gone : {"f1", "f2", "f3"})
        EXPECT_FALSE(exists(QStringLiteral("empresas/A/registros/") + gone)) << gone;
    EXPECT_TRUE(exists(QStringLiteral("empresas/A/registros/m1")));
    EXPECT_TRUE(exists(QStringLiteral("empresas/A/registros/o1")));
    EXPECT_FALSE(exists(QStringLiteral("empresas/A/ubicaciones/u1")));
    EXPECT_TRUE(exists(QStringLiteral("empresas/A/ubicaciones/u2")));
    // One cleanup makes one history entry, however many documents it removes.
    const auto history = run(db->collection(QStringLiteral("empresas/A/historial_admin")).get());
    ASSERT_EQ(history.size(), 1);
    const QVariantMap entry = history.docs()[0].data();
    EXPECT_EQ(entry.value("action").toString(), QStringLiteral("cleanup_worker_records_month"));
    EXPECT_EQ(entry.value("actorUid").toString(), QStringLiteral("owner"));
    const QVariantMap details = entry.value("details").toMap();
    EXPECT_EQ(details.value("startDate").toString(), QStringLiteral("2024-02-01"));
    EXPECT_EQ(details.value("endDate").toString(), QStringLiteral("2024-02-29"));
    // Three records, f1, f2 and f3, and one sample, u1: the counts are of documents really deleted
    // and kept apart by kind.
    EXPECT_EQ(details.value("registrosDeleted").toInt(), 3);
    EXPECT_EQ(details.value("ubicacionesDeleted").toInt(), 1);
    // The reload of the form may end after the task is ready, so the name is awaited.
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->nombreField()->text() == QStringLiteral("Acme Logística"); }))
        << "the stored company is back in the form";
}

// "All" asks for the worker's name to be typed before its button works.
TEST_F(CompanyScreensTest, WorkerCleanupOfEverythingNeedsTheNameTyped)
{
    put("empresas/A/trabajadores/w", {{"nombre", "Ana"}, {"activo", true}});
    put("empresas/A/registros/f1", {{"workerUid", "w"}, {"fecha", "2024-02-10"}});
    auto* form = settings();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->cleanupPanel()->rowsShown(); }));
    // Kept open as in the month test, since the sheet and the typed confirmation are still to be
    // answered.
    auto task = form->cleanupPanel()->_borrarRegistrosTrabajador();
    WorkerCleanupSheet* sheet = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = window->findChild<WorkerCleanupSheet*>()) != nullptr; }));
    sheet->setScope(WorkerCleanupScope::all);
    sheet->submitButton()->click();
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = window->findChild<AppDialog*>()) != nullptr; }));
    QLineEdit* typed = ConfirmDialog::typedField(dialog);
    ASSERT_NE(typed, nullptr);
    // Disabled at first, because the field is empty; it follows the text from here on.
    QPushButton* confirm = dialog->actionButtons().last();
    EXPECT_FALSE(confirm->isEnabled());
    typed->setText(QStringLiteral("ana"));
    EXPECT_FALSE(confirm->isEnabled()) << "case counts";
    typed->setText(QStringLiteral("  Ana "));
    EXPECT_TRUE(confirm->isEnabled()) << "surrounding blanks do not";
    dialog->actionButtons().first()->click();  // cancel
    // Cancelling has to end the task too, and the record must still be there afterwards.
    ASSERT_TRUE(testsupport::waitUntil([&] { return task.isReady(); }));
    EXPECT_TRUE(exists(QStringLiteral("empresas/A/registros/f1")));
}

// The worker sheet in each scope, for a person to look at.
TEST_F(CompanyScreensTest, WorkerCleanupSheetGrabs)
{
    // Holds the sheet of the current picture. The first callback hands out whatever the second one
    // built last, and building the next sheet destroys the one before.
    std::unique_ptr<WorkerCleanupSheet> sheet;
    const QList<WorkerCleanupTarget> targets{{"w", "", "Ana López", true}, {"z", "", "Zoe", false}};
    int n = 0;
    const bool grabbed = grabAll(
        QStringLiteral("worker_cleanup_sheet"), [&]() -> QWidget* { return sheet.get(); },
        [&](const QString&, bool, QSize size) {
            sheet = std::make_unique<WorkerCleanupSheet>(targets, QColor::fromRgba(0xFF0E7C66));
            // The counter runs on from one picture to the next, so the scopes take turns: 0, 1, 2,
            // then 0 again.
            sheet->setScope(WorkerCleanupScope(n++ % 3));
            // At most 640 wide on the desktop; a narrower window sets the width itself.
            sheet->resize(std::min(640, size.width()), sheet->sizeHint().height());
            sheet->show();
            settle(50);
            // No dates are chosen in these sheets, so a custom range is incomplete and its button
            // stays off, while the other scopes can be submitted at once.
            EXPECT_EQ(sheet->submitButton()->isEnabled(), sheet->selection().scope != WorkerCleanupScope::customRange);
        });
    if (!grabbed)
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
}

// The fixed position of a kiosk: only the company's owner finds it in the
// settings; it is kept at once in this device's preferences, offered from
// the zone centre, refused when the coordinates make no place.
TEST_F(CompanyScreensTest, TheOwnerSetsThisDevicesFixedPositionFromTheSettings)
{
    // A super user who may edit the settings is no owner: no card.
    put("empresas/A/members/su", {{"uid", "su"},
                                  {"role", "superUser"},
                                  {"status", "active"},
                                  {"permissions", QVariantMap{{"canEditCompanySettings", true}}}});
    signIn(QStringLiteral("su"));
    auto* other = settings();
    ASSERT_EQ(other->page(), EditarEmpresaScreen::Page::form);
    // The card object exists for this user as well, but hidden; the test therefore asks for
    // visibility and not for a null pointer.
    EXPECT_FALSE(other->devicePositionCard()->isVisibleTo(other));

    signIn(QStringLiteral("owner"));
    auto* form = settings();
    ASSERT_EQ(form->page(), EditarEmpresaScreen::Page::form);
    DevicePositionCard* card = form->devicePositionCard();
    ASSERT_TRUE(card->isVisibleTo(form));
    EXPECT_EQ(card->estado()->text(), AppTexts::sinConfigurar("es"));
    // With no position kept there is nothing to remove, so the button is hidden.
    EXPECT_FALSE(card->botonQuitar()->isVisibleTo(card));

    // Impossible places are refused in the form; nothing is kept.
    const struct {
        // 91 lies beyond the latitude limit of 90 and -180.5 beyond the longitude limit of 180, so
        // one field is marked in each of these rows. In the last row a word and an empty text are
        // no numbers, and both are marked.
        const char* lat;
        const char* lon;
        bool latBad, lonBad;
    } bad[] = {{"91", "0", true, false}, {"40", "-180.5", false, true}, {"norte", "", true, true}};
    for (const auto& c : bad) {
        card->campoLatitud()->setText(QString::fromLatin1(c.lat));
        card->campoLongitud()->setText(QString::fromLatin1(c.lon));
        // Called directly and awaited, so that the check for a kept position comes after the
        // attempt has ended and not before it began.
        run(card->guardar());
        EXPECT_EQ(card->campoLatitud()->hasError(), c.latBad) << c.lat;
        EXPECT_EQ(card->campoLongitud()->hasError(), c.lonBad) << c.lon;
        EXPECT_FALSE(DevicePositionService::leer(QStringLiteral("A"))) << c.lat << "," << c.lon;
    }

    // The zone's centre, offered and kept; a comma is a decimal mark too.
    ASSERT_TRUE(card->botonCentroZona()->isVisibleTo(card));
    card->botonCentroZona()->click();
    // Parsed before comparing, so the check concerns the number and not the way it is written in
    // the field.
    EXPECT_EQ(DevicePositionCard::leerCoordenada(card->campoLatitud()->text()), std::optional<double>(40.416775));
    // The seeded longitude once more, now with a comma. It has to be stored as -3.70379, the same
    // value as with a point.
    card->campoLongitud()->setText(QStringLiteral("-3,70379"));
    card->botonGuardar()->click();
    ASSERT_TRUE(testsupport::waitUntil([] { return DevicePositionService::leer(QStringLiteral("A")).has_value(); }));
    const auto fija = DevicePositionService::leer(QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(fija->latitud, 40.416775);
    EXPECT_DOUBLE_EQ(fija->longitud, -3.70379);
    // The position also records who fixed it, here the signed-in owner.
    EXPECT_EQ(fija->fijadaPor, QStringLiteral("owner"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return card->estado()->text() == AppTexts::posicionFijada("es"); }));
    EXPECT_TRUE(card->botonQuitar()->isVisibleTo(card));
    EXPECT_FALSE(form->hasPendingChanges()) << "the device's position is no change of the company";
    shot(QStringLiteral("company_settings_device_position_es"), card);

    card->botonQuitar()->click();
    // Removal ends after the click, so it is awaited before the button is checked again.
    EXPECT_TRUE(testsupport::waitUntil([] { return !DevicePositionService::leer(QStringLiteral("A")).has_value(); }));
    EXPECT_FALSE(card->botonQuitar()->isVisibleTo(card));
}

TEST_F(CompanyScreensTest, Grabs)
{
    // Without this folder the test still runs through both languages, themes and widths and checks
    // that the window can be drawn; just the files are left out.
    const QString shots = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    for (const char* lang : {"es", "ar"}) {
        run(language.cambiarIdioma(QString::fromLatin1(lang)));
        auto* hub = open(
            new GestionEmpresaScreen({.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme Logística"}));
        hub->selectTab(hub->tabIds().indexOf(QStringLiteral("settings")));
        auto* embedded = hub->findChild<EditarEmpresaScreen*>();
        ASSERT_NE(embedded, nullptr);
        // Run here because open() waited for the hub alone.
        run(embedded->load());
        for (bool dark : {false, true}) {
            run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            // Widgets handed to deleteLater go now, so that none left over from before the theme
            // change appears in the picture.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                window->resize(size);
                // Gives the new size time to reach the layout; the next line then waits until the
                // picture stops changing.
                QTest::qWait(40);
                testsupport::waitForStillLook(window.get());
                const QImage image = window->grab().toImage();
                EXPECT_FALSE(image.isNull());
                if (!shots.isEmpty())
                    image.save(QStringLiteral("%1/company_hub_%2_%3_%4.png")
                                   .arg(shots, QString::fromLatin1(lang),
                                        dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                   .arg(size.width()));
            }
        }
        // The theme loop ends in dark. Going back to light puts the settings pages and the form
        // slices below in one known theme.
        run(theme.setThemeMode(ThemeMode::light));
        auto* page = settings();
        for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
            window->resize(size);
            QTest::qWait(40);
            if (!shots.isEmpty())
                window->grab().save(QStringLiteral("%1/company_settings_page_%2_%3.png")
                                        .arg(shots, QString::fromLatin1(lang))
                                        .arg(size.width()));
            // The whole form, top to bottom, in window-high slices.
            auto* form = page->findChild<QWidget*>(QStringLiteral("formCentre"));
            testsupport::waitForStillLook(window.get());
            // Steps of 800 with the last slice cut to what remains: a form 2000 high gives slices
            // of 800, 800 and 400, numbered 0 to 2. With no form or no folder the loop does not
            // start.
            for (int y = 0, n = 0; form && !shots.isEmpty() && y < form->height(); y += 800, ++n)
                form->grab(QRect(0, y, form->width(), std::min(800, form->height() - y)))
                    .save(QStringLiteral("%1/company_settings_form_%2_%3_%4.png")
                              .arg(shots, QString::fromLatin1(lang))
                              .arg(size.width())
                              .arg(n));
        }
    }
}

}  // namespace

namespace {

// The settings page opened on its own, its whole form in each language,
// theme and width, for a person to compare.
TEST_F(CompanyScreensTest, SettingsFormGrabs)
{
    auto* page = settings();
    // The pictures are of the form, so a locked or failed page stops the test here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->page() == EditarEmpresaScreen::Page::form; }));
    // The form is looked up at each call and not held, so a rebuilt one would be found again. If
    // there is none, the whole page is taken.
    const bool grabbed = grabAll(QStringLiteral("company_settings_whole_form"), [&]() -> QWidget* {
        auto* form = page->findChild<QWidget*>(QStringLiteral("formCentre"));
        return form ? form : page;
    });
    if (!grabbed)
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
}

}  // namespace
