// The administrator workspace as its account sees it: the access figure
// names a supervisor as one (the company-independent rights name no
// company), the counts read with the language's plural forms, and a logout
// that this device cannot remember stays signed in and says so.

#include "screens/company/editar_empresa_screen.h"
#include "screens/onboarding/crear_empresa_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/role_selection_screen.h"
#include "services/onboarding/workspace_data.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"

#include "appearance/app_skin_palette.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/cross_fade.h"
#include "widgets/eliding_label.h"
#include "widgets/toast_service.h"
#include "support/failing_preferences.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

using BrokenDiskPreferences = testsupport::FailingDiskPreferences;

using testsupport::run;

// Exercises the workspace through its visible widgets, with two companies owned by "boss" and
// three workers, all in E. Each test writes the user profiles it needs and signs in before the
// workspace is opened, because the role and the companies are read for the signed-in account. The
// helpers then find figures, cards and buttons by object name, so renaming a widget breaks the
// lookups here. The remembered session lives in static members of AuthProvider, which is why it is
// reset both before and after each test. Layout tests resize the shared window and measure the
// widgets that result.
class WorkspaceAccessTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        AuthProvider::resetForTesting();
        put("empresas/E", {{"nombre", "Eme"}, {"superAdminUid", "boss"}, {"activo", true}});
        put("empresas/F", {{"nombre", "Efe"}, {"superAdminUid", "boss"}, {"activo", true}});
        // Three workers are chosen for the plural test: Russian, Slovak and Arabic have a form for
        // three that differs from their singular. F gets none, so the total over both companies
        // stays 3.
        for (const char* w : {"a", "b", "c"})
            put(QStringLiteral("empresas/E/trabajadores/") + w, {{"activo", true}, {"nombre", w}});
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
        ScreenTest::TearDown();
    }

    // Returns once the first load has ended and the event loop has had further turns, so callers
    // can look up cards and figures straight away. A test that must catch the moment the load ends
    // cannot use it, as settling lets that moment pass.
    WelcomeScreen* openWorkspace()
    {
        auto* welcome = show(new WelcomeScreen);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !welcome->data().cargando(); }));
        settle();
        return welcome;
    }

    // A missing box or label gives an empty string, so the caller's comparison fails with a
    // readable message instead of crashing on a null pointer.
    static QString figure(QWidget* screen, const char* name)
    {
        auto* box = screen->findChild<QWidget*>(QLatin1String(name));
        auto* value = box ? box->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
        return value ? value->text() : QString();
    }

    // Collects the text beside the number by leaving out the label named "value". An absent box
    // gives an empty list, which lets a caller poll this while the page is being rebuilt.
    static QStringList captions(QWidget* screen, const char* name)
    {
        QStringList out;
        if (auto* box = screen->findChild<QWidget*>(QLatin1String(name)))
            for (auto* label : box->findChildren<QLabel*>())
                if (label->objectName() != QLatin1String("value"))
                    out << label->text();
        return out;
    }
};

