// The record review screen over an in-memory store: what the rights show,
// records of inactive and unknown workers, the live list following a write,
// failures as red toasts, and grabs for a person to look at.

#include "../../core/access/access_fixture.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/maps/mapa_ubicacion_admin_screen_args.h"
#include "screens/records/gestion_registros_screen.h"
#include "screens/records/registro_card.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/month_calendar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

using namespace accesstest;

namespace {

const QDate kDia(2026, 3, 10);

class GestionRegistrosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        db_ = cloud::Database::create(backend_);
        scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
        language = std::make_unique<LanguageProvider>(nullptr, &store);
        theme = std::make_unique<ThemeProvider>(nullptr, &store);
        skin = std::make_unique<SkinProvider>(nullptr, &store);
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);

        cloud::WriteBatch b = db_->batch();
        const auto put = [&](const QString& path, const QVariantMap& data) { b.set(db_->doc(path), data); };
        put("empresas/E", {{"nombre", "Talleres Norte"}, {"superAdminUid", "boss"}, {"admins", QVariantList{"sup"}}});
        put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E/trabajadores/w1", {{"nombre", "Ana Pérez"}, {"activo", true}});
        put("empresas/E/trabajadores/w2", {{"nombre", "Luis Gómez"}, {"activo", false}, {"minimoHoras", 6.0}});
        const QString d = kDia.toString(Qt::ISODate);
        put("empresas/E/registros/r1", {{"workerUid", "w1"},
                                        {"fecha", d},
                                        {"estado", "pendiente"},
                                        {"horaEntrada", "08:00:00"},
                                        {"horaSalida", "12:00:00"},
                                        {"horasTrabajadas", 4.0},
                                        {"notas", "Salí antes"}});
        put("empresas/E/registros/r2", {{"workerUid", "w2"},
                                        {"fecha", d},
                                        {"estado", "rechazado"},
                                        {"horaEntrada", "09:00:00"},
                                        {"horaSalida", "11:00:00"},
                                        {"horasTrabajadas", 0},
                                        {"motivoCambioEstado", "Fuera de zona"}});
        put("empresas/E/registros/r3", {{"workerUid", "admin-uid"},
                                        {"fecha", d},
                                        {"estado", "aprobado"},
                                        {"horaEntrada", "10:00:00"},
                                        {"horaSalida", "18:00:00"},
                                        {"horasTrabajadas", 8.0}});
        put("empresas/E/registros/r4", {{"workerUid", "w1"}, {"fecha", "2026-03-12"}, {"estado", "editado"}});
        testsupport::run(b.commit());
        signIn("boss");
    }
    void TearDown() override
    {
        window.reset();
        navigator.reset();
        scope.reset();
        scopedAccounts_.reset();
        scopedDb_.reset();
        AuthProvider::resetForTesting();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    void signIn(const QString& uid)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.com");
        u.emailVerified = true;
        accounts_->user = u;
    }

    GestionRegistrosScreen* open(QSize size = {1080, 820})
    {
        navigator.reset();
        window = std::make_unique<QWidget>();
        auto* pages = new QStackedLayout(window.get());
        pages->setContentsMargins(0, 0, 0, 0);
        auto* screen = new GestionRegistrosScreen({.empresaId = testsupport::empresaId("E"),
                                                   .empresaNombre = QStringLiteral("Talleres Norte"),
                                                   .fecha = kDia});
        navigator = std::make_unique<Navigator>(pages, window.get());
        navigator->replaceAll(screen);
        window->resize(size);
        window->show();
        settle(screen);
        return screen;
    }
    static void settle(GestionRegistrosScreen* screen)
    {
        EXPECT_TRUE(testsupport::waitUntil([&] { return screen->isLoaded(); })) << "the screen never loaded";
        // The cards the answer added are laid out by events it posted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QVariantMap read(const QString& path)
    {
        return testsupport::run(db_->doc(path).get()).data();
    }

    std::shared_ptr<ScriptedBackend> backend_ = std::make_shared<ScriptedBackend>();
    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
    platform::MemoryPreferencesStore store;
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<QWidget> window;
};

QStringList chipsOf(QWidget* card)
{
    QStringList out;
    for (auto* chip : card->findChildren<StateChip*>())
        out << chip->text();
    return out;
}

