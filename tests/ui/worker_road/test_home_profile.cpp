// The home screen's pages and the worker's profile page: settings handed
// back to the home screen and stored, the PIN change, and the look of the
// profile in every language direction, brightness and skin.

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/ayuda_soporte_screen.h"
#include "screens/clock/home_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "support/ids.h"

#include "screens/profile/empresa_selector_sheet.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "services/pin_hasher.h"
#include "services/workers/trabajador_admin_service.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/page_strip.h"
#include "widgets/toast_service.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "support/failing_preferences.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTest>

namespace {

using DiskThatRefuses = testsupport::FailingDiskPreferences;

using testsupport::waitUntil;

// Runs the home and profile screens against a store in which worker w1 exists in two companies, e1
// and e2, with the session in e1. The tests open a home screen, go through it to the profile,
// drive widgets found by object name, and check the outcome in the home screen's state, the
// preferences or the stored documents. The profile is built lazily, so a test has to go through
// openProfile, or do its own click and wait, before it uses home->profile().
class HomeProfileTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Both copies of w1 carry the same PIN and name both companies, so by default the two are
        // linked in either direction. The tests about switching put other documents over these to
        // break or replace that link.
        for (const char* e : {"e1", "e2"}) {
            put(QStringLiteral("empresas/") + e,
                {{"nombre", QStringLiteral("Panadería ") + e}, {"colorHex", "#0E7490"}});
            put(QStringLiteral("empresas/%1/trabajadores/w1").arg(e), {{"nombre", "Ana Ruiz"},
                                                                       {"categoria", "Panadera"},
                                                                       {"pin", PinHasher::hash("1234")},
                                                                       {"activo", true},
                                                                       {"empresasAsignadas", QStringList{"e1", "e2"}}});
        }
        // The worker's confirmed session in e1.
        AuthProvider::workerId = QStringLiteral("w1");
        // The session is set straight into static members, with no login screen involved. They are
        // shared state: the logout and switch tests read the same members afterwards to see
        // whether the session stayed or moved.
        AuthProvider::empresaId = QStringLiteral("e1");
    }

    // Adds no wait of its own for loaded data, so a caller waits for the condition it needs before
    // it reads a widget that depends on the worker's document.
    HomeScreen* open(QSize size)
    {
        auto* home = new HomeScreen(
            {.workerId = testsupport::workerId("w1"), .workerName = "Ana Ruiz", .empresaId = testsupport::empresaId("e1")});
        openWindow(home, size);
        return home;
    }
    // Reaches the profile as a user does, through the "ajustes" button, and waits twice: first for
    // the page to exist and the page strip to stop moving, then for the worker and the sections to
    // be loaded. The expectations here do not stop the test, so the result can be null after a
    // timeout and callers that go on to use it should assert it first.
    WorkerProfileScreen* openProfile(HomeScreen* home)
    {
        home->findChild<QAbstractButton*>(QStringLiteral("ajustes"))->click();
        EXPECT_TRUE(waitUntil([&] { return home->profile() != nullptr && home->pages()->isSettled(); }));
        // Read after the first wait because the pointer is null until the page has been shown
        // once. The next wait tests p as well, so a failed first wait ends in a failed expectation
        // and not in a null access.
        WorkerProfileScreen* p = home->profile();
        EXPECT_TRUE(waitUntil([&] { return p && p->trabajador().has_value() && p->seccionesListas(); }));
        return p;
    }
};