TEST_F(WorkspaceAccessTest, AccessFigureNamesTheRoleTheProfileGives)
{
    // The role and the company list decide together. An "admin" is a supervisor even with an empty
    // list, and a "worker" becomes one by administering a company. The list {" "} has one entry
    // but names no company, so that account stays a worker; testing the list for emptiness alone
    // would get this case wrong.
    const struct {
        const char* role;
        QVariantList admin;
        QString access;
        bool supervisor;
    } cases[] = {
        {"superAdmin", {"E"}, AppTexts::superAdmin("es"), true}, {"admin", {}, AppTexts::supervisor("es"), true},
        {"worker", {"E"}, AppTexts::supervisor("es"), true},     {"worker", {" "}, AppTexts::trabajador("es"), false},
        {"worker", {}, AppTexts::trabajador("es"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + std::to_string(c.admin.size()));
        // Both fields are written in each round, so a case cannot inherit the role or the list of
        // the one before it. The sign-in and a new WorkspaceData follow, so that the role is read
        // from this document.
        put("users/u1/perfil/data", {{"rol", c.role}, {"empresasAdmin", c.admin}});
        signIn("u1");
        // The role is checked twice, once in the data object alone and once as the text on the
        // screen, which tells a wrong rule from a wrong label.
        WorkspaceData data;
        run(data._cargarRol());
        EXPECT_EQ(data.esSupervisor(), c.supervisor);
        auto* welcome = openWorkspace();
        EXPECT_EQ(figure(welcome, "statAcceso"), c.access);
    }
}

TEST_F(WorkspaceAccessTest, QuickWorkerModeAsksAboutTheSessionCompany)
{
    put("users/u1/perfil/data", {{"rol", "worker"}, {"empresasAdmin", QVariantList{"E"}}});
    signIn("u1");
    WorkspaceData data;
    run(data._cargarRol());
    const struct {
        std::optional<QString> empresa;
        bool offered;
    } cases[] = {{QStringLiteral("E"), true}, {QStringLiteral("F"), false}, {QStringLiteral("  "), false}, {{}, false}};
    for (const auto& c : cases) {
        // The session company is set directly and the role is not loaded again:
        // canQuickOpenWorkerMode() has to look at the current value on each call. With E
        // administered, "E" is offered, while "F", a blank string and no company at all are
        // refused.
        AuthProvider::empresaId = c.empresa;
        EXPECT_EQ(data.canQuickOpenWorkerMode(), c.offered) << c.empresa.value_or("none").toStdString();
    }
}

TEST_F(WorkspaceAccessTest, CountsTakeThePluralFormOfTheLanguage)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
    signIn("boss");
    auto* welcome = openWorkspace();
    // The worker total is waited for separately, since a finished company load is not taken to
    // mean that the workers have been counted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return welcome->data().totalTrabajadores() == 3; }));
    // With 2 companies and 3 workers, Arabic needs its dual for the companies (شركتان) and its
    // plural for small numbers for the workers. Russian takes the genitive singular "сотрудника"
    // after 3, where 5 would take another form. A simple choice between one and many would fail
    // these rows.
    const struct {
        const char* lang;
        QString empresas, trabajadores;
    } cases[] = {
        {"es", "empresas", "trabajadores"},
        {"ru", "компании", "сотрудника"},
        {"sk", "spoločnosti", "pracovníci"},
        {"ar", "شركتان", "موظفين"},
    };
    for (const auto& c : cases) {
        run(language.cambiarIdioma(QString::fromLatin1(c.lang)));
        // The workspace reloads its figures on a change of language; wait for
        // the reload rather than a fixed number of turns.
        testsupport::waitUntil([&] {
            // Both captions must have changed before the wait ends. Its result is not checked,
            // because the two expectations after it name the language and show which caption is
            // wrong.
            return captions(welcome, "statEmpresas").contains(c.empresas)
                   && captions(welcome, "statTrabajadores").contains(c.trabajadores);
        });
        EXPECT_TRUE(captions(welcome, "statEmpresas").contains(c.empresas)) << c.lang;
        EXPECT_TRUE(captions(welcome, "statTrabajadores").contains(c.trabajadores)) << c.lang;
    }
    run(language.cambiarIdioma(QStringLiteral("es")));
}