TEST_F(GestionRegistrosTest, DayCardsWithInactiveAndAdministratorRecords)
{
    auto* screen = open();
    ASSERT_EQ(screen->cardCount(), 3);
    auto* r2 = screen->findChild<AppCard*>(QStringLiteral("registro_r2"));
    auto* r3 = screen->findChild<AppCard*>(QStringLiteral("registro_r3"));
    ASSERT_TRUE(r2 && r3);
    // The inactive worker's record shows his name, marked inactive.
    EXPECT_TRUE(chipsOf(r2).contains(QStringLiteral("inactivo")));
    bool named = false;
    for (auto* l : r2->findChildren<QLabel*>())
        named |= l->text() == QString::fromUtf8("Luis Gómez");
    EXPECT_TRUE(named);
    EXPECT_TRUE(chipsOf(r3).contains(QStringLiteral("Administrador")));
    // The map link shows exactly when the map screen is registered.
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("verMapa")) != nullptr,
              AppRoutes::has<MapaUbicacionAdminScreenArgs>());
    // The owner sees approve buttons on the pending card only.
    EXPECT_NE(
        screen->findChild<AppCard*>(QStringLiteral("registro_r1"))->findChild<QPushButton*>(QStringLiteral("aprobar")),
        nullptr);
    EXPECT_EQ(r3->findChild<QPushButton*>(QStringLiteral("aprobar")), nullptr);
}

// Why a record waits, and where its position came from, are on its card:
// "Sin ubicación" for an event taken without one, the kiosk's fixed position
// as such.
TEST_F(GestionRegistrosTest, CardsSayWhenARecordHasNoPositionOrTheDevicesFixedOne)
{
    const QString d = kDia.toString(QStringLiteral("yyyy-MM-dd"));
    testsupport::run(db_->doc("empresas/E/registros/r1")
                         .set({{"workerUid", "w1"},
                               {"fecha", d},
                               {"estado", "pendiente"},
                               {"horaEntrada", "08:00:00"},
                               {"sinUbicacion", true}}));
    testsupport::run(db_->doc("empresas/E/registros/r3")
                         .set({{"workerUid", "admin-uid"},
                               {"fecha", d},
                               {"estado", "aprobado"},
                               {"horaEntrada", "10:00:00"},
                               {"entradaFuenteUbicacion", "fija"}}));
    auto* screen = open();
    const auto says = [&](const char* id, const QString& text) {
        auto* card = screen->findChild<AppCard*>(QString::fromLatin1(id));
        EXPECT_NE(card, nullptr) << id;
        bool found = false;
        for (auto* l : card ? card->findChildren<QLabel*>() : QList<QLabel*>())
            found |= l->text().contains(text);
        return found;
    };
    const QString sin = AppTexts::sinUbicacion(QStringLiteral("es"));
    const QString fija = AppTexts::posicionFijaDispositivo(QStringLiteral("es"));
    EXPECT_TRUE(says("registro_r1", sin));
    EXPECT_FALSE(says("registro_r1", fija));
    EXPECT_TRUE(says("registro_r3", fija));
    EXPECT_FALSE(says("registro_r3", sin));
    EXPECT_FALSE(says("registro_r2", sin));
}

TEST_F(GestionRegistrosTest, ApprovingARejectedInactiveRecordUsesHisMinimumAndTheListFollows)
{
    auto* screen = open();
    testsupport::run(screen->aprobarRegistro(QStringLiteral("r2"), QStringLiteral("Luis Gómez"), 6.0));
    const QVariantMap r2 = read("empresas/E/registros/r2");
    EXPECT_EQ(r2.value("estado").toString(), "aprobado");
    EXPECT_DOUBLE_EQ(r2.value("horasTrabajadas").toDouble(), 6.0);
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->title(), QStringLiteral("Registro aprobado"));
    // The list follows through its live query.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        auto* card = screen->findChild<AppCard*>(QStringLiteral("registro_r2"));
        return card && chipsOf(card).contains(QStringLiteral("Aprobados"));
    }));
}

