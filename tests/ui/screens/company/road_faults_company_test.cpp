// What an owner met on the road and must not meet again: a chosen logo lost
// on leaving, forms left with unsaved changes without a word, hub counters
// that do not follow the store, a hub that stays open after a worker was
// deleted from it, category chips cut with room to spare, initials cut in
// half, the report of a worker that does not say whose it is, and two gears
// on one title.

#include "screens/company/categoria_editor_sheet.h"
#include "screens/company/editar_empresa_screen.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/company/gestion_empresa_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "screens/workers/gestion_trabajadores_screen.h"
#include "support/ids.h"

#include "navigation/app_routes.h"
#include "platform/storage/local_file_storage.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "support/worker_cards_built.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/eliding_label.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using testsupport::run;
using testsupport::waitUntil;

// Runs each test against one seeded company, with its owner signed in, by opening real screens and
// driving them as a user would. A test gets a screen from pushed() or openHub(), moves inside the
// hub with tab(), and handles questions with shownDialog() and answer(). Screens and the store
// work asynchronously, so a test polls with waitUntil for what must happen, and pauses with settle
// before checking that something did not happen. The seeded values are expected literally further
// down, so a change to one of them has to be followed through the tests.
class CompanyRoadTest : public testsupport::ScreenTest {
protected:
    CompanyRoadTest() : ScreenTest(Store::file) {}
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The signed-in user is both superAdminUid and a member of admins. The name "Acme" is also
        // what the settings tests expect to find still stored after leaving without saving.
        put("empresas/A", {{"nombre", "Acme"},
                           {"emailAdmin", "jefe@acme.com"},
                           {"codigo", "ACM1234"},
                           {"colorHex", "#0E7490"},
                           {"superAdminUid", "owner"},
                           {"admins", QVariantList{"owner"}}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"},
                                        {"nombre", "Olga"},
                                        {"email", "owner@x.com"},
                                        {"empresasAdmin", QVariantList{"A"}}});
        // The colour returns in the card-building test as the tint of the chip, and the long name
        // gives the chip-width test something that could be cut.
        put("empresas/A/categorias/c1", {{"nombre", "Oficial de primera"},
                                         {"color_hex", "#EF4444"},
                                         {"activo", true},
                                         {"isActive", true},
                                         {"sortOrder", 1000},
                                         {"orden", 1000}});
        // The categoria text equals the nombre of c1, which ties this worker to the seeded
        // category. The lower sortOrder puts Ana before w2, and the rename test reads her as the
        // first row.
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana Ruiz"},
                                           {"categoria", "Oficial de primera"},
                                           {"activo", true},
                                           {"sortOrder", 1000},
                                           {"empresasAsignadas", QVariantList{"A"}}});
        // The name mixes an accented letter, an emoji made of several code points and a second
        // emoji in the same word, for the initials test. No category document is called "Pe".
        put("empresas/A/trabajadores/w2", {{"nombre", "Zoë 👷‍♀️🚀 Müller"},
                                           {"categoria", "Pe"},
                                           {"activo", true},
                                           {"sortOrder", 2000},
                                           {"empresasAsignadas", QVariantList{"A"}}});
        // The only pending record, so the hub's badge starts at "1".
        put("empresas/A/registros/r1", {{"workerUid", "w1"},
                                        {"fecha", QDate::currentDate().toString(Qt::ISODate)},
                                        {"horaEntrada", "08:00:00"},
                                        {"horaSalida", "12:00:00"},
                                        {"estado", "pendiente"}});
        // Signing in comes last, so the owner's profile and the company are already stored when
        // the session starts.
        signIn(QStringLiteral("owner"));
    }

    // Opens `args`' screen as its caller does: pushed over the page below;
    // `result` gets what it closes with and `closed` says it did.
    template <class Args, class S> S* pushed(Args args, QVariant* result = nullptr, bool* closed = nullptr)
    {
        auto* base = new QWidget;
        show(base);
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine's frame, while captures would stay in the temporary lambda, which is
        // gone after this statement although the coroutine is still waiting for the screen to
        // close.
        tasks_.push_back(std::make_unique<QCoro::Task<>>(
            [](QWidget* base, Args args, QVariant* result, bool* closed) -> QCoro::Task<> {
                const QVariant r = co_await AppRoutes::push(base, std::move(args));
                // The result is stored before the flag, so a test that has seen `closed` turn true
                // can read the result.
                if (result)
                    *result = r;
                if (closed)
                    *closed = true;
            }(base, std::move(args), result, closed)));
        S* screen = nullptr;
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a pointer. On a timeout the failure is recorded and null comes back.
        EXPECT_TRUE(waitUntil([&] { return (screen = top<S>()) != nullptr; }));
        return screen;
    }
    GestionEmpresaScreen* openHub(QVariant* result = nullptr, bool* closed = nullptr)
    {
        auto* hub = pushed<GestionEmpresaScreenArgs, GestionEmpresaScreen>(
            {.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme"}, result, closed);
        // Tabs and actions depend on what the user may do, so no test touches the hub before its
        // permissions are loaded.
        EXPECT_TRUE(waitUntil([&] { return hub->permissionsLoaded(); }));
        return hub;
    }
    // Finds the tab by id, so the tests do not depend on the order of the tabs. The screen is then
    // polled for, as it need not exist right after the selection.
    template <class S> S* tab(GestionEmpresaScreen* hub, const QString& id)
    {
        hub->selectTab(hub->tabIds().indexOf(id));
        S* screen = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (screen = hub->findChild<S*>()) != nullptr; }));
        return screen;
    }
    // The dialog shown over the window, if any.
    AppDialog* shownDialog()
    {
        // A dialog can still be a child of the window after it was hidden, so being found is not
        // enough: only a visible one counts as a question being asked.
        for (AppDialog* d : window->findChildren<AppDialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // Answers the question about unsaved changes: stay (the first action)
    // or leave (the last).
    void answer(AppDialog* d, bool leave)
    {
        // A failed ASSERT leaves this helper only. The test that called it goes on, and its next
        // wait shows that nothing was answered.
        ASSERT_TRUE(d);
        const auto buttons = d->actionButtons();
        // With fewer than two buttons the first and the last would be the same, and staying could
        // not be told from leaving.
        ASSERT_GE(buttons.size(), 2);
        (leave ? buttons.last() : buttons.first())->click();
        // Delivers what the click has queued. This is a single pass, so callers still wait for the
        // outcome they need.
        QCoreApplication::processEvents();
    }

    // Keeps the task of each pushed screen until the fixture goes. A test may push several, as the
    // chip test does once per window size.
    std::vector<std::unique_ptr<QCoro::Task<>>> tasks_;
};

// "Usar esta" keeps the logo in the form: the notice says it is not saved
// yet, and leaving the settings asks first; staying keeps the logo, leaving
// stores nothing.
TEST_F(CompanyRoadTest, AChosenLogoIsNotLostWithoutAWord)
{
    // The storage sits under the fixture's own `dir` and is registered before the screen opens, so
    // a logo has somewhere to go if the form does store it.
    auto storage = std::make_shared<platform::LocalFileStorage>(dir.filePath(QStringLiteral("storage")));
    platform::ScopedService<platform::FileStorage> scoped(storage);
    const QString picked = dir.filePath(QStringLiteral("Logo.PNG"));
    QImage image(64, 32, QImage::Format_ARGB32);
    // A QImage made from a size holds uninitialised pixels, so it has to be filled before saving.
    // The format is passed to save() explicitly, so the upper-case suffix plays no part in writing
    // the file.
    image.fill(QColor::fromRgba(0xFF0E7C66));
    ASSERT_TRUE(image.save(picked, "PNG"));
    // Stands in for the file dialog. The picker belongs to the class and not to one screen, so the
    // path is captured by value and the picker is cleared again further down.
    EditarEmpresaScreen::setLogoPicker([picked](QWidget*) { return picked; });

    bool closed = false;
    auto* settings = pushed<EditarEmpresaScreenArgs, EditarEmpresaScreen>(
        {.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme"}, nullptr, &closed);
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    // The task is kept and not awaited here, because it finishes only after the preview sheet has
    // been answered below. The same `false` is passed to logoShows() later, so both speak of the
    // same logo, the one stored as logoLightUrl.
    auto pick = settings->_seleccionarLogo(false);
    QWidget* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = window->findChild<QWidget*>(QStringLiteral("logoPreviewSheet"))); }));
    preview->findChild<QPushButton*>(QStringLiteral("usarEsta"))->click();
    // The notice is read only after the whole choice has ended, so it is the one the choice left
    // behind.
    ASSERT_TRUE(waitUntil([&] { return pick.isReady(); }));
    SnackBar* snack = SnackBarService::current();
    ASSERT_TRUE(snack);
    EXPECT_NE(snack->text(), AppTexts::logoClaroGuardado(QStringLiteral("es"))) << "it says saved; nothing is";

    settings->goBack();
    AppDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; })) << "left without a word";
    EXPECT_FALSE(closed);
    answer(ask, false);
    // Gives a wrong close time to happen; checked at once, `closed` would be false in any case. It
    // also lets the answered dialog go, so that the next wait does not take it for the second
    // question.
    settle(50);
    EXPECT_FALSE(closed);
    EXPECT_EQ(settings->logoShows(false), EditarEmpresaScreen::LogoShows::logo);
    settings->goBack();
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; }));
    answer(ask, true);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // Read after the close, when a save made on leaving would show. The seed has no such key, so
    // its presence could only come from this form.
    EXPECT_FALSE(read(QStringLiteral("empresas/A")).contains(QStringLiteral("logoLightUrl")));
    EditarEmpresaScreen::setLogoPicker({});

    // Nothing changed: the back arrow leaves at once.
    bool again = false;
    // A second screen with its own flag, as `closed` is already true. If a question came up here
    // the screen would stay open and the wait for `again` would time out.
    auto* untouched = pushed<EditarEmpresaScreenArgs, EditarEmpresaScreen>(
        {.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme"}, nullptr, &again);
    ASSERT_TRUE(waitUntil([&] { return untouched->page() == EditarEmpresaScreen::Page::form; }));
    untouched->goBack();
    ASSERT_TRUE(waitUntil([&] { return again; }));
    EXPECT_EQ(shownDialog(), nullptr);
}

// The hub's settings tab holds a change: leaving the hub asks first.
TEST_F(CompanyRoadTest, LeavingTheHubAsksAboutTheSettingsChanges)
{
    bool closed = false;
    GestionEmpresaScreen* hub = openHub(nullptr, &closed);
    auto* settings = tab<EditarEmpresaScreen>(hub, QStringLiteral("settings"));
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    settings->nombreField()->setText(QStringLiteral("Acme Norte"));
    // The change lives in the tab but the hub is what gets closed, so the hub has to find out
    // about its tab's unsaved text before it goes.
    hub->goBack();
    AppDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; })) << "left without a word";
    answer(ask, false);
    settle(50);
    EXPECT_FALSE(closed);
    EXPECT_EQ(settings->nombreField()->text(), QStringLiteral("Acme Norte"));
    hub->goBack();
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; }));
    answer(ask, true);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // Leaving drops the text: the store must still hold the seeded "Acme", not "Acme Norte".
    EXPECT_EQ(read(QStringLiteral("empresas/A")).value("nombre").toString(), QStringLiteral("Acme"));
}