TEST_F(WorkspaceAccessTest, LogoutThatCannotBeRememberedStaysSignedInAndSaysSo)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
    signIn("boss");
    // The test keeps its own pointer to the store so that it can switch the failure on and off
    // while the store is installed. The session is saved while writing still works, so there is a
    // remembered session that the logout has to clear.
    auto disk = std::make_shared<BrokenDiskPreferences>();
    platform::ScopedService<platform::PreferencesStore> installed(disk);
    run(AuthProvider::guardarSesionSuperAdmin(QStringLiteral("boss")));
    auto* welcome = openWorkspace();

    // Clicks the logout chip, waits for the question and confirms it with the second button. Only
    // a visible dialog is taken, because on the second call the dialog of the first may still be
    // among the window's children. The ASSERT inside leaves just this lambda, not the test.
    const auto logout = [&] {
        welcome->findChild<QPushButton*>(QStringLiteral("logoutChip"))->click();
        AppDialog* dialog = nullptr;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (auto* d : window->findChildren<AppDialog*>())
                if (d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->messageLabel()->text(), QStringLiteral("¿Seguro que deseas cerrar sesión?"));
        dialog->actionButtons().value(1)->click();
    };

    disk->failing = true;
    logout();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ToastService::current() != nullptr; }));
    EXPECT_TRUE(ToastService::current()->message().startsWith(QStringLiteral("No se pudo cerrar la sesión: ")))
        << ToastService::current()->message().toStdString();
    EXPECT_EQ(ToastService::current()->title(), AppTexts::error("es"));
    // The checks below expect that nothing happens, so a wrongly started change of page first gets
    // time to show itself.
    settle(200);
    EXPECT_EQ(top<WelcomeScreen>(), welcome) << "the workspace stays";
    EXPECT_TRUE(accounts->user.has_value()) << "the account stays signed in";
    // The account and the remembered flag have to stay in step: had one been cleared and the other
    // kept, the next start would find half a session.
    EXPECT_TRUE(AuthProvider::superAdminSesionRecordada);

    // The same workspace is used again with a working store, which shows that a refused logout
    // leaves the page usable and that a second attempt clears both the account and the flag.
    disk->failing = false;
    logout();
    EXPECT_TRUE(testsupport::waitUntil([&] { return top<RoleSelectionScreen>() != nullptr; }));
    EXPECT_FALSE(accounts->user.has_value());
    EXPECT_FALSE(AuthProvider::superAdminSesionRecordada);
}