TEST_F(HomeProfileTest, PagesAndSettingsHandedBackToTheHomeScreen)
{
    HomeScreen* home = open({1080, 820});
    // The dashboard, the report page when the report screen is registered,
    // and the profile last.
    const int expectedPages = AppRoutes::has<ReporteMensualScreenArgs>() ? 3 : 2;
    EXPECT_EQ(home->pages()->count(), expectedPages);
    EXPECT_EQ(home->bottomBar()->count(), expectedPages);
    EXPECT_EQ(home->profile(), nullptr);  // built when first shown

    // The profile is the last item whether or not the report page is there: index 2 of three
    // pages, or index 1 of two.
    home->bottomBar()->item(expectedPages - 1)->click();
    ASSERT_TRUE(waitUntil([&] { return home->profile() != nullptr; }));
    WorkerProfileScreen* profile = home->profile();
    ASSERT_TRUE(waitUntil([&] { return profile->trabajador().has_value(); }));
    EXPECT_EQ(profile->findChild<QLabel*>(QStringLiteral("nombre"))->text(), QStringLiteral("Ana Ruiz"));

    auto* objetivo = profile->findChild<AppDropdown*>(QStringLiteral("objetivo"));
    EXPECT_EQ(objetivo->count(), 18);
    EXPECT_EQ(objetivo->currentValue().toInt(), 160);
    // A value set from code is not a choice by the user, and a QComboBox sends its activated
    // signal for the latter alone. The test therefore sets the value and then emits the
    // drop-down's signal by hand, which is what makes the screen take the new target over and
    // store it.
    objetivo->setCurrentValue(200);
    emit objetivo->activated(objetivo->currentIndex());
    EXPECT_EQ(home->state().objetivoMensual(), 200);
    EXPECT_EQ(prefs->getInt(QStringLiteral("objetivo_mensual")).value_or(0), 200);

    auto* intervalo = profile->findChild<AppDropdown*>(QStringLiteral("intervalo"));
    QComboBox* combo = intervalo->comboBox();
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Nunca"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Cada 1min"));
    // The row is found by its stored minutes, not by position: 120 reads as two hours. Were the
    // value absent, findData would give -1 and the text would be empty, so the check would fail.
    EXPECT_EQ(combo->itemText(combo->findData(120)), QStringLiteral("Cada 2h"));
    intervalo->setCurrentValue(0);
    emit intervalo->activated(intervalo->currentIndex());
    EXPECT_EQ(home->state().notificacionIntervalo(), 0);
    // The fallback is -1 because 0 is the value expected here; with a fallback of 0 a preference
    // that was never written would pass unnoticed.
    EXPECT_EQ(prefs->getInt(QStringLiteral("notificacion_intervalo")).value_or(-1), 0);
    EXPECT_FALSE(home->state().notificacionesActivas());

    // Back to the dashboard: the top bar shows again.
    home->bottomBar()->item(0)->click();
    ASSERT_TRUE(waitUntil([&] { return home->pages()->isSettled(); }));
    EXPECT_EQ(home->pages()->currentIndex(), 0);
}

// A logout the disk refuses keeps the worker's session and says so in his
// language, from the home screen's header and from the profile page: the
// catalogue's sentence, never the preference's key or an exception's name.
TEST_F(HomeProfileTest, LogoutTheDiskRefusesIsSaidInTheWorkersLanguage)
{
    // The test keeps its own pointer to the store it installs, so it can turn the failure on
    // later, while the screens are already using that store.
    auto disk = std::make_shared<DiskThatRefuses>();
    platform::ScopedService<platform::PreferencesStore> installed(disk);
    testsupport::run(language.cambiarIdioma(QStringLiteral("de")));
    HomeScreen* home = open(QSize(1080, 820));
    ASSERT_TRUE(waitUntil([&] { return home->logoutButton()->isVisible(); }));
    // Writes are refused from here on. The language change and the opening of the home screen come
    // before this, so the failure under test is the logout's and not one from the preparation.
    disk->failing = true;
    const QString expected = AppTexts::errorCerrarSesion(QStringLiteral("de"), AppTexts::preferenciaNoGuardada("de"));
    // Waits for a toast other than the one passed in, then checks its text, its title and the
    // session. Without that comparison the second logout could pass on the toast left by the
    // first; null means that no earlier toast has to be told apart. An ASSERT inside the lambda
    // leaves the lambda, not the whole test.
    const auto saysIt = [&](ToastView* before) {
        ASSERT_TRUE(waitUntil([&] { return ToastService::current() && ToastService::current() != before; }));
        const QString shown = ToastService::current()->message();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(ToastService::current()->title(), AppTexts::error(QStringLiteral("de")));
        for (const QString& internal : AuthProvider::preferenceKeys() + QStringList{"Exception", "Sesion"})
            EXPECT_FALSE(shown.contains(internal)) << internal.toStdString();
        EXPECT_EQ(AuthProvider::workerId, QStringLiteral("w1")) << "the session stays";
    };

    home->logoutButton()->click();
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* d : window->findChildren<AppDialog*>())
            if (d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    // The home screen's logout asks first; the second action of its dialog is the one that goes
    // ahead.
    dialog->actionButtons().value(1)->click();
    saysIt(nullptr);
    EXPECT_EQ(top<HomeScreen>(), home);
    settle(400);
    shot(QStringLiteral("home_logout_refused_de"));

    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_NE(profile, nullptr);
    ToastView* first = ToastService::current();
    // No dialog is answered on this path: the profile's button is expected to try the logout
    // straight away, so the next thing awaited is the new toast.
    profile->findChild<QPushButton*>(QStringLiteral("cerrarSesion"))->click();
    saysIt(first);
    EXPECT_EQ(top<HomeScreen>(), home);
    settle(400);
    shot(QStringLiteral("profile_logout_refused_de"));
}

