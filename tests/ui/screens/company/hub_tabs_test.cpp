// The company hub as its owner uses it: the hub opened with its route's
// arguments from the page below it, its categories and administrators tabs
// worked through their controls, the settings' time-zone chooser and logos,
// deleting the company, and where each flow leaves the owner.

#include "screens/company/categoria_editor_sheet.h"
#include "screens/company/editar_empresa_screen.h"
#include "screens/company/gestion_admins_screen.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/company/gestion_empresa_screen.h"
#include "screens/company/record_cleanup_panel.h"
#include "support/ids.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "platform/clock/clock.h"
#include "platform/image_cache/module/network_image_cache.h"
#include "platform/mail/mail_message.h"
#include "platform/storage/local_file_storage.h"
#include "services/access_policy.h"
#include "services/company/empresa_settings_service.h"
#include "services/reports/email_service.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_text_field.h"
#include "widgets/choice_sheet.h"
#include "widgets/confirm_dialog.h"
#include "widgets/floating_action_button.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

using testsupport::run;
using testsupport::waitUntil;

// Every label text shown under `root`.
QStringList shownTexts(QWidget* root)
{
    // The search goes through the whole widget tree, so labels on pages that are not showing are
    // found too. isVisibleTo(root) drops those, and it asks only about visibility up to `root`, so
    // the answer does not depend on whether the window itself is on screen.
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root))
            out.append(l->text());
    return out;
}

// Compares whole label texts, not parts of them: "Walter" is not found in a label reading "Walter
// Ruiz". The "no raw id" checks built on shownTexts therefore only rule out a label that is
// exactly the id.
bool showsText(QWidget* root, const QString& text)
{
    return shownTexts(root).contains(text);
}

// Gives each test company A with its super administrator "owner" already signed in and one active
// category. Tests either go through openHub() and tab(), or show a settings screen on its own when
// the hub plays no part. Several tests write "empresas/A" again with the fields they need, before
// they open the screen that reads them.
class HubTabsTest : public testsupport::ScreenTest {
protected:
    HubTabsTest() : ScreenTest(Store::file) {}
    void SetUp() override
    {
        // The base class goes first, so that the documents below and the sign-in act on the store
        // and session it has set up.
        ScreenTest::SetUp();
        // What is left out matters as well: with no payroll cycle the zone button reads UTC, and
        // with no logo address the logo tiles start as a prompt.
        put("empresas/A", {{"nombre", "Acme"},
                           {"emailAdmin", "jefe@acme.com"},
                           {"codigo", "ACM1234"},
                           {"superAdminUid", "owner"},
                           {"admins", QVariantList{"owner"}}});
        // The link between owner and company is written on both sides: "superAdminUid" and
        // "admins" in the company, "empresasAdmin" in the profile. Keep the two in step when
        // changing either.
        put("users/owner/perfil/data", {{"rol", "superAdmin"},
                                        {"nombre", "Olga"},
                                        {"email", "owner@x.com"},
                                        {"empresasAdmin", QVariantList{"A"}}});
        // Both members of each twin pair agree at the start, so a later difference between them
        // can only come from the action under test. This single category is why the header's chip
        // first reads "1 ".
        put("empresas/A/categorias/c1", {{"nombre", "Cocina"},
                                         {"color_hex", "#EF4444"},
                                         {"activo", true},
                                         {"isActive", true},
                                         {"sortOrder", 1000},
                                         {"orden", 1000}});
        // Signing in comes last, so the profile and the company are already in the store when the
        // session begins.
        signIn(QStringLiteral("owner"));
    }

    // The hub as the workspace opens it: pushed over the page below with its
    // route's arguments; `result` gets what it closes with.
    GestionEmpresaScreen* openHub(QVariant* result = nullptr, bool* closed = nullptr)
    {
        // A plain page to push from. It also gives the hub something to go back to, which the
        // tests of goBack() and of deletion need.
        auto* base = new QWidget;
        show(base);
        // The lambda captures nothing and gets its values as parameters on purpose: a coroutine
        // copies its parameters into its own frame, while captures would live in the temporary
        // lambda object, gone at the end of this statement although the coroutine is still
        // waiting.
        hubTask_ = std::make_unique<QCoro::Task<>>([](QWidget* base, QVariant* result, bool* closed) -> QCoro::Task<> {
            // Named first: GCC 12 destroys temporaries made inside a co_await twice.
            GestionEmpresaScreenArgs args{.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme"};
            // Resumes only when the hub closes. Until then the task stays suspended, and `result`
            // and `closed` must go on pointing at live variables of the test.
            const QVariant r = co_await AppRoutes::push(base, std::move(args));
            // The result is written before the flag, so a test that waits for `closed` can read
            // `result` straight away.
            if (result)
                *result = r;
            if (closed)
                *closed = true;
        }(base, result, closed));
        GestionEmpresaScreen* hub = nullptr;
        // Waiting for the route alone is not enough: the tests go on to use tabs and controls that
        // depend on the owner's permissions. If the wait runs out, the test is marked as failed
        // but goes on, and the pointer may be null.
        EXPECT_TRUE(waitUntil([&] { return (hub = top<GestionEmpresaScreen>()) && hub->permissionsLoaded(); }));
        return hub;
    }

    // Switches by the tab's id rather than by a fixed position, then waits until a screen of type
    // S exists under the hub, since it may be built only after the switch. The screen can still be
    // loading when it is returned, so callers wait for its own sign of being ready, such as page()
    // or loaded().
    template <class S> S* tab(GestionEmpresaScreen* hub, const QString& id)
    {
        hub->selectTab(hub->tabIds().indexOf(id));
        S* screen = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (screen = hub->findChild<S*>()) != nullptr; }));
        return screen;
    }

    // A chip that does not exist yet gives an empty string, so a waiting test that asks for
    // startsWith("1 ") simply keeps waiting instead of reading through a null pointer.
    static QString chipText(GestionEmpresaScreen* hub, const char* name)
    {
        auto* chip = hub->findChild<StateChip*>(QLatin1String(name));
        return chip ? chip->text() : QString();
    }

    // Unlike openHub() and tab(), a timeout here records no failure by itself, so callers must
    // assert on the returned pointer before they press a button.
    AppDialog* waitForDialog()
    {
        AppDialog* d = nullptr;
        waitUntil([&] { return (d = window->findChild<AppDialog*>()) != nullptr && d->isVisible(); });
        return d;
    }

    // Holds the pushed hub's pending task beyond openHub(), up to the hub's closing. Another
    // openHub() replaces it, so wait for the first hub to close before opening a second one.
    std::unique_ptr<QCoro::Task<>> hubTask_;
};