// The worker editor, opened from the hub's button, asks before the back
// arrow or Cancel drop what was typed.
TEST_F(CompanyRoadTest, TheWorkerEditorAsksBeforeDroppingWhatWasTyped)
{
    bool closed = false;
    auto* editor = pushed<EditarTrabajadorScreenArgs, EditarTrabajadorScreen>(
        {.empresaId = testsupport::empresaId("A"), .esCreacion = true}, nullptr, &closed);
    // Typing waits for loading to end, so the text goes into a form that is ready for it.
    ASSERT_TRUE(waitUntil([&] { return !editor->cargando(); }));
    editor->nombreField()->setText(QStringLiteral("Luis Gómez"));
    editor->goBack();
    AppDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; })) << "left without a word";
    answer(ask, false);
    settle(50);
    EXPECT_FALSE(closed);
    EXPECT_EQ(editor->nombreField()->text(), QStringLiteral("Luis Gómez"));
    // The arrow was used for staying; Cancel is used for leaving, so both ways out are shown to
    // ask.
    auto* cancel = editor->findChild<QAbstractButton*>(QStringLiteral("cancelar"));
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; }));
    answer(ask, true);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
}

// The category editor sheet: Escape with a name typed asks first.
TEST_F(CompanyRoadTest, TheCategoryEditorAsksBeforeDroppingWhatWasTyped)
{
    GestionEmpresaScreen* hub = openHub();
    auto* categorias = tab<GestionCategoriasScreen>(hub, QStringLiteral("categories"));
    // The hub's "Nueva", once the tab knows the owner may manage categories.
    ASSERT_TRUE(waitUntil([&] { return hub->hasFloatingAction() && categorias->puedeGestionar(); }));
    // The button is the hub's and not the tab's, so it is looked up on the hub.
    hub->findChild<QAbstractButton*>(QStringLiteral("hubFab"))->click();
    CategoriaEditorSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<CategoriaEditorSheet*>()) != nullptr; }));
    QTest::keyClicks(sheet->nameField()->findChild<QLineEdit*>(), QStringLiteral("Repartidor"));
    // The key goes to the inner line edit, where the typing took place, so Escape takes the same
    // way as a user's key press instead of a direct call to close the sheet.
    QTest::keyClick(sheet->nameField()->findChild<QLineEdit*>(), Qt::Key_Escape);
    AppDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog()) != nullptr; })) << "left without a word";
    answer(ask, false);
    settle(50);
    // Looks the sheet up again before using `sheet`: had Escape closed and deleted it, the pointer
    // would dangle on the next line.
    ASSERT_TRUE(window->findChild<CategoriaEditorSheet*>());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Repartidor"));
}