TEST_F(HomeProfileTest, InitialsAndFormats)
{
    // The initials come from the first two words, in capitals, so three words give AM and not AR.
    // Leading, trailing and doubled spaces do not count as words, and a name with no letters at
    // all gives a question mark instead of an empty string.
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"ana maría ruiz", "AM"}, {"  luis  ", "L"}, {"ana  ruiz", "AR"}, {"   ", "?"}, {"", "?"}};
    for (const auto& c : cases)
        EXPECT_EQ(WorkerProfileScreen::iniciales(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    // From an hour upwards the text names whole hours and drops the rest: 90 minutes is one hour
    // with 30 left over, shown as 1h. Below an hour the minutes are shown as they are.
    EXPECT_EQ(HomeScreen::formatearIntervalo(90, QStringLiteral("es")), QStringLiteral("1h"));
    EXPECT_EQ(HomeScreen::formatearIntervalo(30, QStringLiteral("es")), QStringLiteral("30min"));
}

TEST_F(HomeProfileTest, PinFormChecksBeforeWriting)
{
    HomeScreen* home = open({1080, 820});
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_TRUE(profile);
    // The stored PIN is taken from e2 although the session is in e1, because a PIN change could
    // also reach the linked copy. It is compared again at the end, after the refused attempts.
    const QString before = read(QStringLiteral("empresas/e2/trabajadores/w1")).value("pin").toString();
    auto* actual = profile->findChild<QLineEdit*>(QStringLiteral("pinActual"));
    auto* nuevo = profile->findChild<QLineEdit*>(QStringLiteral("pinNuevo"));
    auto* confirm = profile->findChild<QLineEdit*>(QStringLiteral("pinConfirm"));
    auto* boton = profile->findChild<QAbstractButton*>(QStringLiteral("actualizarPin"));
    auto* error = profile->findChild<QLabel*>(QStringLiteral("pinError"));
    EXPECT_FALSE(boton->isEnabled());
    // Typed key by key, so the field's own limit applies as it does for a user: of seven digits
    // the last is dropped.
    QTest::keyClicks(nuevo, QStringLiteral("1234567"));
    EXPECT_EQ(nuevo->text(), QStringLiteral("123456"));  // at most six

    // Each case breaks one rule and keeps the others: the first two give the right current PIN,
    // and the third has a valid, matching new PIN so that the current one alone is wrong. The
    // order matters, since the checks after the loop rely on the message and the typed PINs that
    // the last case leaves behind.
    const struct {
        const char* actual;
        const char* nuevo;
        const char* confirm;
        const char* error;
    } cases[] = {
        {"1234", "123", "123", "El PIN debe tener al menos 4 dígitos"},
        {"1234", "5555", "5556", "Los PINs no coinciden"},
        {"0000", "5555", "5555", "PIN actual incorrecto"},
    };
    for (const auto& c : cases) {
        actual->setText(QString::fromUtf8(c.actual));
        nuevo->setText(QString::fromUtf8(c.nuevo));
        confirm->setText(QString::fromUtf8(c.confirm));
        ASSERT_TRUE(boton->isEnabled());
        boton->click();
        // A changed field clears the message, and the confirmation differs from case to case (123,
        // 5556, 5555), so the text found here belongs to this click and not to the case before.
        ASSERT_TRUE(waitUntil([&] { return !error->text().isEmpty(); })) << c.error;
        EXPECT_EQ(error->text(), QString::fromUtf8(c.error));
    }
    // The standing message follows a language change; the typed PINs stay.
    testsupport::run(language.cambiarIdioma(QStringLiteral("de")));
    EXPECT_EQ(error->text(), AppTexts::pinActualIncorrecto(QStringLiteral("de")));
    EXPECT_EQ(confirm->text(), QStringLiteral("5555"));
    testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
    EXPECT_EQ(error->text(), QString::fromUtf8(cases[2].error));
    // A correction clears the message.
    confirm->setText(QStringLiteral("5"));
    EXPECT_TRUE(error->text().isEmpty());
    EXPECT_EQ(read(QStringLiteral("empresas/e2/trabajadores/w1")).value("pin").toString(), before);
}

TEST_F(HomeProfileTest, EditOpensTheEditorOnTheWorkersOwnData)
{
    HomeScreen* home = open({1080, 820});
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_TRUE(profile);
    auto* editar = profile->findChild<QPushButton*>(QStringLiteral("editar"));
    ASSERT_TRUE(editar);
    ASSERT_TRUE(waitUntil([&] { return editar->isVisible(); }));
    EXPECT_EQ(editar->text(), QStringLiteral("Editar"));
    editar->click();
    ASSERT_TRUE(waitUntil([&] { return top<EditarTrabajadorScreen>() != nullptr; }));
    // The mode is checked as well as the screen, because the same editor can be opened in
    // different modes and from his own profile the worker gets the one for personal data.
    EXPECT_EQ(top<EditarTrabajadorScreen>()->modo(), TrabajadorAdminService::Modo::datosPersonales);
}

TEST_F(HomeProfileTest, SwitchToALinkedCopyWritesNothingAndReopensTheHome)
{
    // e2's copy does not name e1: a PIN session reaches only the current
    // company. The section is there all the same; its sheet lists that one
    // company, and picking it changes nothing.
    put("empresas/e2/trabajadores/w1", {{"nombre", "Ana Ruiz"},
                                        {"pin", PinHasher::hash("1234")},
                                        {"activo", true},
                                        {"empresasAsignadas", QStringList{"e2"}}});
    {
        HomeScreen* home = open({1080, 820});
        WorkerProfileScreen* profile = openProfile(home);
        ASSERT_TRUE(waitUntil([&] { return profile->seccionesListas(); }));
        auto* solo = profile->findChild<QAbstractButton*>(QStringLiteral("cambiarEmpresa"));
        ASSERT_TRUE(solo->isVisible());
        EXPECT_TRUE(solo->findChildren<QLabel*>().size() >= 2);
        QStringList listadas;
        // The profile asks this replaceable function which company to go to. The test's version
        // notes the companies offered and answers at once, so no sheet has to be operated;
        // returning an empty optional would mean that nothing was chosen.
        profile->elegirEmpresa =
            [&](QList<CambioEmpresaService::Destino> lista) -> QCoro::Task<std::optional<QString>> {
            for (const auto& d : lista)
                listadas.append(d.empresa.id);
            co_return QStringLiteral("e1");
        };
        solo->click();
        ASSERT_TRUE(waitUntil([&] { return !listadas.isEmpty(); }));
        EXPECT_EQ(listadas, QStringList({"e1"}));
        // Nothing is expected to happen after e1 is picked, so there is no condition to wait for.
        // The pause gives an unwanted switch time to show before the top screen is compared with
        // the one opened above.
        settle(50);
        EXPECT_EQ(top<HomeScreen>(), home);
    }
    put("empresas/e2/trabajadores/w1", {{"nombre", "Ana Ruiz"},
                                        {"pin", PinHasher::hash("1234")},
                                        {"activo", true},
                                        {"empresasAsignadas", QStringList{"e1", "e2"}}});
    // The whole document is kept, not just the PIN, so that a change to any of its fields during
    // the switch makes the final comparison fail.
    const QVariantMap antes = read(QStringLiteral("empresas/e2/trabajadores/w1"));
    HomeScreen* home = open({1080, 820});
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_TRUE(waitUntil([&] { return profile->seccionesListas(); }));
    auto* row = profile->findChild<QAbstractButton*>(QStringLiteral("cambiarEmpresa"));
    ASSERT_TRUE(row->isVisible());
    QStringList listadas;
    profile->elegirEmpresa = [&](QList<CambioEmpresaService::Destino> lista) -> QCoro::Task<std::optional<QString>> {
        for (const auto& d : lista)
            listadas.append(d.empresa.id);
        co_return QStringLiteral("e2");
    };
    row->click();
    // The switch ends in a new home screen, so both the pointer and the company must differ from
    // before. The old pointer is compared but no longer followed, as its screen may be gone by
    // now.
    ASSERT_TRUE(waitUntil([&] {
        auto* h = top<HomeScreen>();
        return h && h != home && h->state().empresaId() == QStringLiteral("e2");
    }));
    EXPECT_EQ(listadas, QStringList({"e1", "e2"}));
    // One page means that the new home has replaced the old one and does not lie on top of it, so
    // going back cannot lead to e1's screen.
    EXPECT_EQ(nav->pages().size(), 1);
    EXPECT_EQ(AuthProvider::empresaId.value_or(QString()), QStringLiteral("e2"));
    EXPECT_EQ(read(QStringLiteral("empresas/e2/trabajadores/w1")), antes);
}

TEST_F(HomeProfileTest, SwitchCreatesTheWorkerInAnotherCompanyOfTheOwner)
{
    // Signed in with the account his document names; e3 has the same owner.
    platform::AccountUser u;
    // This uid matches the "uid" field put into w1's document in e1 below, which ties the account
    // to that worker.
    u.uid = QStringLiteral("acc");
    u.email = QStringLiteral("ana@x.com");
    u.emailVerified = true;
    accounts->user = u;
    put("empresas/e1", {{"nombre", "Panadería e1"}, {"superAdminUid", "boss"}});
    // e3 shares the superAdminUid of e1 but has no document for w1, so going there means creating
    // the worker. Its one category is Horno while the worker's is Panadera, so no name matches and
    // the question about the category has to come up.
    put("empresas/e3", {{"nombre", "Obrador e3"}, {"superAdminUid", "boss"}, {"codigo", "OBR0001"}});
    put("empresas/e3/categorias/k1", {{"nombre", "Horno"}});
    put("empresas/e1/trabajadores/w1", {{"nombre", "Ana Ruiz"},
                                        {"uid", "acc"},
                                        {"categoria", "Panadera"},
                                        {"pin", PinHasher::hash("1234")},
                                        {"activo", true}});
    HomeScreen* home = open({1080, 820});
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_TRUE(waitUntil([&] { return profile->seccionesListas(); }));
    auto* row = profile->findChild<QAbstractButton*>(QStringLiteral("cambiarEmpresa"));
    ASSERT_TRUE(row->isVisible());
    profile->elegirEmpresa = [](QList<CambioEmpresaService::Destino>) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("e3");
    };
    // No category of that name there: the worker is asked; cancelling writes nothing.
    int preguntas = 0;
    // Captured by reference in the function below, so one function serves both clicks: empty at
    // the first, which counts as cancelling, and filled in before the second.
    std::optional<CambioEmpresaService::CategoriaDestino> respuesta;
    profile->elegirCategoria = [&](QString destino, QList<CambioEmpresaService::CategoriaDestino> lista)
        -> QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>> {
        ++preguntas;
        EXPECT_EQ(destino, QStringLiteral("e3"));
        EXPECT_EQ(lista.size(), 1);
        co_return respuesta;
    };
    row->click();
    // The count alone is not enough, since it rises before the answer is given. Waiting for the
    // profile to be free again makes sure the cancelled attempt has ended before the store is
    // checked for a new document.
    ASSERT_TRUE(waitUntil([&] { return preguntas == 1 && !profile->ocupado(); }));
    EXPECT_TRUE(read(QStringLiteral("empresas/e3/trabajadores/w1")).isEmpty());

    respuesta = CambioEmpresaService::CategoriaDestino{QStringLiteral("k1"), QStringLiteral("Horno")};
    row->click();
    ASSERT_TRUE(waitUntil([&] {
        auto* h = top<HomeScreen>();
        return h && h->state().empresaId() == QStringLiteral("e3");
    }));
    const QVariantMap creado = read(QStringLiteral("empresas/e3/trabajadores/w1"));
    // The stored hash is carried over unchanged, so the worker's PIN stays the same in the new
    // company, while the category is the one chosen from e3's list and not the one he has in e1.
    EXPECT_EQ(creado.value("pin"), read(QStringLiteral("empresas/e1/trabajadores/w1")).value("pin"));
    EXPECT_EQ(creado.value("categoria").toString(), QStringLiteral("Horno"));
}