// Each card offers the company hub and the company's worker sign-in, and
// the settings where the account may edit them; the worker-mode button
// shows for a supervisor with a session company. Every action opens its
// screen with that card's company, and no label is cut on a wide window.
TEST_F(WorkspaceAccessTest, CardsOfferTheActionsTheAccountMayTake)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
    put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
    // The supervisor is entered on both sides, in the company's admins and in the profile's
    // company list. Neither names F, so "sup" gets one card where "boss" gets two.
    put("empresas/E",
        {{"nombre", "Eme"}, {"superAdminUid", "boss"}, {"activo", true}, {"admins", QVariantList{"sup"}}});
    // The rows separate two causes. The account decides the number of cards, the settings button
    // and the button for a new company; the session company alone switches worker mode, for "boss"
    // as well as for "sup".
    const struct {
        const char* uid;
        std::optional<QString> sessionCompany;
        int cards;
        bool configura;
        bool modoTrabajador;
        bool nuevaEmpresa;
    } cases[] = {
        {"boss", {}, 2, true, false, true},
        {"boss", QStringLiteral("E"), 2, true, true, true},
        {"sup", QStringLiteral("E"), 1, false, true, false},
        {"sup", {}, 1, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " " + c.sessionCompany.value_or("-").toStdString());
        signIn(QString::fromLatin1(c.uid));
        // Clears the session company left by the round before, or the last row, "sup" without a
        // company, would still have E from the third. It ends the device's worker session and not
        // the account, which goes on to open the workspace.
        run(AuthProvider::cerrarSesion());
        // The session company as this device keeps it.
        if (c.sessionCompany)
            run(AuthProvider::guardarSesion({.workerId = QStringLiteral("w1"),
                                             .workerName = QStringLiteral("Ana"),
                                             .empresaId = c.sessionCompany,
                                             .persistir = true}));
        auto* welcome = openWorkspace();
        const auto cards = welcome->findChildren<QWidget*>(QStringLiteral("empresaCard"));
        ASSERT_EQ(cards.size(), c.cards);
        for (QWidget* card : cards) {
            EXPECT_TRUE(card->findChild<QPushButton*>(QStringLiteral("gestionEmpresaButton")));
            EXPECT_TRUE(card->findChild<QPushButton*>(QStringLiteral("accederTrabajadorButton")));
            // The settings button must be absent from the card, not merely hidden. For the two
            // workspace buttons below, either absent or hidden counts as not offered.
            EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("configurarEmpresaButton")) != nullptr, c.configura);
            for (auto* label : card->findChildren<ElidingLabel*>())
                EXPECT_FALSE(label->isElided()) << label->fullText().toStdString();
        }
        auto* modo = welcome->findChild<QWidget*>(QStringLiteral("modoTrabajadorButton"));
        EXPECT_EQ(modo != nullptr && modo->isVisible(), c.modoTrabajador);
        auto* nueva = welcome->findChild<QWidget*>(QStringLiteral("nuevaEmpresaButton"));
        EXPECT_EQ(nueva != nullptr && nueva->isVisible(), c.nuevaEmpresa);
    }

    // The owner opens the worker sign-in of the card's company, as the
    // workspace's owner.
    signIn(QStringLiteral("boss"));
    run(AuthProvider::cerrarSesion());
    auto* welcome = openWorkspace();
    // Picks the card by its full name, since the drawn text may be shortened. Using F matters: the
    // other steps work with E, so a button that ignored its own card would show up in the company
    // that the sign-in screen receives.
    QWidget* efe = nullptr;
    for (QWidget* card : welcome->findChildren<QWidget*>(QStringLiteral("empresaCard")))
        if (card->findChild<ElidingLabel*>(QStringLiteral("empresaNombre"))->fullText() == QStringLiteral("Efe"))
            efe = card;
    ASSERT_TRUE(efe);
    efe->findChild<QPushButton*>(QStringLiteral("accederTrabajadorButton"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
    EXPECT_EQ(top<WorkerLoginScreen>()->empresaId(), QStringLiteral("F"));
    EXPECT_TRUE(top<WorkerLoginScreen>()->fromWorkspace());
    nav->pop();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WelcomeScreen>() == welcome; }));
    settle();
    // The card is looked up again after coming back, because the workspace may have rebuilt its
    // cards in the meantime and the earlier pointer would then refer to a deleted widget.
    for (QWidget* card : welcome->findChildren<QWidget*>(QStringLiteral("empresaCard")))
        if (card->findChild<ElidingLabel*>(QStringLiteral("empresaNombre"))->fullText() == QStringLiteral("Efe"))
            efe = card;
    efe->findChild<QPushButton*>(QStringLiteral("configurarEmpresaButton"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<EditarEmpresaScreen>() != nullptr; }));

    // A supervisor's worker mode opens the session company's sign-in, not
    // as the workspace's owner.
    signIn(QStringLiteral("sup"));
    run(AuthProvider::guardarSesion({.workerId = QStringLiteral("w1"),
                                     .workerName = QStringLiteral("Ana"),
                                     .empresaId = QStringLiteral("E"),
                                     .persistir = true}));
    // A new workspace is opened after the session is stored, so that the button is built for this
    // account and company.
    welcome = openWorkspace();
    auto* modo = welcome->findChild<QAbstractButton*>(QStringLiteral("modoTrabajadorButton"));
    ASSERT_TRUE(modo);
    modo->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
    EXPECT_EQ(top<WorkerLoginScreen>()->empresaId(), QStringLiteral("E"));
    EXPECT_FALSE(top<WorkerLoginScreen>()->fromWorkspace());
}