// The categories tab: the hub's own "Nueva" opens the editor, a category
// created there is counted in the header, and switching one off writes both
// of its twin keys (the hub counts "activo", the list reads "isActive").
TEST_F(HubTabsTest, CategoriesTabCreatesCountsAndSwitchesOff)
{
    GestionEmpresaScreen* hub = openHub();
    // The blank after the digit is part of the test: "1 " does not match a chip that starts with
    // "10" or "12".
    ASSERT_TRUE(waitUntil([&] { return chipText(hub, "chipCategorias").startsWith(QStringLiteral("1 ")); }));
    auto* categorias = tab<GestionCategoriasScreen>(hub, QStringLiteral("categories"));
    // Both conditions are needed: the card shows that the list has loaded, and puedeGestionar()
    // that the owner's right to change it is known.
    ASSERT_TRUE(waitUntil([&] { return categorias->puedeGestionar() && categorias->cards().size() == 1; }));

    auto* fab = hub->findChild<FloatingActionButton*>(QStringLiteral("hubFab"));
    ASSERT_TRUE(fab);
    ASSERT_TRUE(waitUntil([&] { return fab->isVisible(); })) << "the hub's own category button";
    EXPECT_EQ(fab->text(), AppTexts::nueva(QStringLiteral("es")));
    fab->click();
    CategoriaEditorSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<CategoriaEditorSheet*>()) != nullptr; }));
    // The blanks around the name must not stop the save. Only the number of cards is checked
    // afterwards, not the stored name.
    sheet->nameField()->lineEdit()->setText(QStringLiteral(" Barra "));
    sheet->save();
    ASSERT_TRUE(waitUntil([&] { return categorias->cards().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return chipText(hub, "chipCategorias").startsWith(QStringLiteral("2 ")); }))
        << chipText(hub, "chipCategorias").toStdString();

    // Switching "Cocina" off through its card's first button.
    CategoriaCard* cocina = nullptr;
    // Looked up by id, because with "Barra" added the position of "Cocina" in the list is not
    // something this test settles.
    for (CategoriaCard* card : categorias->cards())
        if (card->id() == QLatin1String("c1"))
            cocina = card;
    ASSERT_TRUE(cocina);
    auto buttons = cocina->findChildren<AppIconButton*>();
    // The switch is picked by its position among the card's buttons, so the exact count guards the
    // pick: if a button is added or removed, the test stops here instead of pressing a different
    // action.
    ASSERT_EQ(buttons.size(), 4);
    buttons.first()->click();
    // Waits on the key the list reads, then takes one fresh copy of the document and checks both
    // twins in it.
    ASSERT_TRUE(
        waitUntil([&] { return !read(QStringLiteral("empresas/A/categorias/c1")).value("isActive").toBool(); }));
    const QVariantMap off = read(QStringLiteral("empresas/A/categorias/c1"));
    EXPECT_FALSE(off.value("isActive").toBool());
    EXPECT_FALSE(off.value("activo").toBool());
    // Two categories still exist, but the chip goes from 2 back to 1: it counts the active ones,
    // and only "Barra" is active now.
    EXPECT_TRUE(waitUntil([&] { return chipText(hub, "chipCategorias").startsWith(QStringLiteral("1 ")); }))
        << chipText(hub, "chipCategorias").toStdString();
}