// The colour a label's text is drawn in, read from what the window shows:
// the pixel of its rectangle farthest from the most common one there.
QColor helpInkOf(QWidget* window, QLabel* label)
{
    // The picture is cut from the window and not taken of the label alone, so it includes whatever
    // lies behind the text. The label's origin is mapped to window coordinates for that.
    const QImage shot = window->grab(QRect(label->mapTo(window, QPoint(0, 0)), label->size())).toImage();
    QHash<QRgb, int> counts;
    // Counts how often each colour occurs. The alpha byte is forced to opaque so that pixels of
    // the same colour are counted together whatever their alpha.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = -1;
    // The most frequent colour is taken as the background, which holds as long as the letters
    // cover less of the rectangle than the space around them.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    // Smoothed edges of letters are blends between ink and background, so the farthest colour is
    // the full stroke. On white, a text of #6B7280 lies 148 + 141 + 127 = 416 away and a half
    // blend about 208, so the text colour wins. A rectangle of one colour gives back the
    // background itself.
    QRgb ink = background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (distance(it.key(), background) > distance(ink, background))
            ink = it.key();
    return QColor::fromRgb(ink);
}

bool helpToneNear(const QColor& a, const QColor& b)
{
    // The limit is on the sum over the three channels: 20 off in each one still passes, 21 in each
    // does not. This leaves room for strokes too thin to reach their full colour.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 60;
}