// The counters of the hub follow the store: a record approved, a worker
// switched off by anyone, and the badge and chips say so without a reload.
TEST_F(CompanyRoadTest, HubCountersFollowTheStore)
{
    GestionEmpresaScreen* hub = openHub();
    ASSERT_TRUE(waitUntil([&] { return hub->pendingBadge() == QStringLiteral("1"); }));
    const auto chip = [&](const char* name) { return hub->findChild<StateChip*>(QLatin1String(name))->text(); };
    // The space after the number matters: "2 " matches a count of 2 but not one of 20.
    ASSERT_TRUE(waitUntil([&] { return chip("chipTrabajadores").startsWith(QStringLiteral("2 ")); }));
    // run() completes the write, and nothing asks the hub to reload. The wait below passes only if
    // the hub hears of the change by itself. With nothing pending the badge is empty, not "0".
    run(db->doc(QStringLiteral("empresas/A/registros/r1"))
            .update({{QStringLiteral("estado"), QStringLiteral("aprobado")}}));
    EXPECT_TRUE(waitUntil([&] { return hub->pendingBadge().isEmpty(); }))
        << "the badge still says " << hub->pendingBadge().toStdString();
    // The worker is switched off and not deleted, so the step from 2 to 1 shows that the chip
    // counts active workers only.
    run(db->doc(QStringLiteral("empresas/A/trabajadores/w2")).update({{QStringLiteral("activo"), false}}));
    EXPECT_TRUE(waitUntil([&] { return chip("chipTrabajadores").startsWith(QStringLiteral("1 ")); }))
        << chip("chipTrabajadores").toStdString();
    // A record with no horaSalida, pending like the first. It brings the badge from empty back to
    // "1", which shows that the hub still follows the store after the count reached zero.
    run(db->doc(QStringLiteral("empresas/A/registros/r2"))
            .set({{QStringLiteral("workerUid"), QStringLiteral("w1")},
                  {QStringLiteral("fecha"), QDate::currentDate().toString(Qt::ISODate)},
                  {QStringLiteral("horaEntrada"), QStringLiteral("13:00:00")},
                  {QStringLiteral("estado"), QStringLiteral("pendiente")}}));
    EXPECT_TRUE(waitUntil([&] { return hub->pendingBadge() == QStringLiteral("1"); }));
}