TEST_F(GestionRegistrosTest, LiveChangesUpdateCardsInPlaceAndTheMarkersFollow)
{
    const QColor pendiente(0xF5, 0x9E, 0x0B), aprobado(0x22, 0xC5, 0x5E), rechazado(0xEF, 0x44, 0x44),
        editado(0x3B, 0x82, 0xF6);
    auto* screen = open();
    auto* calendar = screen->findChild<MonthCalendar*>();
    ASSERT_TRUE(calendar);
    // The other days of the month are counted after the first paint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->markers(QDate(2026, 3, 12)).isEmpty(); }, 30000));
    EXPECT_EQ(calendar->markers(QDate(2026, 3, 12)), QList<QColor>{editado});
    EXPECT_EQ(calendar->markers(kDia), (QList<QColor>{pendiente, aprobado, rechazado}));
    EXPECT_TRUE(calendar->markers(QDate(2026, 3, 11)).isEmpty());

    auto* r1 = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
    auto* r3 = screen->findChild<AppCard*>(QStringLiteral("registro_r3"));
    ASSERT_TRUE(r1 && r3);
    // A write from elsewhere: the same card changes, the others stay as they are.
    testsupport::run(db_->doc("empresas/E/registros/r1").update({{"estado", "aprobado"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chipsOf(r1).contains(QStringLiteral("Aprobados")); }, 30000));
    EXPECT_EQ(screen->findChild<AppCard*>(QStringLiteral("registro_r1")), r1);
    EXPECT_EQ(screen->findChild<AppCard*>(QStringLiteral("registro_r3")), r3);
    EXPECT_EQ(r1->findChild<QPushButton*>(QStringLiteral("aprobar")), nullptr) << "approved: no approve button";
    EXPECT_EQ(calendar->markers(kDia), (QList<QColor>{aprobado, rechazado})) << "the selected day follows its list";

    // A new record gets a card in its place by entry time; a deleted one's card goes.
    testsupport::run(db_->doc("empresas/E/registros/r5")
                         .set({{"workerUid", "w1"},
                               {"fecha", kDia.toString(Qt::ISODate)},
                               {"estado", "pendiente"},
                               {"horaEntrada", "07:00:00"}}));
    testsupport::run(db_->doc("empresas/E/registros/r3").remove());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screen->findChild<AppCard*>(QStringLiteral("registro_r5"))
                   && !screen->findChild<AppCard*>(QStringLiteral("registro_r3"));
        },
        30000));
    EXPECT_EQ(screen->cardCount(), 3);
    // Laid out by the events the change posted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_LT(screen->findChild<AppCard*>(QStringLiteral("registro_r5"))->y(), r1->y());
    EXPECT_EQ(screen->findChild<AppCard*>(QStringLiteral("registro_r1")), r1);

    // Another month: the old markers go, the new month's come.
    screen->selectDay(QDate(2026, 4, 2));
    EXPECT_TRUE(calendar->markers(QDate(2026, 3, 12)).isEmpty());
    EXPECT_EQ(screen->cardCount(), 0);
}

TEST_F(GestionRegistrosTest, FailuresShowARedToastAndChangeNothing)
{
    auto* screen = open();
    const QVariantMap before = read("empresas/E/registros/r1");
    backend_->commitsBeforeFailure = 0;
    testsupport::run(screen->aprobarRegistro(QStringLiteral("r1"), QStringLiteral("Ana"), 0));
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->title(), QStringLiteral("Aprobar registro"));
    testsupport::run(screen->rechazarRegistro(QStringLiteral("r1"), QStringLiteral("Ana"), QStringLiteral("x")));
    EXPECT_EQ(ToastService::current()->title(), QStringLiteral("Rechazar"));
    backend_->commitsBeforeFailure = -1;
    testsupport::run(screen->corregirHoras(QStringLiteral("r1"), QStringLiteral("Ana"), QStringLiteral("25:00"),
                                           QStringLiteral("26:00"), {}, 0));
    EXPECT_EQ(ToastService::current()->message(), QStringLiteral("Revisa hora de entrada y salida"));
    EXPECT_EQ(read("empresas/E/registros/r1"), before);

    // A failing day query: the error view and a toast, no crash.
    backend_->failQuery = [](const cloud::QuerySpec&) { return true; };
    screen->selectDay(kDia.addDays(1));
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return ToastService::current() && ToastService::current()->title() == QStringLiteral("Registros"); }));
    EXPECT_EQ(screen->cardCount(), 0);
}

TEST_F(GestionRegistrosTest, RightsDecideWhatShows)
{
    signIn("sup");  // approves one at a time, neither edits nor bulk-approves
    auto* screen = open();
    EXPECT_TRUE(screen->permisos().canApproveRecords);
    EXPECT_FALSE(screen->permisos().canBulkApproveRecords);
    screen->selectWorker(QStringLiteral("w1"));
    for (auto* b : screen->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isVisible() && b->text() == QLatin1String("Aprobar todos los pendientes"));

    signIn("nobody");
    auto* denied = open();
    EXPECT_EQ(denied->cardCount(), 0);
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->message(), QStringLiteral("No tienes permisos para realizar esta acción."));
}