// The administrators tab: worker supervisors by name, removable; pending
// promotions by the worker's name; the super users' e-mail line; an account
// named by its uid for either role; the not-found notice.
TEST_F(HubTabsTest, AdministratorsTabNamesEveryoneAndRemovesWorkerSupervisors)
{
    put("empresas/A", {{"nombre", "Acme"},
                       {"superAdminUid", "owner"},
                       {"admins", QVariantList{"owner"}},
                       {"adminWorkerIds", QVariantList{"w1", " gone "}},
                       {"pendingAdminWorkerIds", QVariantList{"w3"}},
                       {"pendingAdminEmails", QVariantList{"nuria@x.com"}}});
    put("empresas/A/trabajadores/w1", {{"nombre", "Walter"}, {"activo", true}});
    put("empresas/A/trabajadores/w3", {{"nombre", "Pedro"}, {"activo", true}});
    put("empresas/A/trabajadores/w4", {{"nombre", "Nuria"}, {"uid", "nuria@x.com"}, {"activo", true}});
    // This membership has no display name, so the address is what the test can look for in the
    // super user's row.
    put("empresas/A/members/su", {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}, {"email", "sol@x.com"}});
    // Two accounts with no tie to the company yet. They are added further down by uid, one as
    // supervisor and the other as super user.
    put("users/cuenta/perfil/data", {{"rol", "worker"}, {"nombre", "Carla"}, {"email", "carla@x.com"}});
    put("users/target/perfil/data", {{"rol", "worker"}, {"nombre", "Tomás"}});

    GestionEmpresaScreen* hub = openHub();
    auto* admins = tab<GestionAdminsScreen>(hub, QStringLiteral("admins"));
    ASSERT_TRUE(waitUntil([&] { return admins->loaded() && admins->puedeGestionar(); }));
    // Once Walter's name has appeared, the label texts are copied once, so the checks that follow
    // describe the same moment of the page.
    ASSERT_TRUE(waitUntil([&] { return showsText(admins, QStringLiteral("Walter")); }));
    const QStringList texts = shownTexts(admins);
    EXPECT_FALSE(texts.contains(QStringLiteral("w1"))) << "no raw worker id";
    EXPECT_TRUE(texts.contains(QStringLiteral("Pedro"))) << "a pending worker by name";
    EXPECT_FALSE(texts.contains(QStringLiteral("w3")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Nuria"))) << "a pending e-mail by its worker's name";
    EXPECT_TRUE(texts.contains(QStringLiteral("sol@x.com"))) << "the super user's e-mail line";
    EXPECT_FALSE(texts.contains(QStringLiteral("Olga"))) << "the company's super administrator is not listed";
    // A worker supervisor whose document is gone still has a card.
    EXPECT_EQ(admins->overview().workerSupervisors.size(), 2);

    // Walter's card has a remove action; it takes his id out of the list.
    QPushButton* remove = nullptr;
    // The row buttons share one object name, so the person is told apart by the accessible name,
    // which ends in ": Walter". The words before the colon depend on the language and are left
    // unchecked.
    for (QPushButton* b : admins->findChildren<QPushButton*>(QStringLiteral("rowAction")))
        if (b->accessibleName().endsWith(QStringLiteral(": Walter")))
            remove = b;
    ASSERT_TRUE(remove);
    remove->click();
    AppDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    // The last action button confirms and the first one backs out. The deletion test relies on the
    // same order, and the screenshot test uses first() to leave its dialog without resetting
    // anything.
    ask->actionButtons().last()->click();
    // The stored list and the page are waited for one after the other, because the card may still
    // be showing for a moment after the id has left the document.
    ASSERT_TRUE(waitUntil([&] {
        return !read(QStringLiteral("empresas/A")).value("adminWorkerIds").toList().contains(QStringLiteral("w1"));
    }));
    ASSERT_TRUE(waitUntil([&] { return !showsText(admins, QStringLiteral("Walter")); }));

    // An account named by its uid, as supervisor and as super user.
    admins->emailField()->setText(QStringLiteral("cuenta"));
    // run() comes back when the task has finished, so the document can be read at once without
    // waiting. The field takes a uid as well as an address: "cuenta" has no "@" and goes straight
    // into "admins".
    run(admins->addByEmail());
    EXPECT_TRUE(read(QStringLiteral("empresas/A")).value("admins").toList().contains(QStringLiteral("cuenta")));
    admins->superUserField()->setText(QStringLiteral(" target "));
    run(admins->addSuperUser());
    // The text was typed as " target " and the member document is found under "target", so the
    // blanks were removed before the uid became part of a path.
    EXPECT_EQ(read(QStringLiteral("empresas/A/members/target")).value("status").toString(), QStringLiteral("active"));

    // Nobody with that uid: the notice says the account must exist first.
    admins->superUserField()->setText(QStringLiteral("nadie"));
    run(admins->addSuperUser());
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->message(), AppTexts::usuarioDebeExistirPrimero("es"));
    // The notice alone would not prove the refusal, so the test also checks that no member
    // document was created for the unknown uid.
    EXPECT_FALSE(exists(QStringLiteral("empresas/A/members/nadie")));

    // An e-mail nobody uses waits as pending, in lower case; the notice
    // repeats it as typed.
    admins->emailField()->setText(QStringLiteral(" Nuevo.Jefe@X.com "));
    run(admins->addByEmail());
    EXPECT_TRUE(read(QStringLiteral("empresas/A")).value("pendingAdminEmails").toList().contains("nuevo.jefe@x.com"));
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->message(),
              AppTexts::supervisorPendientePorEmail("es", QStringLiteral("Nuevo.Jefe@X.com")));
}

// Pending promotions are one entry per person, named after the worker.
TEST(PendingPromotions, OnePerPersonByName)
{
    // Works on plain values without store or window, since pendingPromotions() needs only the
    // overview, the workers and a language. Three ids and four e-mails go in, and three people
    // come out.
    CompanyAdminsOverview o;
    o.adminWorkerIds = {QStringLiteral("sup")};
    // "w2" is a known worker and stays. "sup" is already in adminWorkerIds, so it is no longer
    // pending. "ghost" matches no worker and stays under a general name, with its id kept.
    o.pendingWorkerIds = {QStringLiteral("w2"), QStringLiteral("sup"), QStringLiteral("ghost")};
    o.pendingEmails = {QStringLiteral("Ana@X.com"), QStringLiteral("solo@x.com"), QStringLiteral("jefe@x.com"),
                       QStringLiteral("s@x.com")};
    o.admins = {{.uid = QStringLiteral("j"),
                 .nombre = QStringLiteral("Jefe"),
                 .email = QStringLiteral("jefe@x.com"),
                 .hasProfile = true,
                 .fotoUrl = {}}};
    const QList<PromotionWorker> workers{{.id = QStringLiteral("w2"),
                                          .nombre = QStringLiteral("Ana"),
                                          .uid = QStringLiteral("ana@x.com"),
                                          .fotoUrl = {},
                                          .candidate = false,
                                          .accountUid = std::nullopt},
                                         {.id = QStringLiteral("sup"),
                                          .nombre = QStringLiteral("Sara"),
                                          .uid = QStringLiteral("s@x.com"),
                                          .fotoUrl = {},
                                          .candidate = false,
                                          .accountUid = std::nullopt}};
    QStringList shown;
    for (const auto& p : GestionAdminsScreen::pendingPromotions(o, workers, QStringLiteral("es")))
        shown.append(p.nombre + QLatin1Char('|') + p.workerId + QLatin1Char('|') + p.email);
    EXPECT_EQ(shown, (QStringList{
                         "Ana|w2|ana@x.com",  // by id and by e-mail: once
                         AppTexts::supervisorPendiente("es") + "||solo@x.com",
                         AppTexts::trabajadorPendiente("es") + "|ghost|",
                     }));
}