// A worker deleted from the hub's workers tab: the hub closes and tells the
// workspace to read its companies again.
TEST_F(CompanyRoadTest, DeletingAWorkerClosesTheHub)
{
    // Starts as an invalid QVariant, so a hub that closes without a result fails the comparison
    // with true.
    QVariant result;
    bool closed = false;
    GestionEmpresaScreen* hub = openHub(&result, &closed);
    auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
    ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == 2; }));
    QAbstractButton* remove = nullptr;
    // The rows can be known before their cards are built, so the button is polled for. The loop
    // keeps the last visible match; which of the two workers goes makes no difference here.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : workers->findChildren<QAbstractButton*>(QStringLiteral("deleteButton")))
            if (b->isVisibleTo(workers))
                remove = b;
        return remove != nullptr;
    }));
    remove->click();
    AppDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog()) != nullptr; }));
    // In this dialog the last action is the one that confirms the deletion.
    answer(confirm, true);
    ASSERT_TRUE(waitUntil([&] { return closed; })) << "the hub stayed open";
    EXPECT_EQ(result, QVariant(true));
}

// The category chips of the worker list show the whole category where
// there is room, at a desktop and at a phone's width.
TEST_F(CompanyRoadTest, WorkerListCategoryChipsAreWhole)
{
    for (const QSize size : {QSize(1080, 820), QSize(420, 820)}) {
        SCOPED_TRACE(size.width());
        GestionEmpresaScreen* hub = openHub();
        // The window is resized before the workers tab is selected, and each size gets a newly
        // pushed hub.
        window->resize(size);
        auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
        ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == 2; }));
        settle(150);
        int chips = 0;
        for (auto* chip : workers->findChildren<ElidingLabel*>(QStringLiteral("categoriaChip"))) {
            if (!chip->isVisibleTo(workers))
                continue;
            ++chips;
            EXPECT_FALSE(chip->isElided()) << chip->fullText().toStdString() << " shows as "
                                           << chip->text().toStdString() << " in " << chip->width();
        }
        // Both workers have a category, so two chips must have been looked at. Without this count
        // the loop would pass when it found none.
        EXPECT_EQ(chips, 2);
        hub->goBack();
        // Gives this hub time to close before the next size opens another.
        settle(50);
    }
}