// The workspace in both languages, both brightnesses and both widths: the
// figures and the card names are whole at every width; the card actions
// are whole on a desktop window and end in an ellipsis, never clipped, on
// a narrow one.
TEST_F(WorkspaceAccessTest, WorkspaceInEveryLook)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
    signIn("boss");
    auto* welcome = openWorkspace();
    const bool grabbed = grabAll(QStringLiteral("workspace"), {}, [&](const QString& lang, bool, QSize size) {
        // Each change of look loads the companies again.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !welcome->data().cargando() && welcome->findChild<QWidget*>(QStringLiteral("statAcceso")); }));
        settle(300);
        for (QWidget* card : welcome->findChildren<QWidget*>(QStringLiteral("empresaCard"))) {
            EXPECT_FALSE(card->findChild<ElidingLabel*>(QStringLiteral("empresaNombre"))->isElided());
            // Below this width the action labels may be shortened, so only the company name is
            // held to its full text there.
            if (size.width() > 500) {
                for (auto* label : card->findChildren<ElidingLabel*>(QStringLiteral("quickLabel")))
                    EXPECT_FALSE(label->isElided()) << lang.toStdString() << " " << label->fullText().toStdString();
            }
        }
        for (const char* name : {"statEmpresas", "statAcceso", "statTrabajadores"}) {
            // A one-line value ("Superadministrador") fits across its box.
            auto* value =
                welcome->findChild<QWidget*>(QLatin1String(name))->findChild<QLabel*>(QStringLiteral("value"));
            EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->width())
                << lang.toStdString() << " " << size.width() << " " << value->text().toStdString();
        }
        for (const char* name : {"statEmpresas", "statAcceso", "statTrabajadores"})
            for (auto* label : welcome->findChild<QWidget*>(QLatin1String(name))->findChildren<QLabel*>())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()) > 0
                                               ? label->heightForWidth(label->width())
                                               : label->sizeHint().height())
                    << lang.toStdString() << " " << name << " " << label->text().toStdString();
    });
    if (!grabbed)
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
}

// Below 900 the help link stays at the foot of the screen in every state;
// from 900 the wide layout puts the figures in a hero panel and the help
// link below the companies, and leaves it out of the empty state. Cards
// take the height the window leaves them.
TEST_F(WorkspaceAccessTest, HelpLinkAndHeroFollowTheWindow)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
    put("users/nobody/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{}}});
    // A card height of 0 marks the rows without companies, where the empty tile is expected
    // instead. Among the wide rows the window's height drives the card: 820 high gives 172, 700
    // gives 164 and 600 gives 156. The gap falls from 24 to 18 and stays there. The narrow row has
    // its own pair, 160 and 16.
    const struct {
        const char* uid;
        QSize size;
        bool hero;
        bool helpShown;
        bool helpAtFoot;
        int cardHeight;
        int cardGap;  // between the two companies' cards
    } cases[] = {
        {"boss", {420, 820}, false, true, true, 160, 16},  {"boss", {1080, 820}, true, true, false, 172, 24},
        {"boss", {1200, 700}, true, true, false, 164, 18}, {"boss", {1000, 600}, true, true, false, 156, 18},
        {"nobody", {420, 820}, false, true, true, 0, 0},   {"nobody", {1080, 820}, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " " + std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        signIn(QString::fromLatin1(c.uid));
        // The window takes its size before the workspace is opened, so the page is built for that
        // size and not adapted to it afterwards.
        window->resize(c.size);
        auto* welcome = openWorkspace();
        settle(400);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !welcome->data().cargando(); }));
        settle(100);
        auto* hero = welcome->findChild<QWidget*>(QStringLiteral("heroPanel"));
        EXPECT_EQ(hero != nullptr, c.hero);
        if (hero) {
            EXPECT_EQ(hero->findChild<QLabel*>(QStringLiteral("heroTitle"))->text(),
                      AppTexts::seleccionaTuEmpresa(QStringLiteral("es")));
        }
        // More than one help link can exist at a time, one for each place it may stand, so the
        // visible one is the one to measure.
        QWidget* help = nullptr;
        for (auto* b : welcome->findChildren<QAbstractButton*>(QStringLiteral("helpLink")))
            if (b->isVisible())
                help = b;
        ASSERT_EQ(help != nullptr, c.helpShown);
        if (help) {
            auto* scroll = welcome->findChild<QScrollArea*>();
            // A link inside the scrolled widget moves with the companies; one outside it stays
            // put. That is how the two positions are told apart, whatever the scroll offset.
            EXPECT_EQ(scroll->widget()->isAncestorOf(help), !c.helpAtFoot);
            if (c.helpAtFoot) {
                // The link's lower edge is converted to the screen's coordinates before comparing.
                // On a screen 420 wide and 820 high it must end at 796 or lower and be at least
                // 372 wide.
                const QPoint bottom = help->mapTo(welcome, QPoint(0, help->height()));
                EXPECT_GE(bottom.y(), welcome->height() - 24) << "fixed at the foot";
                EXPECT_GE(help->width(), welcome->width() - 48) << "the full width less the margins";
            }
        }
        // With no company, the empty state's tile runs along the brand gradient.
        auto* tile = welcome->findChild<AppIconView*>(QStringLiteral("emptyTile"));
        EXPECT_EQ(tile != nullptr, c.cardHeight == 0);
        if (tile) {
            const AppSkinPalette p = AppSkinTheme::resolve(AppSkin::defaultSkin, std::nullopt, false);
            EXPECT_EQ(tile->backdrop(), p.gradientStart);
            EXPECT_EQ(tile->backdropEnd(), p.gradientEnd);
            // Guards the two checks above: if both ends of the gradient were the same colour, a
            // flat tile would pass them.
            EXPECT_NE(p.gradientStart, p.gradientEnd);
            shot(QStringLiteral("workspace_empty_%1").arg(c.size.width()));
        }
        const QList<QWidget*> cards = welcome->findChildren<QWidget*>(QStringLiteral("empresaCard"));
        for (QWidget* card : cards)
            EXPECT_EQ(card->height(), c.cardHeight);
        if (cards.size() == 2) {
            // The cards are children of inner widgets, so their positions are mapped to the screen
            // they share before being compared. findChildren() promises no reading order, hence
            // the swap that makes a the upper or left card.
            QRect a(cards[0]->mapTo(welcome, QPoint()), cards[0]->size());
            QRect b(cards[1]->mapTo(welcome, QPoint()), cards[1]->size());
            if (b.top() < a.top() || (b.top() == a.top() && b.left() < a.left()))
                std::swap(a, b);
            // QRect::right() and bottom() give the last pixel inside, so one more is taken off. A
            // card from 0 to 499 beside one starting at 524 gives 524 - 499 - 1 = 24. Cards with
            // the same top are measured across, others downwards.
            EXPECT_EQ(a.top() == b.top() ? b.left() - a.right() - 1 : b.top() - a.bottom() - 1, c.cardGap);
        }
        // Each figure's value fits across its box, the longest role too.
        for (const char* name : {"statEmpresas", "statAcceso", "statTrabajadores"}) {
            auto* value =
                welcome->findChild<QWidget*>(QLatin1String(name))->findChild<QLabel*>(QStringLiteral("value"));
            EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->width())
                << name << " " << value->text().toStdString();
        }
    }
}