// The time-zone chooser lists every zone, marks the chosen one, narrows to
// what is typed, and stores the pick at once.
TEST_F(HubTabsTest, TimeZoneChooserSearchesEveryZone)
{
    GestionEmpresaScreen* hub = openHub();
    auto* settings = tab<EditarEmpresaScreen>(hub, QStringLiteral("settings"));
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    auto* button = settings->findChild<QPushButton*>(QStringLiteral("zoneButton"));
    ASSERT_TRUE(button);
    // The company has no stored zone, and the button then reads UTC. The chooser must mark the
    // same value when it opens.
    EXPECT_EQ(button->text(), QStringLiteral("UTC"));
    button->click();
    ChoiceSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<ChoiceSheet*>()) != nullptr; }));
    EXPECT_TRUE(sheet->isMarked(QStringLiteral("UTC")));
    // A lower bound and not an exact number, because the set of zones varies with the time-zone
    // data of the machine.
    EXPECT_GT(sheet->shownValues().size(), 300) << "the zones of the world, not ten";
    // Each text must leave exactly one zone. "buenos" matches inside a longer name, "TOKYO"
    // matches whatever the case, and "new york" matches "New_York", so a typed blank stands for
    // the underscore.
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"buenos", "America/Argentina/Buenos_Aires"}, {"TOKYO", "Asia/Tokyo"}, {"new york", "America/New_York"}};
    for (const Case& c : cases) {
        sheet->searchField()->lineEdit()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(sheet->shownValues(), QStringList{QString::fromLatin1(c.expected)}) << c.typed;
    }
    // A text that matches nothing empties the list, rather than leaving the previous matches or
    // the whole list standing.
    sheet->searchField()->lineEdit()->setText(QStringLiteral("zzzz"));
    EXPECT_TRUE(sheet->shownValues().isEmpty());
    // The search has to be narrowed again after "zzzz", so that Return finds Asia/Tokyo as the one
    // remaining match and picks it without a click.
    sheet->searchField()->lineEdit()->setText(QStringLiteral("tokyo"));
    QTest::keyClick(sheet->searchField()->lineEdit(), Qt::Key_Return);
    // The save button is not pressed here: the pick alone has to reach the store, where the zone
    // sits inside the "payrollCycle" map and not at the top of the company document.
    ASSERT_TRUE(waitUntil([&] {
        return read(QStringLiteral("empresas/A")).value("payrollCycle").toMap().value("timezone") == "Asia/Tokyo";
    }));
    EXPECT_EQ(button->text(), QStringLiteral("Asia/Tokyo"));
}

// A logo chosen, looked at in its preview, kept with "Usar esta", saved,
// and shown again from storage when the settings open next time; a stored
// address that does not load shows the error placeholder.
TEST_F(HubTabsTest, SavedLogoIsShownFromStorage)
{
    // Storage and the image cache as the program sets them up: the cache
    // shows the files of the storage folder.
    auto storage = std::make_shared<platform::LocalFileStorage>(dir.filePath(QStringLiteral("storage")));
    platform::ScopedService<platform::FileStorage> scoped(storage);
    platform::ImageCacheSettings cacheSettings;
    cacheSettings.folder = dir.filePath(QStringLiteral("image_cache"));
    // This must stay the same path as the one given to the storage above, because the saved logo
    // is written there and read back through this cache.
    cacheSettings.localFolders = {dir.filePath(QStringLiteral("storage"))};
    platform::ScopedService<platform::ImageCache> scopedCache(
        std::make_shared<platform::NetworkImageCache>(cacheSettings));
    // The extension is in capitals, as a picked file's may be. The format is passed to save() by
    // name, so writing the picture does not depend on the extension.
    const QString picked = dir.filePath(QStringLiteral("Logo.PNG"));
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(0xFF0E7C66));
    ASSERT_TRUE(image.save(picked, "PNG"));
    // Takes the place of the file dialog, which would otherwise wait for a person. The picker is
    // static and shared by later screens, so the end of the test clears it. The path is captured
    // by copy.
    EditarEmpresaScreen::setLogoPicker([picked](QWidget*) { return picked; });

    auto* settings = new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A")});
    show(settings);
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    // The argument chooses the logo: false is the light one, stored as "logoLightUrl", and true
    // the dark one, stored as "logoDarkUrl".
    EXPECT_EQ(settings->logoShows(false), EditarEmpresaScreen::LogoShows::prompt);
    // The task is kept and not passed to run(), because it ends only after a button in the preview
    // is pressed. Waiting for its end here would leave nobody to press it.
    auto pick = settings->_seleccionarLogo(false);
    QWidget* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = window->findChild<QWidget*>(QStringLiteral("logoPreviewSheet"))); }));
    preview->findChild<QPushButton*>(QStringLiteral("usarEsta"))->click();
    ASSERT_TRUE(waitUntil([&] { return pick.isReady(); }));
    // The tile already shows the picture before the save. The next steps then find out whether it
    // was really stored.
    EXPECT_EQ(settings->logoShows(false), EditarEmpresaScreen::LogoShows::logo);
    settings->emailField()->setText(QStringLiteral("jefe@acme.com"));
    run(settings->_guardar());
    const QString url = read(QStringLiteral("empresas/A")).value("logoLightUrl").toString();
    ASSERT_FALSE(url.isEmpty());

    // A new screen knows nothing of the pick made in the first one, so the logo it shows has to
    // come from the stored address.
    auto* again = new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A")});
    show(again);
    ASSERT_TRUE(waitUntil([&] { return again->page() == EditarEmpresaScreen::Page::form; }));
    // The form can be ready before the picture has loaded, so the tile's state is waited for
    // separately.
    EXPECT_TRUE(waitUntil([&] { return again->logoShows(false) == EditarEmpresaScreen::LogoShows::logo; }))
        << "the stored logo at " << url.toStdString() << " shows " << int(again->logoShows(false));
    // Saving the light logo must leave the dark one alone.
    EXPECT_EQ(again->logoShows(true), EditarEmpresaScreen::LogoShows::prompt);

    // A stored address that is no image anywhere: the error placeholder, and
    // the remove badge is still there.
    run(db->doc(QStringLiteral("empresas/A"))
            .update({{QStringLiteral("logoDarkUrl"), QStringLiteral("ftp://x/y.png")}}));
    // A third screen, made after the address was changed, so that it loads the company with the
    // broken address in it.
    auto* broken = new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A")});
    show(broken);
    ASSERT_TRUE(waitUntil([&] { return broken->page() == EditarEmpresaScreen::Page::form; }));
    EXPECT_TRUE(waitUntil([&] { return broken->logoShows(true) == EditarEmpresaScreen::LogoShows::error; }));
    // A logo that cannot be shown must still be removable, otherwise the owner would be stuck with
    // the bad address. isVisibleTo() checks the badge relative to its screen.
    auto* badge = broken->logoTile(true)->findChild<QAbstractButton*>();
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisibleTo(broken));
    // An empty function takes the test's picker out again, so later tests do not receive the path
    // of this test's file.
    EditarEmpresaScreen::setLogoPicker({});
}