// Opened from the worker's profile, the help screen draws its kicker, the
// collapsed bar's line and the overview's body in their own tones at once,
// not in the page's text colour until something repaints them.
TEST_F(HomeProfileTest, HelpOpenedFromTheProfileDrawsItsTonesAtOnce)
{
    if (!AppRoutes::has(QString::fromLatin1(Routes::ayudaSoporte)))
        GTEST_SKIP() << "no help screen in this build";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The brightness is set before the screens are opened, so they are built in it; the test
        // is about their first look, not about a repaint after a change of theme.
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        HomeScreen* home = open(QSize(1080, 820));
        WorkerProfileScreen* profile = openProfile(home);
        ASSERT_TRUE(profile);
        auto* row = profile->findChild<QWidget*>(QStringLiteral("ayuda"));
        ASSERT_TRUE(row);
        // The row is looked up as a plain widget, which has no click() of its own, so a real mouse
        // click is sent to its centre.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        AyudaSoporteScreen* help = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (help = top<AyudaSoporteScreen>()) != nullptr; }));
        // Colours are read from the window's pixels below, so a transition still running would
        // give blended values.
        ASSERT_TRUE(testsupport::waitForStillLook(window.get()));

        const AppSkinPalette p = scope.palette();
        const QColor muted = dark ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
        const QColor accent = p.accentStrong;
        auto* overview = help->findChild<QWidget*>(QStringLiteral("roleOverviewCard"));
        ASSERT_TRUE(overview);
        const QList<QLabel*> texts = overview->findChildren<QLabel*>();
        ASSERT_GE(texts.size(), 3);
        struct Probe {
            const char* what;
            QLabel* label;
            QColor tone;
        };
        // The labels are told apart by their order in the card, the first being the kicker and the
        // third the body. The size check above guards these indexes, but a label added in front
        // would shift them.
        QList<Probe> probes = {{"kicker", texts[0], accent}, {"overview body", texts[2], muted}};
        // Hiding the introduction brings in the collapsed bar, so the bar's labels are fetched
        // after this and after the picture has come to rest again.
        help->setIntroOculta(true);
        ASSERT_TRUE(testsupport::waitForStillLook(window.get()));
        auto* bar = help->findChild<QWidget*>(QStringLiteral("collapsedHeroBar"));
        ASSERT_TRUE(bar);
        const QList<QLabel*> barTexts = bar->findChildren<QLabel*>();
        ASSERT_GE(barTexts.size(), 2);
        probes.append({"show introduction", barTexts[1], muted});
        for (const Probe& probe : probes) {
            const QColor ink = helpInkOf(window.get(), probe.label);
            // Two checks are needed because of the tolerance: a colour could be close enough to
            // the wanted tone and to the page's text colour at once, and the second expectation
            // rules that out.
            EXPECT_TRUE(helpToneNear(ink, probe.tone)) << probe.what << " drawn in " << ink.name().toStdString()
                                                       << ", not " << probe.tone.name().toStdString();
            EXPECT_FALSE(helpToneNear(ink, p.textPrimary)) << probe.what << " in the page text colour";
        }
        shot(QStringLiteral("help_from_profile_%1").arg(dark ? "dark" : "light"));
    }
    testsupport::run(theme.setThemeMode(ThemeMode::light));
}