// The company creation opened from the workspace: a header card over the
// form, a colour tile that names the chosen colour, and a wider column on
// a window from 1000 wide.
// The companies fade in over the loading page the first time they load;
// they are there at once, under the fade. A reload changes the page at once.
TEST_F(WorkspaceAccessTest, CompaniesFadeInTheFirstTimeOnly)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
    signIn("boss");
    // The screen is shown directly and not through openWorkspace(), whose settling could let the
    // fade end before it is looked at.
    auto* welcome = show(new WelcomeScreen);
    auto* scroll = welcome->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    bool fading = false;
    bool cardShown = false;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        if (welcome->data().cargando())
            return false;
        // Both states are read in the very poll that first sees the load finished. Read after the
        // wait, the fade might already be over, and the card's presence would no longer prove that
        // it was there under the fade.
        fading = CrossFade::running(scroll);
        cardShown = !welcome->findChildren<QWidget*>(QStringLiteral("empresaCard")).isEmpty();
        return true;
    }));
    EXPECT_TRUE(fading) << "the first companies fade in";
    EXPECT_TRUE(cardShown) << "and are there under the fade";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !CrossFade::running(scroll); }));
    run(welcome->_cargarEmpresas());
    // Kept short on purpose: after a long wait a fade that should not have started would have
    // ended unseen.
    settle(20);
    EXPECT_FALSE(welcome->data().cargando());
    EXPECT_FALSE(CrossFade::running(scroll)) << "a reload does not fade";
}