// Deleting the company from the hub's settings: the hub closes with true,
// nothing of the company is left to grant anyone anything (its super user's
// membership went with it), and its access code is free for another company.
TEST_F(HubTabsTest, DeletedCompanyLeavesNoMembershipAndFreesItsCode)
{
    // The super user is tied to A on both sides, by the member document in the company and by the
    // list in the profile. After the deletion neither may give any rights in a company with the
    // same id.
    put("empresas/A/members/su", {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}});
    put("users/su/perfil/data", {{"rol", "worker"}, {"membershipCompanyIds", QVariantList{"A"}}});
    put("empresas/B", {{"nombre", "Beta"}, {"codigo", "BETA0001"}, {"superAdminUid", "other"}});
    put("users/other/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"B"}}});
    // A's code reserved as every save reserves it.
    {
        // The service takes a complete set of settings, so name, colour and report are copied from
        // what was loaded and only the code really changes, from ACM1234 to ACME2024.
        EmpresaSettingsService service;
        const auto loaded = run(service.cargar(QStringLiteral("A")));
        ASSERT_TRUE(loaded);
        EmpresaSettingsUpdate u;
        u.nombre = loaded->nombre;
        u.emailAdmin = QStringLiteral("jefe@acme.com");
        u.codigo = QStringLiteral("ACME2024");
        u.color = loaded->color;
        u.report = loaded->report;
        run(service.guardar(QStringLiteral("A"), u));
    }
    // Without this reservation the last part of the test would prove nothing, since a code that
    // was never taken is free anyway.
    ASSERT_TRUE(exists(QStringLiteral("codigosEmpresa/ACME2024")));

    QVariant result;
    bool closed = false;
    GestionEmpresaScreen* hub = openHub(&result, &closed);
    auto* settings = tab<EditarEmpresaScreen>(hub, QStringLiteral("settings"));
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    // The panel fills its rows after the form itself is ready, so the deletion is started only
    // once they are there.
    ASSERT_TRUE(waitUntil([&] { return settings->cleanupPanel()->rowsShown(); }));
    // The deletion stops at a dialog that this test has to answer, so it is started without
    // waiting for it. The test follows its progress by the hub's closing instead.
    async::reportingFailures(settings->cleanupPanel()->_eliminarEmpresa());
    AppDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    ask->actionButtons().last()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(result, QVariant(true));
    EXPECT_FALSE(exists(QStringLiteral("empresas/A")));
    // Checked apart from the company: the member document has a path of its own and could stay
    // behind when only "empresas/A" is removed.
    EXPECT_FALSE(exists(QStringLiteral("empresas/A/members/su")));

    // A new company later given the same id grants the old super user nothing.
    put("empresas/A", {{"nombre", "Otra"}, {"superAdminUid", "other"}});
    // Signed in as the old super user, whose profile was written with A among its companies. The
    // id exists again, so a refusal cannot be explained by a company that is not there.
    signIn(QStringLiteral("su"));
    EXPECT_FALSE(run(AccessPolicy::rightsIn(testsupport::empresaId(QStringLiteral("A")))).canViewRecords);

    // Another company may take the code now.
    signIn(QStringLiteral("other"));
    // Company B now saves the code that A held. The session was switched to "other" first, because
    // that account is B's super administrator.
    EmpresaSettingsService service;
    const auto beta = run(service.cargar(QStringLiteral("B")));
    ASSERT_TRUE(beta);
    EmpresaSettingsUpdate u;
    u.nombre = beta->nombre;
    u.emailAdmin = QStringLiteral("jefe@beta.com");
    u.codigo = QStringLiteral("ACME2024");
    u.color = beta->color;
    u.report = beta->report;
    run(service.guardar(QStringLiteral("B"), u));
    // The reservation has to name B. That it merely exists would not show that it changed hands.
    EXPECT_EQ(read(QStringLiteral("codigosEmpresa/ACME2024")).value("empresaId").toString(), QStringLiteral("B"));
}

// The access code as typed: too short is the field's own error, blanks
// around a short code pass the field but the save refuses them in its
// notice; nothing is written either way, and a good code is stored in
// capitals.
TEST_F(HubTabsTest, AccessCodeIsCheckedAsTypedThenTrimmed)
{
    auto* settings = new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A")});
    show(settings);
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    const QString es = QStringLiteral("es");
    // An empty `fieldError` or `notice` means none is expected. The field counts characters as
    // typed: "ab" has 2, under the minimum of 4, while " ab  " has 5 and passes. The save then
    // trims, leaving "ab" with 2 and a notice that names the minimum. Five blanks trim to nothing
    // and give the notice for a required field, without the minimum.
    struct Case {
        const char* typed;
        QString fieldError;
        QString notice;
    } cases[] = {
        {"", AppTexts::campoObligatorio(es), QString()},
        {"ab", AppTexts::campoObligatorio(es) + QStringLiteral(" (min 4)"), QString()},
        {" ab  ", QString(), AppTexts::camposObligatorios(es) + QStringLiteral(" (min 4)")},
        {"     ", QString(), AppTexts::camposObligatorios(es)},
    };
    // The whole document is kept for comparison, so a refused code that let some other field
    // through would be noticed as well.
    const QVariantMap before = read(QStringLiteral("empresas/A"));
    for (const Case& c : cases) {
        // A notice left over from the case before would be read as this case's answer, so it is
        // taken away first.
        if (SnackBar* old = SnackBarService::current())
            old->dismiss();
        settings->codigoField()->setText(QString::fromUtf8(c.typed));
        run(settings->_guardar());
        EXPECT_EQ(settings->codigoField()->error(), c.fieldError) << '"' << c.typed << '"';
        SnackBar* shown = SnackBarService::current();
        // No notice on screen counts as an empty text, which lets the same comparison cover the
        // cases that expect none.
        EXPECT_EQ(shown ? shown->text() : QString(), c.notice) << '"' << c.typed << '"';
        EXPECT_EQ(read(QStringLiteral("empresas/A")), before) << '"' << c.typed << '"';
    }
    // " nuevo1 " is trimmed to "nuevo1", which has 6 characters and passes both checks, and is
    // stored as "NUEVO1".
    settings->codigoField()->setText(QStringLiteral(" nuevo1 "));
    run(settings->_guardar());
    EXPECT_EQ(settings->codigoField()->error(), QString());
    EXPECT_EQ(read(QStringLiteral("empresas/A")).value("codigo").toString(), QStringLiteral("NUEVO1"));
}