// The rows of a label's picture that hold ink.
std::pair<int, int> inkRows(const QImage& image, const QColor& background)
{
    // Both stay at -1 when no ink is found, which callers check before using the rows. Rows are
    // scanned downwards, so the first hit fixes the top and each later one moves the bottom.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts as ink when its channels differ from the background by more than 90
            // in sum, which leaves out the faintest edges of letters. On white, a grey of 225
            // differs by exactly 90 and is ignored; 224 gives 93 and counts.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 90) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
    return {top, bottom};
}

// Arabic letters carry dots above and below the line; the profile's short
// lines (the worker's "active" above all) show them whole, not cut by a
// label sized for Latin letters.
TEST_F(HomeProfileTest, ArabicLinesOfTheProfileHeaderAreDrawnWhole)
{
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    HomeScreen* home = open(QSize(420, 820));
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_TRUE(profile);
    ASSERT_TRUE(testsupport::waitForStillLook(window.get()));
    auto* activo = profile->findChild<QLabel*>(QStringLiteral("activo"));
    ASSERT_TRUE(activo);
    EXPECT_EQ(activo->text(), AppTexts::activo("ar"));
    // The same words drawn with room to spare, against the label's own picture.
    QImage free(activo->width(), activo->height() * 3, QImage::Format_ARGB32);
    free.fill(Qt::white);
    {
        // The words go into the middle third of the tall picture, with the label's own font, width
        // and reading direction, so the two heights can be compared. The block ends the painter
        // before the pixels are read.
        QPainter p(&free);
        p.setFont(activo->font());
        p.setPen(Qt::black);
        p.setLayoutDirection(Qt::RightToLeft);
        p.drawText(QRect(0, activo->height(), activo->width(), activo->height()), Qt::AlignRight | Qt::AlignVCenter,
                   activo->text());
    }
    const auto [freeTop, freeBottom] = inkRows(free, Qt::white);
    QImage shown = activo->grab().toImage();
    // The label's background depends on the theme, so it is taken from the corner pixel; this
    // relies on no letter reaching that corner.
    const auto [top, bottom] = inkRows(shown, shown.pixelColor(0, 0));
    ASSERT_GE(freeTop, 0);
    ASSERT_GE(top, 0);
    EXPECT_GT(top, 0) << "ink touches the label's top: cut";
    EXPECT_LT(bottom, shown.height() - 1) << "ink touches the label's bottom: cut";
    // Two rows of difference are allowed for smoothing: if the free words span 14 rows from first
    // to last, the label passes with 12 and fails with 11.
    EXPECT_GE(bottom - top + 2, freeBottom - freeTop) << "shorter than the words drawn freely";
    testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
}