// The list sizes rows by their card's height key: records whose keys are
// equal must have cards of equal height at every width, whatever each
// element of the card shows or hides.
TEST_F(GestionRegistrosTest, RecordsWithTheSameHeightKeyHaveCardsOfTheSameHeight)
{
    TrabajadorModel activo;
    activo.id = QStringLiteral("w1");
    activo.nombre = QStringLiteral("Ana Pérez");
    TrabajadorModel inactivo = activo;
    inactivo.id = QStringLiteral("w2");
    inactivo.nombre = QStringLiteral("Luis Gómez");
    inactivo.activo = false;
    const QList<TrabajadorModel> workers{activo, inactivo};
    const QString largas = QString::fromUtf8("Salí antes por una cita médica que no pude cambiar; ").repeated(4);
    const QList<QVariantMap> datos = {
        {{"workerUid", "w1"}, {"estado", "aprobado"}, {"horaEntrada", "08:00:00"}, {"horaSalida", "16:00:00"}},
        {{"workerUid", "w1"}, {"estado", "aprobado"}, {"horaEntrada", "09:15:00"}, {"horaSalida", "17:30:00"}},
        {{"workerUid", "w1"}, {"estado", "aprobado"}, {"horasTrabajadas", 8.0}, {"fueraDeZona", true}},
        {{"workerUid", "w1"}, {"estado", "pendiente"}, {"horaEntrada", "08:00:00"}},
        {{"workerUid", "w1"}, {"estado", "pendiente"}, {"notas", "Corta"}},
        {{"workerUid", "w1"}, {"estado", "pendiente"}, {"notas", largas}},
        {{"workerUid", "w1"}, {"estado", "aprobado"}, {"notas", largas}},
        {{"workerUid", "w2"}, {"estado", "rechazado"}, {"motivoCambioEstado", "Fuera de zona"}},
        {{"workerUid", "w2"}, {"estado", "rechazado"}, {"motivoCambioEstado", largas}},
        {{"workerUid", "w2"}, {"estado", "editado"}, {"motivoCambioEstado", "No se muestra si no se rechazó"}},
        {{"workerUid", "admin"}, {"estado", "aprobado"}, {"workerName", "Marta"}},
        {{"workerUid", "admin"}, {"estado", "pendiente"}},
    };
    for (const char* lang : {"es", "ar"}) {
        for (const bool derechos : {true, false}) {
            RegistroCard::Contexto ctx;
            ctx.lang = QString::fromLatin1(lang);
            ctx.puedeAprobar = ctx.puedeEditar = derechos;
            ctx.conMapa = true;
            ctx.texto = Qt::black;
            ctx.trabajador = [&workers](const QString& uid) {
                return RegistroReviewService::trabajadorDe(uid, workers);
            };
            std::vector<std::unique_ptr<RegistroCard>> cards;
            QStringList keys;
            for (int i = 0; i < datos.size(); ++i) {
                cards.push_back(std::make_unique<RegistroCard>());
                const RegistroReviewService::Fila fila{QStringLiteral("r%1").arg(i), datos[i]};
                cards.back()->mostrar(fila, ctx);
                keys << RegistroCard::claveAltura(fila, ctx);
            }
            // A card shown for another record first, as the list reuses them.
            auto reused = std::make_unique<RegistroCard>();
            reused->mostrar({QStringLiteral("x"), datos[5]}, ctx);
            reused->mostrar({QStringLiteral("r0"), datos[0]}, ctx);
            for (const int width : {360, 620, 900}) {
                SCOPED_TRACE(testing::Message() << lang << " rights " << derechos << " width " << width);
                EXPECT_EQ(reused->heightForWidth(width), cards[0]->heightForWidth(width));
                for (int a = 0; a < int(cards.size()); ++a)
                    for (int b = a + 1; b < int(cards.size()); ++b)
                        if (keys[a] == keys[b])
                            EXPECT_EQ(cards[a]->heightForWidth(width), cards[b]->heightForWidth(width))
                                << a << " " << b;
            }
        }
    }
}

TEST_F(GestionRegistrosTest, TheHubsTabHasNoBarOfItsOwn)
{
    for (bool embedded : {false, true}) {
        std::unique_ptr<QWidget> w(
            AppRoutes::build(GestionRegistrosScreenArgs{.empresaId = testsupport::empresaId("E"),
                                                        .empresaNombre = QStringLiteral("Talleres Norte"),
                                                        .embedded = embedded}));
        ASSERT_NE(w, nullptr);
        w->show();
        auto* bar = w->findChild<AppBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->isVisible(), !embedded);
        QTest::qWait(20);
    }
}

TEST_F(GestionRegistrosTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    for (const char* code : {"es", "ar"}) {
        for (bool dark : {false, true}) {
            testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
            testsupport::run(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (const QSize size : {QSize(1080, 820), QSize(420, 1400)}) {
                auto* screen = open(size);
                screen->selectWorker(QStringLiteral("w1"));
                QTest::qWait(30);
                testsupport::waitForStillLook(window.get());
                const QString path = QStringLiteral("%1/gestion_registros_%2_%3_%4.png")
                                         .arg(dir, QLatin1String(code), dark ? "dark" : "light",
                                              size.width() > 600 ? "desktop" : "narrow");
                ASSERT_TRUE(window->grab().save(path));
            }
        }
    }
}

}  // namespace