// Opening the hub builds the worker cards once, with the owner's actions and
// the category's colour already on them; afterwards only a change of what
// they show builds them again.
TEST_F(CompanyRoadTest, TheWorkersTabBuildsItsCardsOnceAndAgainOnlyForAChange)
{
    // Counting starts before the hub exists, so the builds made while opening are included.
    testsupport::WorkerCardsBuilt built;
    GestionEmpresaScreen* hub = openHub();
    auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
    ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == 2; }));
    // A second build would come after the rows are there, so the test waits a while before
    // counting.
    settle(300);
    EXPECT_EQ(built.cards, 2) << "the opening built its cards more than once";
    // The cards are looked up afresh on each call, because a rebuild replaces them and old
    // pointers would not survive. QListWidget parents its item widgets to the viewport, hence the
    // search there.
    const auto cards = [&] {
        QList<QWidget*> out;
        for (QWidget* card : workers->list()->viewport()->findChildren<QWidget*>(QStringLiteral("workerCard")))
            if (card->isVisibleTo(workers))
                out << card;
        return out;
    };
    ASSERT_EQ(cards().size(), 2);
    for (QWidget* card : cards()) {
        EXPECT_TRUE(card->findChild<QAbstractButton*>(QStringLiteral("deleteButton")));
        EXPECT_TRUE(card->findChild<QAbstractButton*>(QStringLiteral("toggleButton")));
        EXPECT_TRUE(card->findChild<QLabel*>(QStringLiteral("dragHandle")));
    }
    QStringList chipColours;
    for (auto* chip : workers->findChildren<ElidingLabel*>(QStringLiteral("categoriaChip")))
        chipColours << chip->styleSheet();
    // The chip uses the category's #EF4444 with alpha 0x1A, which is 26 of 255 or about a tenth.
    // HexArgb writes it as "#1aef4444", the text looked for in the style sheets.
    EXPECT_TRUE(chipColours.join(QLatin1Char('\n')).contains(QColor::fromRgba(0x1AEF4444).name(QColor::HexArgb)))
        << "the category's colour: " << chipColours.join(QLatin1Char('\n')).toStdString();

    // The steps run in order on one hub and each starts from what the last one left, so they
    // cannot be reordered freely. "dark again" expects 0 because the mode is already dark. The
    // search leaves Ana alone and builds 1 card; clearing it builds 2, hers included. Each number
    // is the builds of that step alone.
    const struct Case {
        const char* what;
        std::function<void()> act;
        int cards;
    } cases[] = {
        {"dark", [&] { run(theme.setThemeMode(ThemeMode::dark)); }, 2},
        {"dark again", [&] { run(theme.setThemeMode(ThemeMode::dark)); }, 0},
        {"light", [&] { run(theme.setThemeMode(ThemeMode::light)); }, 2},
        {"arabic", [&] { run(language.cambiarIdioma(QStringLiteral("ar"))); }, 2},
        {"spanish", [&] { run(language.cambiarIdioma(QStringLiteral("es"))); }, 2},
        {"a wider window", [&] { window->resize(1400, 820); }, 0},
        {"a search for one", [&] { workers->searchField()->setText(QStringLiteral("ana")); }, 1},
        {"the search cleared", [&] { workers->searchField()->clear(); }, 2},
        {"a worker renamed",
         [&] {
             // One document changes, yet both cards are expected to be built again.
             run(db->doc(QStringLiteral("empresas/A/trabajadores/w1"))
                     .update({{QStringLiteral("nombre"), QStringLiteral("Ana Ruiz Gil")}}));
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = built.cards;
        c.act();
        settle(300);
        // The counter runs on through the whole test, so the step's own share is the difference.
        EXPECT_EQ(built.cards - before, c.cards);
        EXPECT_EQ(cards().size(), workers->shown().size());
    }
    ASSERT_EQ(workers->shown().size(), 2);
    EXPECT_EQ(workers->shown().first().nombre, QStringLiteral("Ana Ruiz Gil"));
    QStringList names;
    // Compares the accessible name and not the label's text, since a name can be shortened to fit
    // a width.
    for (QWidget* card : cards())
        names << card->findChild<QLabel*>(QStringLiteral("workerName"))->accessibleName();
    EXPECT_TRUE(names.contains(QStringLiteral("Ana Ruiz Gil"))) << names.join(QLatin1Char(',')).toStdString();
}

// A long list shows its rows at once and builds the cards in sight first,
// the rest over the next turns: in the end one card per row, in the list's
// order, each built once.
TEST_F(CompanyRoadTest, ALongWorkerListGetsEveryCardInOrder)
{
    constexpr int kWorkers = 40;
    // Starts at 3 because w1 and w2 are seeded, which makes 40 in all. Numbers are padded
    // ("Persona 03"), so the names sort as the numbers do, and sortOrder carries on from 2000.
    // Each fifth worker, 5 to 40, is inactive, so the list holds both kinds.
    for (int w = 3; w <= kWorkers; ++w)
        put(QStringLiteral("empresas/A/trabajadores/w%1").arg(w),
            {{"nombre", QStringLiteral("Persona %1").arg(w, 2, 10, QLatin1Char('0'))},
             {"activo", w % 5 != 0},
             {"sortOrder", w * 1000},
             {"empresasAsignadas", QVariantList{"A"}}});
    testsupport::WorkerCardsBuilt built;
    GestionEmpresaScreen* hub = openHub();
    auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
    ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == kWorkers; }));
    // Checked as soon as the rows are there, before the later turns have built the rest; a pause
    // above this line would defeat it.
    EXPECT_LT(built.cards, kWorkers) << "every card built before the list showed";
    EXPECT_GT(built.cards, 0);
    // Waits for at least 40 and not exactly 40, so that a surplus is reported by the check below
    // instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return built.cards >= kWorkers; }));
    settle(200);
    EXPECT_EQ(built.cards, kWorkers) << "a card built twice";
    QListWidget* list = workers->list();
    ASSERT_EQ(list->count(), kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
        SCOPED_TRACE(i);
        QWidget* card = list->itemWidget(list->item(i));
        ASSERT_TRUE(card);
        // The order is compared with shown() and not with the numbers in the names, so the test
        // does not fix where inactive workers stand.
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("workerName"))->accessibleName(),
                  workers->shown().at(i).nombre);
        // A row lower than its card's minimum height would cut the card.
        EXPECT_GE(list->item(i)->sizeHint().height(), card->minimumSizeHint().height());
    }
}