// "Actualizar empresa" on the hub's settings tab keeps the owner in the hub,
// on that tab, with the new name in its header; leaving the hub then tells
// the workspace to read its companies again.
TEST_F(HubTabsTest, SavingTheSettingsStaysInTheHub)
{
    QVariant result;
    bool closed = false;
    GestionEmpresaScreen* hub = openHub(&result, &closed);
    auto* settings = tab<EditarEmpresaScreen>(hub, QStringLiteral("settings"));
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    settings->nombreField()->setText(QStringLiteral("Acme Norte"));
    // Goes through the real button instead of calling the save directly, so there is no task to
    // wait for and the test watches the store and then the hub's header name.
    settings->findChild<QAbstractButton*>(QStringLiteral("saveButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return read(QStringLiteral("empresas/A")).value("nombre") == "Acme Norte"; }));
    ASSERT_TRUE(waitUntil([&] { return hub->empresaNombre() == QStringLiteral("Acme Norte"); }));
    // Asked only after the hub has taken over the new name, so the save has already reached the
    // hub by the time the test looks whether it closed.
    EXPECT_FALSE(closed);
    EXPECT_EQ(top<GestionEmpresaScreen>(), hub);
    EXPECT_EQ(hub->tabIds().value(hub->currentTab()), QStringLiteral("settings"));
    EXPECT_TRUE(showsText(hub, QStringLiteral("Acme Norte")));
    hub->goBack();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(result, QVariant(true));

    // A visit that changed nothing closes without a result.
    QVariant second;
    bool secondClosed = false;
    // The first hub has closed by now, so its task can be replaced. `hub` points to the new screen
    // from here on.
    hub = openHub(&second, &secondClosed);
    hub->goBack();
    ASSERT_TRUE(waitUntil([&] { return secondClosed; }));
    // An invalid QVariant means that no result was given at all, which is different from closing
    // with false.
    EXPECT_FALSE(second.isValid());
}

// Every text of the settings shows in full, the zone and access-code cards
// included, from the narrowest window to the widest, in Spanish and Arabic,
// with a zone and without.
TEST_F(HubTabsTest, TextsAreNotCut)
{
    // The second pass empties only the two coordinates and leaves the radius as it was, so the
    // form is also measured for a company that has a radius but no centre.
    for (bool zona : {true, false}) {
        if (zona)
            run(db->doc(QStringLiteral("empresas/A"))
                    .update({{QStringLiteral("latitud_centro"), 40.416775},
                             {QStringLiteral("longitud_centro"), -3.70379},
                             {QStringLiteral("radio_km"), 1.0}}));
        else
            run(db->doc(QStringLiteral("empresas/A"))
                    .update({{QStringLiteral("latitud_centro"), QVariant()},
                             {QStringLiteral("longitud_centro"), QVariant()}}));
        // A new screen for each pass, created after the update, so that it loads the company with
        // or without its zone.
        auto* settings = new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A")});
        show(settings);
        ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
        auto* form = settings->findChild<QWidget*>(QStringLiteral("formCentre"));
        ASSERT_TRUE(form);
        for (const char* code : {"es", "ar"}) {
            // The language changes while the form is open, so the check also covers texts that are
            // replaced in place and a layout that turns right to left for Arabic.
            run(language.cambiarIdioma(QString::fromLatin1(code)));
            for (int width : {420, 1080, 1920}) {
                window->resize(width, 820);
                // Resizing only starts the new layout. Measured before the window has come to
                // rest, a text could count as cut because of a size it has only for a moment.
                settle(100);
                testsupport::waitForStillLook(window.get());
                // Joining the cut texts into one string makes a failure print which texts they
                // are, and an empty string means there are none.
                EXPECT_EQ(testsupport::cutTexts(form).join(QStringLiteral(" | ")).toStdString(), "")
                    << code << " at " << width << (zona ? " with a zone" : " without a zone");
            }
        }
        // The next pass starts in Spanish again, the language in which the first one began.
        run(language.cambiarIdioma(QStringLiteral("es")));
    }

    // The hub's header and its administrators and categories tabs.
    put("empresas/A", {{"nombre", "Acme Logística Internacional"},
                       {"superAdminUid", "owner"},
                       {"admins", QVariantList{"owner", "sup"}},
                       {"adminWorkerIds", QVariantList{"w1"}},
                       {"pendingAdminWorkerIds", QVariantList{"w3"}}});
    // The long names here and in the company above put the header and the rows under strain at 420
    // wide.
    put("users/sup/perfil/data", {{"rol", "admin"}, {"nombre", "Sara Gómez de la Fuente"}, {"email", "sara@x.com"}});
    put("empresas/A/trabajadores/w1", {{"nombre", "Walter"}, {"activo", true}});
    put("empresas/A/trabajadores/w3", {{"nombre", "Pedro"}, {"activo", true}});
    GestionEmpresaScreen* hub = openHub();
    // Two tabs, two languages and three widths make twelve looks at the same open hub.
    for (const char* id : {"admins", "categories"}) {
        hub->selectTab(hub->tabIds().indexOf(QString::fromLatin1(id)));
        for (const char* code : {"es", "ar"}) {
            run(language.cambiarIdioma(QString::fromLatin1(code)));
            for (int width : {420, 1080, 1920}) {
                window->resize(width, 820);
                settle(150);
                testsupport::waitForStillLook(window.get());
                EXPECT_EQ(testsupport::cutTexts(hub).join(QStringLiteral(" | ")).toStdString(), "")
                    << id << " " << code << " at " << width;
            }
        }
    }
    run(language.cambiarIdioma(QStringLiteral("es")));
}

// On a phone-wide window the five tabs do not fit: the bar draws no scroll
// line under them, and a wheel turned either way brings the last one into
// view, in both reading directions.
TEST_F(HubTabsTest, NarrowTabBarScrollsWithoutALine)
{
    GestionEmpresaScreen* hub = openHub();
    ASSERT_EQ(hub->tabIds().size(), 5);
    auto* area = hub->findChild<QScrollArea*>(QStringLiteral("hubTabScroll"));
    ASSERT_TRUE(area);
    // One notch of a common mouse wheel is 120. The row of tabs runs sideways, so the plain
    // vertical wheel must move it as well as the horizontal one, and in Arabic the same turn has
    // to reach the last tab although the row runs the other way.
    const struct {
        const char* lang;
        int wheelX;
        int wheelY;
    } cases[] = {{"es", 0, -120}, {"ar", 0, -120}, {"es", -120, 0}, {"ar", -120, 0}};
    for (const auto& c : cases) {
        run(language.cambiarIdioma(QString::fromLatin1(c.lang)));
        window->resize(360, 820);
        settle(150);
        QWidget* viewport = area->viewport();
        // Only direct children are taken, so a button nested inside a tab would not be counted. Qt
        // lists children in the order they were added, which is why first() and last() are used
        // for tabs 0 and 4.
        const QList<QPushButton*> tabs = area->widget()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(tabs.size(), 5);
        // The tab's whole rectangle must lie inside the viewport. In one 360 wide, a tab 90 wide
        // that starts at x = 300 reaches past the edge and counts as not in view.
        const auto inView = [&](QWidget* tab) {
            return viewport->rect().contains(QRect(tab->mapTo(viewport, QPoint(0, 0)), tab->size()));
        };
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << c.lang;
        // A hidden scroll bar could still have space set aside for it. Equal heights show that the
        // tabs have the full height of the area.
        EXPECT_EQ(viewport->height(), area->height()) << c.lang << ": no room kept for a bar";
        // Each case ends on the last tab, so the row is brought back to its start before the wheel
        // is tried.
        hub->selectTab(0);
        EXPECT_TRUE(inView(tabs.first())) << c.lang << ": the chosen first tab is shown";
        // If the tabs fitted, the loop below would never turn the wheel and the check after it
        // would pass without having tested anything.
        ASSERT_FALSE(inView(tabs.last())) << c.lang << ": the tabs fit, nothing to scroll";
        // The limit of 40 notches ends the loop when the row does not move, so the test fails at
        // the check below instead of hanging.
        for (int i = 0; i < 40 && !inView(tabs.last()); ++i) {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            // The pixel delta is left empty and only the angle delta is set, as for a wheel with
            // notches rather than a touchpad.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(c.wheelX, c.wheelY), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // sendEvent() delivers the event before it returns, so the loop condition can look at
            // the new position right away.
            QApplication::sendEvent(viewport, &wheel);
        }
        EXPECT_TRUE(inView(tabs.last())) << c.lang << " wheel " << c.wheelX << "," << c.wheelY;
        hub->selectTab(0);
        EXPECT_TRUE(inView(tabs.first())) << c.lang << ": back to the first tab";
        // Choosing a tab has to scroll by itself too: from the first tab, with no wheel turned,
        // the last one must come fully into view.
        hub->selectTab(4);
        EXPECT_TRUE(inView(tabs.last())) << c.lang << ": on to the last tab";
    }
    run(language.cambiarIdioma(QStringLiteral("es")));
}

// "Send now" takes today from the program's clock and mails through the
// program's mailer: the whole calendar month of that day.
TEST_F(HubTabsTest, SendNowUsesTheProgramsClockAndMailer)
{
    // In February Madrid is one hour ahead of UTC, so 10:00 UTC is 11:00 there, and the day is the
    // 17th in both zones. The expected month is therefore February 2024, whatever the machine's
    // own date.
    auto clock = std::make_shared<platform::ManualClock>(QDateTime(QDate(2024, 2, 17), QTime(10, 0), QTimeZone::utc()),
                                                         QTimeZone("Europe/Madrid"));
    platform::ScopedService<platform::Clock> scopedClock(clock);
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
    // An approved day inside that month, with hours that agree with each other: 08:00 to 16:00 is
    // 8.0.
    put("empresas/A/registros/r1", {{"workerUid", "w1"},
                                    {"fecha", "2024-02-12"},
                                    {"estado", "aprobado"},
                                    {"horaEntrada", "08:00"},
                                    {"horaSalida", "16:00"},
                                    {"horasReales", 8.0}});
    // The transport below writes into this list by reference, so the list must outlive the
    // service's use. That is why the shared service is cleared before the test ends.
    QList<platform::MailMessage> sent;
    EmailService::Dependencies deps;
    deps.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.account = QStringLiteral("mailer@x.test");
        s.password = QStringLiteral("pw");
        co_return s;
    };
    // Stands in for the connection to a mail server: it keeps the message and answers with SMTP's
    // code for success, so the sender takes the mail as delivered.
    deps.transport = [&sent](const platform::SmtpSettings&, const platform::MailMessage& m) {
        sent.append(m);
        return QStringLiteral("250 OK");
    };
    // An empty image lets the report be built without loading a picture.
    deps.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
    // Put in place before the screen is created and the sending starts, so that the mail goes
    // through this service.
    EmailService::setShared(std::make_shared<EmailService>(deps));

    auto* settings = new EditarEmpresaScreen({.empresaId = testsupport::empresaId("A")});
    show(settings);
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    auto send = settings->_enviarReportesAhora();
    // This wait has a limit of its own, far above what the other waits ask for, because the report
    // has to be built before the mail goes out.
    ASSERT_TRUE(waitUntil([&] { return send.isReady(); }, 60000));
    // Cleared before the remaining checks, because a failed ASSERT leaves the test at once and
    // would skip the clearing.
    EmailService::setShared({});
    ASSERT_EQ(sent.size(), 1);
    // The address is the company's "emailAdmin" from SetUp, which nothing in this test passes to
    // the sender directly.
    EXPECT_EQ(sent.first().to.address, QStringLiteral("jefe@acme.com"));
    EXPECT_TRUE(sent.first().subject.contains(QStringLiteral("2024"))) << sent.first().subject.toStdString();
    EXPECT_TRUE(sent.first().subject.contains(QStringLiteral("02"))
                || sent.first().subject.contains("febrero", Qt::CaseInsensitive))
        << sent.first().subject.toStdString();
}

}  // namespace