TEST_F(HomeProfileTest, ProfileInEveryLookForTheEye)
{
    // The test checks next to nothing by itself and goes through many combinations, so it runs
    // only when a folder for the pictures is set.
    if (qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "only takes pictures";
    for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
        HomeScreen* home = open(size);
        openProfile(home);
        QTest::qWait(100);
        for (const char* lang : {"es", "ar"}) {
            testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
            for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
                testsupport::run(theme.setThemeMode(mode));
                for (AppSkin s : AppSkins::all) {
                    testsupport::run(skin.setSkin(s));
                    QCoreApplication::processEvents();
                    // The name carries width, language, brightness and skin, so no picture of the
                    // page overwrites another. The two sheets below are taken outside the skin
                    // loop, in the last skin it set, and their names leave the skin out.
                    const QString name =
                        QStringLiteral("profile_%1_%2_%3_%4")
                            .arg(size.width())
                            .arg(QString::fromLatin1(lang), ThemeProvider::storedName(mode), AppSkins::storageId(s));
                    shot(name);
                    // The whole page, lower sections included.
                    shot(name + QStringLiteral("_full"), home->profile()->findChild<QWidget*>(QStringLiteral("page")));
                }
                // The switch's two sheets in this language and brightness.
                const QString look = QStringLiteral("%1_%2_%3")
                                         .arg(size.width())
                                         .arg(QString::fromLatin1(lang), ThemeProvider::storedName(mode));
                // The companies are made up here and handed directly to the sheet, so its picture
                // does not depend on the store or on what the session may reach.
                QList<CambioEmpresaService::Destino> lista;
                for (const char* e : {"e1", "e2"}) {
                    EmpresaModel m;
                    m.id = QString::fromLatin1(e);
                    m.nombre = QStringLiteral("Panadería ") + m.id;
                    m.codigo = QStringLiteral("PAN000") + m.id.right(1);
                    m.colorHex = QStringLiteral("#0E7490");
                    lista.append({m, CambioEmpresaService::Alcance::copia});
                }
                auto* empresas = new EmpresaSelectorSheet(lista, QStringLiteral("e1"));
                // The task is not awaited, because the picture has to be taken while the sheet is
                // still open; the test closes the sheet itself afterwards.
                async::reportingFailures(nav->showBottomSheet(empresas));
                QTest::qWait(350);
                shot(QStringLiteral("switch_companies_") + look);
                nav->close(empresas);
                auto* categorias = new CategoriaDestinoSheet({{QStringLiteral("k1"), QStringLiteral("Horno")}},
                                                             QStringLiteral("Panadera"), true);
                async::reportingFailures(nav->showBottomSheet(categorias));
                QTest::qWait(350);
                shot(QStringLiteral("switch_category_") + look);
                nav->close(categorias);
                // Lets the closing sheet leave the window before the next round, whose first
                // pictures show the profile page.
                QTest::qWait(350);
            }
        }
        // Language, brightness and skin go back to their starting values before the home picture
        // is taken and before the next size opens a new home screen, so both begin from the same
        // look.
        testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
        testsupport::run(theme.setThemeMode(ThemeMode::light));
        testsupport::run(skin.setSkin(AppSkin::defaultSkin));
        home->pages()->setCurrentIndex(0, false);
        QCoreApplication::processEvents();
        shot(QStringLiteral("home_%1").arg(size.width()));
    }
}

}  // namespace