TEST_F(WorkspaceAccessTest, CompanyCreationHeaderTileAndWideColumn)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
    signIn("boss");
    window->resize(1200, 900);
    auto* welcome = openWorkspace();
    auto* nueva = welcome->findChild<QAbstractButton*>(QStringLiteral("nuevaEmpresaButton"));
    ASSERT_TRUE(nueva);
    nueva->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<CrearEmpresaScreen>() != nullptr; }));
    auto* crear = top<CrearEmpresaScreen>();
    settle();
    auto* header = crear->findChild<QWidget*>(QStringLiteral("headerCard"));
    ASSERT_TRUE(header);
    QStringList texts;
    for (auto* l : header->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(AppTexts::crearNuevaEmpresa(QStringLiteral("es"))));
    EXPECT_TRUE(texts.contains(AppTexts::configuraDatosInicialesEquipo(QStringLiteral("es"))));
    auto* code = crear->findChild<QLabel*>(QStringLiteral("colorCode"));
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->text().contains(QStringLiteral("#6D39D9")));
    // The value carries the opacity in its top byte, FF, which the label leaves out: 0xFF0D9488
    // reads #0D9488.
    crear->setColor(0xFF0D9488);
    EXPECT_TRUE(code->text().contains(QStringLiteral("#0D9488")));
    // A wide window takes a wider column and a larger type for the whole
    // form: its title, line, field labels, fields, help and button.
    const struct {
        // The lower bound of 721 for the wide window lies just above the 720 that the next row
        // allows, so the wide column has to be really wider and cannot pass by keeping the usual
        // width. At 900 the form still has the small type, the same sizes as at 420.
        QSize size;
        int least, most;
        int title, line, label, field, button;
    } cases[] = {{{1200, 900}, 721, 860, 26, 15, 15, 16, 17},
                 {{900, 900}, 400, 720, 22, 13, 14, 15, 16},
                 {{420, 820}, 300, 420, 22, 13, 14, 15, 16}};
    // Gives -1 for a widget that is not found, which no row expects. QFont::pixelSize() is also -1
    // for a font set in points, so these widgets must have their size set in pixels.
    const auto px = [&](const char* name) {
        auto* w = crear->findChild<QWidget*>(QLatin1String(name));
        return w ? w->font().pixelSize() : -1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        // The same open form is resized from wide to narrow, so the sizes must follow the window
        // while the page lives and not just when it is built.
        window->resize(c.size);
        settle(150);
        const int w = crear->contentColumn()->width();
        EXPECT_GE(w, c.least);
        EXPECT_LE(w, c.most);
        QFont titleFont, lineFont;
        for (auto* l : header->findChildren<QLabel*>()) {
            if (l->text() == AppTexts::crearNuevaEmpresa(QStringLiteral("es")))
                titleFont = l->font();
            if (l->text() == AppTexts::configuraDatosInicialesEquipo(QStringLiteral("es")))
                lineFont = l->font();
        }
        EXPECT_EQ(titleFont.pixelSize(), c.title);
        EXPECT_EQ(lineFont.pixelSize(), c.line);
        EXPECT_EQ(px("nombreLabel"), c.label);
        EXPECT_EQ(px("nombreField"), c.field);
        EXPECT_EQ(px("createButton"), c.button);
        auto* createButton = crear->findChild<BrandButton*>(QStringLiteral("createButton"));
        ASSERT_TRUE(createButton);
        EXPECT_EQ(createButton->hoverVeil(), c.size.width() >= 1000) << "hover highlights only on a wide window";
        EXPECT_TRUE(testsupport::cutTexts(crear).isEmpty()) << testsupport::cutTexts(crear).join(" | ").toStdString();
    }
    // Every look, when screenshots are asked for: nothing cut in any.
    grabAll(QStringLiteral("crear_empresa"), {}, [&](const QString& lang, bool dark, QSize size) {
        EXPECT_TRUE(testsupport::cutTexts(crear).isEmpty())
            << lang.toStdString() << dark << size.width() << testsupport::cutTexts(crear).join(" | ").toStdString();
    });
}

}  // namespace