namespace {

// The hub's tabs and the settings' sheets and dialogs in Spanish and Arabic,
// light and dark, desktop and narrow, for a person to look at; each text
// shown in full. Only when KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(HubTabsTest, Grabs)
{
    const QString shots = screenshotDir();
    if (shots.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    put("empresas/A", {{"nombre", "Acme Logística"},
                       {"emailAdmin", "jefe@acme.com"},
                       {"codigo", "ACM1234"},
                       {"superAdminUid", "owner"},
                       {"admins", QVariantList{"owner", "sup"}},
                       {"adminWorkerIds", QVariantList{"w1"}},
                       {"pendingAdminWorkerIds", QVariantList{"w3"}},
                       {"latitud_centro", 40.416775},
                       {"longitud_centro", -3.70379},
                       {"radio_km", 1.0}});
    put("users/sup/perfil/data", {{"rol", "admin"}, {"nombre", "Sara Gómez"}, {"email", "sara@x.com"}});
    put("empresas/A/trabajadores/w1", {{"nombre", "Walter Ruiz"}, {"activo", true}});
    put("empresas/A/trabajadores/w3", {{"nombre", "Pedro Martín"}, {"activo", true}});
    put("empresas/A/members/su",
        {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}, {"displayName", "Sol"}, {"email", "sol@x.com"}});
    GestionEmpresaScreen* hub = openHub();
    for (const char* id : {"admins", "categories", "settings"}) {
        hub->selectTab(hub->tabIds().indexOf(QString::fromLatin1(id)));
        settle(300);
        grabAll(QStringLiteral("hub_") + QString::fromLatin1(id));
    }
    // The workers tab with its "Añadir" in the other two skins.
    hub->selectTab(hub->tabIds().indexOf(QStringLiteral("workers")));
    for (AppSkin s : {AppSkin::monochrome, AppSkin::titanium}) {
        run(skin.setSkin(s));
        settle(300);
        grabAll(QStringLiteral("hub_workers_skin%1").arg(int(s)));
    }
    run(skin.setSkin(AppSkin::defaultSkin));
    hub->selectTab(hub->tabIds().indexOf(QStringLiteral("settings")));
    // The loop above ended by opening the settings tab, so its screen exists. The same screen is
    // used through all the rounds below, which is why the hub must stay open.
    auto* settings = hub->findChild<EditarEmpresaScreen*>();
    ASSERT_TRUE(settings);
    const QString picked = dir.filePath(QStringLiteral("logo.png"));
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(QColor::fromRgba(0xFF0E7C66));
    logo.save(picked, "PNG");
    // Two languages, two themes and two sizes give eight rounds. Each one has to close what it
    // opened, because the next round looks for the same sheets and dialogs by type or name.
    for (const char* code : {"es", "ar"}) {
        run(language.cambiarIdioma(QString::fromLatin1(code)));
        for (bool dark : {false, true}) {
            run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (const QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                window->resize(size);
                settle(150);
                // Names the round, for example "es_dark_narrow.png" for Spanish, dark, 420 wide,
                // since 420 is not above 500. grabTop() puts the subject in front, as in
                // "zone_sheet_es_dark_narrow.png".
                const QString suffix =
                    QStringLiteral("%1_%2_%3.png")
                        .arg(QString::fromLatin1(code), dark ? QStringLiteral("dark") : QStringLiteral("light"),
                             size.width() > 500 ? QStringLiteral("desktop") : QStringLiteral("narrow"));
                // Takes the whole window, so the sheet or dialog is seen over the page behind it.
                // It waits first, so that the picture does not catch an opening animation halfway.
                const auto grabTop = [&](const QString& stem) {
                    testsupport::waitForStillLook(window.get());
                    settle(350);
                    window->grab().save(shots + QLatin1Char('/') + stem + QLatin1Char('_') + suffix);
                };
                // Each tab's whole page, below the fold included.
                for (const char* id : {"admins", "categories", "settings"}) {
                    hub->selectTab(hub->tabIds().indexOf(QString::fromLatin1(id)));
                    settle(300);
                    testsupport::waitForStillLook(window.get());
                    // Grabs the widget inside the scroll area rather than the area itself, which
                    // is what brings the parts below the fold into the picture. The limit of 300
                    // leaves out low areas such as a row of tabs.
                    for (QScrollArea* area : hub->findChildren<QScrollArea*>())
                        if (area->isVisible() && area->widget() && area->widget()->height() > 300)
                            area->widget()->grab().save(shots + QStringLiteral("/page_") + QString::fromLatin1(id)
                                                        + QLatin1Char('_') + suffix);
                }
                // The settings tab is the last one in the loop above, so its controls are in front
                // now.
                settings->findChild<QPushButton*>(QStringLiteral("zoneButton"))->click();
                ChoiceSheet* zones = nullptr;
                ASSERT_TRUE(waitUntil([&] { return (zones = window->findChild<ChoiceSheet*>()) != nullptr; }));
                grabTop(QStringLiteral("zone_sheet"));
                closeRoute(zones);
                settle(400);
                // Opens the preview straight from the file, with no picker involved. The task is
                // kept because it ends only when the sheet is answered, here by cancelling.
                auto preview = settings->_mostrarPreview(picked, dark);
                QWidget* sheet = nullptr;
                ASSERT_TRUE(waitUntil(
                    [&] { return (sheet = window->findChild<QWidget*>(QStringLiteral("logoPreviewSheet"))); }));
                grabTop(QStringLiteral("logo_preview"));
                sheet->findChild<QPushButton*>(QStringLiteral("cancelPreview"))->click();
                ASSERT_TRUE(waitUntil([&] { return preview.isReady(); }));
                settle(400);
                settings->findChild<QPushButton*>(QStringLiteral("colorCard"))->click();
                QWidget* colours = nullptr;
                ASSERT_TRUE(waitUntil(
                    [&] { return (colours = window->findChild<QWidget*>(QStringLiteral("ColorPickerDialog"))); }));
                grabTop(QStringLiteral("colour_dialog"));
                colours->findChild<QPushButton*>(QStringLiteral("colorCancel"))->click();
                settle(400);
                // Opened only for its picture. The first action button backs out, so the company's
                // data stays as it is for the rounds that follow, and the wait for the task makes
                // sure that the flow has ended.
                auto reset = settings->cleanupPanel()->_reiniciarRegistrosEmpresa();
                AppDialog* dialog = waitForDialog();
                ASSERT_TRUE(dialog);
                grabTop(QStringLiteral("cleanup_dialog"));
                dialog->actionButtons().first()->click();
                ASSERT_TRUE(waitUntil([&] { return reset.isReady(); }));
                settle(400);
            }
        }
    }
    run(language.cambiarIdioma(QStringLiteral("es")));
    run(theme.setThemeMode(ThemeMode::light));
}

}  // namespace