// Initials and short names take whole characters: an emoji of several code
// points is one initial, on the worker list and on the company cards.
TEST_F(CompanyRoadTest, InitialsAndShortNamesTakeWholeCharacters)
{
    // One character on screen, but several code points joined together, and the first alone takes
    // two QChars. Taking one QChar would give half a surrogate pair, and taking one code point
    // would lose the rest of the figure.
    const QString worker = QStringLiteral("👷‍♀️");
    // The initials come from the first two words: "Z" and the first character of the second word.
    // The rocket in that word and "Müller" add nothing.
    EXPECT_EQ(GestionTrabajadoresScreen::iniciales(QStringLiteral("Zoë 👷‍♀️🚀 Müller")),
              QStringLiteral("Z") + worker);
    EXPECT_EQ(WelcomeScreen::iniciales(QStringLiteral("Panadería 🥖 Sol")), QStringLiteral("P🥖"));
    EXPECT_EQ(WelcomeScreen::iniciales(QStringLiteral("🥖 Panadería")), QStringLiteral("🥖P"));
    const QFontMetrics narrow(QFont(), nullptr);
    // The width is that of the expected short form plus two pixels, so the short form fits and the
    // full name does not. The second word must then shrink to its first whole character and a dot.
    const QString corto =
        GestionTrabajadoresScreen::nombreParaAncho(QStringLiteral("Zoë 👷‍♀️🚀 Müller"), narrow,
                                                   narrow.horizontalAdvance(QStringLiteral("Zoë 👷‍♀️.")) + 2);
    EXPECT_EQ(corto, QStringLiteral("Zoë ") + worker + QLatin1Char('.'));

    GestionEmpresaScreen* hub = openHub();
    auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
    ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == 2; }));
    QStringList shown;
    // The checks above call the function directly; this one reads what the avatars in the list
    // really show.
    for (auto* avatar : workers->findChildren<AppAvatar*>(QStringLiteral("workerAvatar")))
        shown << avatar->shownInitials();
    EXPECT_TRUE(shown.contains(QStringLiteral("Z") + worker)) << shown.join(QLatin1Char(',')).toStdString();
}

// A worker's report opened by the owner from the worker list says whose
// report it is.
TEST_F(CompanyRoadTest, AWorkersReportOpenedByTheOwnerNamesTheWorker)
{
    GestionEmpresaScreen* hub = openHub();
    auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
    ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == 2; }));
    QAbstractButton* report = nullptr;
    // Takes the first visible button, and the name expected below is Ana's, so this relies on her
    // card coming first.
    for (auto* b : workers->findChildren<QAbstractButton*>(QStringLiteral("reportButton")))
        if (!report && b->isVisibleTo(workers))
            report = b;
    ASSERT_TRUE(report);
    report->click();
    ReporteMensualScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = top<ReporteMensualScreen>()) != nullptr; }));
    settle(100);
    QStringList texts;
    for (QLabel* l : screen->findChildren<QLabel*>())
        if (l->isVisibleTo(screen))
            texts << l->text();
    // contains() on the list compares whole labels. The name below is searched in the joined text
    // instead, because it may be part of a longer label.
    EXPECT_FALSE(texts.contains(AppTexts::reviewPerformance(QStringLiteral("es")))) << "it speaks to the worker";
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Ana Ruiz"))) << "the worker is not named";
}

// "⚙️ Ajustes de Admin": one gear, not a gear icon before a gear.
TEST_F(CompanyRoadTest, TheAdminSettingsTitleHasOneGear)
{
    auto* settings = pushed<EditarEmpresaScreenArgs, EditarEmpresaScreen>(
        {.empresaId = testsupport::empresaId("A"), .empresaNombre = "Acme"});
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    const QString title = AppTexts::ajustesAdmin(QStringLiteral("es"));
    QLabel* heading = nullptr;
    // Matches by the end of the text, so the heading is found even with something put before the
    // title.
    for (QLabel* l : settings->findChildren<QLabel*>())
        if (l->text().endsWith(title))
            heading = l;
    ASSERT_TRUE(heading);
    // The positions compared below are only meaningful once the layout has been done.
    settle(50);
    // Counts the bare gear sign, which is found with or without the variation selector that may
    // follow it.
    int gears = int(heading->text().count(QStringLiteral("⚙")));
    // The glyph on the title's line, before it.
    for (auto* icon : heading->parentWidget()->findChildren<AppIconView*>(Qt::FindDirectChildrenOnly)) {
        // Icon and heading share a parent, so their geometries use the same coordinates. An icon
        // counts when its middle lies within the heading's height; a gear in the text plus a gear
        // icon there would make 2.
        const int y = icon->geometry().center().y();
        if (y >= heading->geometry().top() && y <= heading->geometry().bottom())
            gears += icon->icon() == AppIcon::settings;
    }
    EXPECT_EQ(gears, 1);
}

// The screens this road touched, for a person to look at: the hub with its
// counters and the worker list's chips, the settings with the admin title,
// the question about unsaved changes, the category editor and a worker's
// report opened by the owner.
TEST_F(CompanyRoadTest, Grabs)
{
    // Without a folder for the pictures there is nothing to do, and the test is skipped instead of
    // passing.
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    GestionEmpresaScreen* hub = openHub();
    auto* workers = tab<GestionTrabajadoresScreen>(hub, QStringLiteral("workers"));
    ASSERT_TRUE(waitUntil([&] { return workers->shown().size() == 2; }));
    grabAll(QStringLiteral("road_hub_workers"));
    auto* settings = tab<EditarEmpresaScreen>(hub, QStringLiteral("settings"));
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    // The vertical margin of 300 keeps the surroundings of the title in the picture as well, not
    // just its own line.
    for (QLabel* l : settings->findChildren<QLabel*>())
        if (l->text().endsWith(AppTexts::ajustesAdmin(QStringLiteral("es"))))
            settings->findChild<QScrollArea*>()->ensureWidgetVisible(l, 0, 300);
    grabAll(QStringLiteral("road_settings_admin"));
    // The change is there only to raise the question for the next picture.
    settings->nombreField()->setText(QStringLiteral("Acme Norte"));
    hub->goBack();
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    grabAll(QStringLiteral("road_leave_question"));
    // Staying keeps the hub open, which the category editor below still needs.
    answer(shownDialog(), false);
    auto* categorias = tab<GestionCategoriasScreen>(hub, QStringLiteral("categories"));
    ASSERT_TRUE(waitUntil([&] { return hub->hasFloatingAction() && categorias->puedeGestionar(); }));
    hub->findChild<QAbstractButton*>(QStringLiteral("hubFab"))->click();
    ASSERT_TRUE(waitUntil([&] { return window->findChild<CategoriaEditorSheet*>() != nullptr; }));
    grabAll(QStringLiteral("road_category_editor"));
}

}  // namespace
