// The record review screen over an in-memory store: what the rights show,
// records of inactive and unknown workers, the live list following a write,
// failures as red toasts, and grabs for a person to look at.

#include "../../core/access/access_fixture.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "navigation/overlay_layer.h"
#include "platform/preferences/preferences_store.h"
#include "platform/store/sqlite_document_store.h"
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
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_text_field.h"
#include "widgets/chip_button.h"
#include "widgets/cross_fade.h"
#include "widgets/layout/scroll_row.h"
#include "widgets/legend_item.h"
#include "widgets/metric_chip.h"
#include "widgets/month_calendar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"
#include "widgets/toggle_card.h"
#include "widgets/virtual_card_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>

using namespace accesstest;

namespace {

// Ana, active (w1), and Luis, inactive (w2), for the cards' worker lookups.
QList<TrabajadorModel> activoEInactivo()
{
    TrabajadorModel activo;
    activo.id = QStringLiteral("w1");
    activo.nombre = QStringLiteral("Ana Pérez");
    TrabajadorModel inactivo = activo;
    inactivo.id = QStringLiteral("w2");
    inactivo.nombre = QStringLiteral("Luis Gómez");
    inactivo.activo = false;
    return {activo, inactivo};
}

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
        auto* screen = show(size);
        settle(screen);
        return screen;
    }
    // Shown as its caller shows it, before anything it asked for came back.
    GestionRegistrosScreen* show(QSize size = {1080, 820})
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
        // Before its style applies on show, the screen asks for a window far
        // wider than any of these; once shown it fits the size asked for.
        window->resize(size);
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
    EXPECT_NE(screen->findChild<AppCard*>(QStringLiteral("registro_r1"))
                  ->findChild<QAbstractButton*>(QStringLiteral("aprobar")),
              nullptr);
    EXPECT_EQ(r3->findChild<QAbstractButton*>(QStringLiteral("aprobar")), nullptr);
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
    const QColor pendiente(0xF5, 0x9E, 0x0B), aprobado(0x22, 0xC5, 0x5E), rechazado(0xEF, 0x44, 0x44);
    auto* screen = open();
    auto* calendar = screen->findChild<MonthCalendar*>();
    ASSERT_TRUE(calendar);
    // The other days of the month are counted after the first paint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->markers(QDate(2026, 3, 12)).isEmpty(); }, 30000));
    // Only edited records: the day is green; pending, rejected and approved
    // together: the mixed day's three colours.
    EXPECT_EQ(calendar->markers(QDate(2026, 3, 12)), QList<QColor>{aprobado});
    EXPECT_EQ(calendar->markers(kDia), (QList<QColor>{rechazado, pendiente, aprobado}));
    EXPECT_TRUE(calendar->markers(QDate(2026, 3, 11)).isEmpty());

    auto* r1 = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
    auto* r3 = screen->findChild<AppCard*>(QStringLiteral("registro_r3"));
    ASSERT_TRUE(r1 && r3);
    // A write from elsewhere: the same card changes, the others stay as they are.
    testsupport::run(db_->doc("empresas/E/registros/r1").update({{"estado", "aprobado"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chipsOf(r1).contains(QStringLiteral("Aprobados")); }, 30000));
    EXPECT_EQ(screen->findChild<AppCard*>(QStringLiteral("registro_r1")), r1);
    EXPECT_EQ(screen->findChild<AppCard*>(QStringLiteral("registro_r3")), r3);
    EXPECT_EQ(r1->findChild<QAbstractButton*>(QStringLiteral("aprobar")), nullptr) << "approved: no approve button";
    EXPECT_EQ(calendar->markers(kDia), (QList<QColor>{rechazado, pendiente, aprobado}))
        << "the selected day follows its list: still mixed";
    testsupport::run(db_->doc("empresas/E/registros/r2").update({{"estado", "aprobado"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->markers(kDia) == QList<QColor>{aprobado}; }, 30000))
        << "all approved now: green";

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
    for (auto* b : screen->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->isVisible() && b->text() == QLatin1String("Aprobar todos los pendientes"));

    signIn("nobody");
    auto* denied = open();
    EXPECT_EQ(denied->cardCount(), 0);
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->message(), QStringLiteral("No tienes permisos para realizar esta acción."));
}

// The worker filter has its place from the first frame, holding "all" alone
// until the workers are read: their arrival fills it in and moves nothing on
// the page. Without the right to read them there is no filter at all.
TEST_F(GestionRegistrosTest, TheWorkerFilterHasItsPlaceBeforeTheWorkersAreRead)
{
    auto* screen = show();
    ASSERT_FALSE(screen->isLoaded());
    auto* filtro = screen->findChild<AppDropdown*>();
    ASSERT_TRUE(filtro);
    EXPECT_TRUE(filtro->isVisible());
    EXPECT_EQ(filtro->count(), 1);
    EXPECT_EQ(filtro->comboBox()->currentText(), AppTexts::todosLosTrabajadores(QStringLiteral("es")));
    const QPoint antes = filtro->mapTo(window.get(), QPoint(0, 0));
    const int alto = filtro->height();
    settle(screen);
    EXPECT_GT(filtro->count(), 1) << "the workers fill the filter in";
    EXPECT_EQ(filtro->comboBox()->currentText(), AppTexts::todosLosTrabajadores(QStringLiteral("es")));
    EXPECT_EQ(filtro->mapTo(window.get(), QPoint(0, 0)), antes);
    EXPECT_EQ(filtro->height(), alto);

    signIn("nobody");
    auto* denied = open();
    auto* sinFiltro = denied->findChild<AppDropdown*>();
    ASSERT_TRUE(sinFiltro);
    EXPECT_FALSE(sinFiltro->isVisible());
}

// Over a store on a file, which reads on a thread of its own and hands the
// day's rows back together with the rights and workers: no frame painted
// once the workers are in lacks the day's cards (a whole frame of the page
// without them would come first).
TEST_F(GestionRegistrosTest, TheFirstFrameWithTheWorkersHasTheDaysCards)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto fileDb = cloud::Database::create(
        std::make_shared<cloud::SqliteDocumentStore>(dir.filePath(QStringLiteral("review.db"))));
    cloud::WriteBatch b = fileDb->batch();
    b.set(fileDb->doc("empresas/E"), {{"nombre", "Talleres Norte"}, {"superAdminUid", "boss"}});
    b.set(fileDb->doc("empresas/E/trabajadores/w1"), {{"nombre", "Ana Pérez"}, {"activo", true}});
    for (int i = 0; i < 3; ++i)
        b.set(fileDb->doc(QStringLiteral("empresas/E/registros/r%1").arg(i)),
              {{"workerUid", "w1"},
               {"fecha", kDia.toString(Qt::ISODate)},
               {"estado", "pendiente"},
               {"horaEntrada", QStringLiteral("0%1:00:00").arg(7 + i)},
               {"horaSalida", "16:00:00"}});
    testsupport::run(b.commit());
    platform::ScopedService<cloud::Database> onFile(fileDb);

    struct FrameWatch : QObject {
        GestionRegistrosScreen* screen = nullptr;
        AppDropdown* filtro = nullptr;
        int framesWithWorkers = 0;
        int withoutCards = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            const bool onScreen = widget && (widget == screen || screen->isAncestorOf(widget));
            if (event->type() == QEvent::Paint && onScreen && filtro->count() > 1) {
                ++framesWithWorkers;
                withoutCards += screen->cardCount() == 0 ? 1 : 0;
            }
            return false;
        }
    } watch;
    watch.screen = show();
    watch.filtro = watch.screen->findChild<AppDropdown*>();
    ASSERT_TRUE(watch.filtro);
    qApp->installEventFilter(&watch);
    settle(watch.screen);
    ASSERT_TRUE(testsupport::waitUntil([&] { return watch.framesWithWorkers > 0; }));
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.screen->cardCount(), 3);
    EXPECT_EQ(watch.withoutCards, 0) << "a frame showed the workers without the day's cards";
    navigator.reset();
    window.reset();
}

// The list sizes rows by their card's height key: records whose keys are
// equal must have cards of equal height at every width, whatever each
// element of the card shows or hides.
TEST_F(GestionRegistrosTest, RecordsWithTheSameHeightKeyHaveCardsOfTheSameHeight)
{
    const QList<TrabajadorModel> workers = activoEInactivo();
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
        for (const auto& [derechos, escritorio] : {std::pair{true, false}, {false, false}, {true, true}}) {
            RegistroCard::Contexto ctx;
            ctx.lang = QString::fromLatin1(lang);
            ctx.puedeAprobar = ctx.puedeEditar = derechos;
            ctx.escritorio = escritorio;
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
                SCOPED_TRACE(testing::Message()
                             << lang << " rights " << derechos << " desktop " << escritorio << " width " << width);
                EXPECT_EQ(reused->heightForWidth(width), cards[0]->heightForWidth(width));
                for (int a = 0; a < int(cards.size()); ++a)
                    for (int b = a + 1; b < int(cards.size()); ++b)
                        if (keys[a] == keys[b]) {
                            EXPECT_EQ(cards[a]->heightForWidth(width), cards[b]->heightForWidth(width))
                                << a << " " << b;
                        }
            }
        }
    }
}

// The list shows one card for record after record as rows scroll: whatever
// records a card showed before, it shows the next one exactly as a new card
// does, to the pixel, with its parts in the same reading order.
TEST_F(GestionRegistrosTest, AReusedCardShowsARecordAsANewCardDoes)
{
    const QList<TrabajadorModel> workers = activoEInactivo();
    struct Caso {
        const char* nombre;
        QVariantMap data;
    };
    const QList<Caso> casos = {
        {"plain",
         {{"workerUid", "w1"}, {"estado", "aprobado"}, {"horaEntrada", "08:00:00"}, {"horaSalida", "16:00:00"}}},
        {"pending", {{"workerUid", "w1"}, {"estado", "pendiente"}, {"horaEntrada", "08:00:00"}}},
        {"every figure",
         {{"workerUid", "w1"},
          {"estado", "aprobado"},
          {"fueraDeZona", true},
          {"sinUbicacion", true},
          {"entradaFuenteUbicacion", "fija"},
          {"notas", "Corta"}}},
        {"note only", {{"workerUid", "w1"}, {"estado", "editado"}, {"notas", "Corta"}}},
        {"fixed position only", {{"workerUid", "w1"}, {"estado", "aprobado"}, {"entradaFuenteUbicacion", "fija"}}},
        {"inactive, rejected with a reason",
         {{"workerUid", "w2"}, {"estado", "rechazado"}, {"motivoCambioEstado", "Fuera de zona"}}},
        {"inactive, pending with a reason and a note",
         {{"workerUid", "w2"}, {"estado", "pendiente"}, {"motivoCambioEstado", "Fuera de zona"}, {"notas", "Corta"}}},
        {"administrator", {{"workerUid", "admin"}, {"estado", "aprobado"}, {"workerName", "Marta"}}},
        {"administrator, rejected",
         {{"workerUid", "admin"},
          {"estado", "rechazado"},
          {"motivoCambioEstado", "Duplicado"},
          {"sinUbicacion", true}}},
    };
    // The parts in sight as a reader walks them (the widgets' own order,
    // depth first) and as the card's layouts place them: the same, or a
    // screen reader reads a part out of its place.
    const auto parte = [](QWidget* w) {
        const auto* label = qobject_cast<QLabel*>(w);
        return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':')
               + (label ? label->text() : w->accessibleName());
    };
    const auto partes = [&](QWidget* card) {
        QStringList out;
        const std::function<void(QWidget*)> walk = [&](QWidget* w) {
            for (QObject* o : w->children()) {
                auto* hijo = qobject_cast<QWidget*>(o);
                if (!hijo || !hijo->isVisibleTo(card))
                    continue;
                out << parte(hijo);
                walk(hijo);
            }
        };
        walk(card);
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    const auto colocadas = [&](QWidget* card) {
        QStringList out;
        const std::function<void(QLayout*)> walk = [&](QLayout* layout) {
            for (int i = 0; layout && i < layout->count(); ++i) {
                QLayoutItem* item = layout->itemAt(i);
                if (QWidget* w = item->widget()) {
                    if (!w->isVisibleTo(card))
                        continue;
                    out << parte(w);
                    walk(w->layout());
                } else {
                    walk(item->layout());
                }
            }
        };
        walk(card->layout());
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    for (const char* lang : {"es", "ar"}) {
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(lang)));
        RegistroCard::Contexto ctx;
        ctx.lang = QString::fromLatin1(lang);
        ctx.puedeAprobar = ctx.puedeEditar = true;
        ctx.conMapa = true;
        ctx.texto = Qt::black;
        ctx.trabajador = [&workers](const QString& uid) { return RegistroReviewService::trabajadorDe(uid, workers); };
        const auto mostrada = [&](RegistroCard& card, int caso) {
            card.mostrar({QStringLiteral("r%1").arg(caso), casos[caso].data}, ctx);
            // Measured once its layouts took the new record in, as the list
            // measures it.
            testsupport::waitForStillLook(&card);
            card.resize(520, card.heightForWidth(520));
            card.show();
            testsupport::waitForStillLook(&card);
            return card.grab().toImage();
        };
        for (int despues = 0; despues < casos.size(); ++despues) {
            RegistroCard nueva;
            const QImage esperada = mostrada(nueva, despues);
            const std::string enOrden = partes(&nueva);
            EXPECT_EQ(enOrden, colocadas(&nueva)) << casos[despues].nombre;
            for (int antes = 0; antes < casos.size(); ++antes) {
                SCOPED_TRACE(testing::Message()
                             << lang << ": " << casos[antes].nombre << ", then " << casos[despues].nombre);
                RegistroCard usada;
                mostrada(usada, antes);
                EXPECT_TRUE(mostrada(usada, despues) == esperada);
                EXPECT_EQ(partes(&usada), enOrden);
                EXPECT_EQ(partes(&usada), colocadas(&usada));
            }
        }
    }
}

// A record that changes state shows its new state at once while its old
// look fades over it; another record shown on the same card does not fade.
// A press on the card's body highlights it while held and does nothing else.
TEST_F(GestionRegistrosTest, AStateChangeFadesAndAPressHighlightsTheCard)
{
    TrabajadorModel ana;
    ana.id = QStringLiteral("w1");
    ana.nombre = QStringLiteral("Ana Pérez");
    const QList<TrabajadorModel> workers{ana};
    RegistroCard::Contexto ctx;
    ctx.lang = QStringLiteral("es");
    ctx.puedeAprobar = ctx.puedeEditar = true;
    ctx.texto = Qt::black;
    ctx.trabajador = [&workers](const QString& uid) { return RegistroReviewService::trabajadorDe(uid, workers); };
    const QVariantMap pendiente{{"workerUid", "w1"}, {"estado", "pendiente"}, {"horaEntrada", "08:00:00"}};
    QVariantMap aprobado = pendiente;
    aprobado.insert(QStringLiteral("estado"), QStringLiteral("aprobado"));

    for (const bool fades : {true, false}) {
        SCOPED_TRACE(fades ? "fades on" : "fades off");
        CrossFade::setEnabled(fades);
        RegistroCard card;
        card.mostrar({QStringLiteral("r1"), pendiente}, ctx);
        card.resize(600, card.heightForWidth(600));
        card.show();
        QCoreApplication::processEvents();
        ASSERT_NE(card.findChild<QAbstractButton*>(QStringLiteral("aprobar")), nullptr);

        card.mostrar({QStringLiteral("r1"), aprobado}, ctx);
        EXPECT_EQ(CrossFade::running(&card), fades);
        EXPECT_TRUE(chipsOf(&card).contains(QStringLiteral("Aprobados")));
        const auto* boton = card.findChild<QAbstractButton*>(QStringLiteral("aprobar"));
        EXPECT_TRUE(boton == nullptr || !boton->isVisibleTo(&card)) << "approved: no approve button";
        ASSERT_TRUE(testsupport::waitUntil([&] { return !CrossFade::running(&card); }));

        card.mostrar({QStringLiteral("r2"), pendiente}, ctx);
        EXPECT_FALSE(CrossFade::running(&card)) << "another record is no change of state";
        card.resize(600, card.heightForWidth(600));
        QCoreApplication::processEvents();

        // The press lands on the body's lower padding, where no control is.
        const QPoint at(24, card.height() - 14);
        ASSERT_EQ(card.childAt(at), nullptr);
        int acciones = 0;
        QObject::connect(&card, &RegistroCard::accion, &card, [&] { ++acciones; });
        const QImage before = card.grab().toImage();
        QTest::mousePress(&card, Qt::LeftButton, {}, at);
        const QImage held = card.grab().toImage();
        QTest::mouseRelease(&card, Qt::LeftButton, {}, at);
        const QImage after = card.grab().toImage();
        EXPECT_NE(held.pixel(at), before.pixel(at)) << "no highlight while pressed";
        EXPECT_EQ(after.pixel(at), before.pixel(at)) << "the highlight stays after the press";
        EXPECT_EQ(acciones, 0);
    }
    CrossFade::setEnabled(true);
}

// The entries of a card's menu as shown, read while it is open.
QStringList menuOf(AppCard* card)
{
    auto* more = card ? card->findChild<AppIconButton*>() : nullptr;
    if (!more)
        return {QStringLiteral("<no menu>")};
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                entries << a->text();
            menu->close();
        }
    });
    QTest::mouseClick(more, Qt::LeftButton);
    return entries;
}

QLabel* labelWith(QWidget* root, const QString& text)
{
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == text)
            return l;
    return nullptr;
}

// What a card offers follows the rights alone: a supervisor who approves
// but may not edit gets no edit entry and no edit button; the owner gets
// all three, on any record.
TEST_F(GestionRegistrosTest, CardActionsFollowTheRights)
{
    const QString es = QStringLiteral("es");
    const struct Case {
        const char* uid;
        QStringList menu;
        bool editButton;
    } cases[] = {
        {"sup", {AppTexts::aprobar(es), AppTexts::rechazar(es)}, false},
        {"boss", {AppTexts::aprobar(es), AppTexts::rechazar(es), AppTexts::editarRegistro(es)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        signIn(QString::fromLatin1(c.uid));
        auto* screen = open();
        auto* pendiente = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
        auto* aprobado = screen->findChild<AppCard*>(QStringLiteral("registro_r3"));
        ASSERT_TRUE(pendiente && aprobado);
        EXPECT_EQ(menuOf(pendiente), c.menu);
        EXPECT_EQ(menuOf(aprobado), c.menu) << "an approved record can be decided again";
        EXPECT_NE(pendiente->findChild<QAbstractButton*>(QStringLiteral("rechazar")), nullptr);
        EXPECT_EQ(pendiente->findChild<QPushButton*>(QStringLiteral("editar")) != nullptr, c.editButton);
    }
}

// A pending card's approve and reject are 56 px high on a desktop's window
// and 44 px otherwise, following the window as it is resized; the edit
// square stays 44 × 44 beside them.
TEST_F(GestionRegistrosTest, PendingCardButtonsAreTallerOnADesktopWindow)
{
    signIn("boss");
    const struct Case {
        int width;
        int height;
    } cases[] = {{1280, 56}, {1080, 56}, {1024, 56}, {1000, 44}, {700, 44}, {420, 44}};
    auto* screen = open({cases[0].width, 900});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 900);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        auto* card = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
        ASSERT_TRUE(card);
        for (const char* name : {"aprobar", "rechazar"}) {
            auto* b = card->findChild<QAbstractButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(b) << name;
            EXPECT_EQ(b->height(), c.height) << name;
            EXPECT_TRUE(card->rect().contains(QRect(b->mapTo(card, QPoint(0, 0)), b->size()))) << name;
        }
        auto* editar = card->findChild<QPushButton*>(QStringLiteral("editar"));
        ASSERT_TRUE(editar);
        EXPECT_EQ(editar->size(), QSize(44, 44));
        // Every row the list gave a card is as high as the card shown in it:
        // measured before it was ever shown, a card measures as drawn.
        // The list measures over a few turns of the event loop.
        const auto unfit = [&] {
            QStringList out;
            for (auto* shown : screen->findChildren<AppCard*>())
                if (shown->objectName().startsWith(QLatin1String("registro_")) && shown->isVisible()
                    && shown->height() != shown->heightForWidth(shown->width()))
                    out << QStringLiteral("%1 %2 != %3")
                               .arg(shown->objectName())
                               .arg(shown->height())
                               .arg(shown->heightForWidth(shown->width()));
            return out;
        };
        testsupport::waitUntil([&] { return unfit().isEmpty(); }, 5000);
        EXPECT_EQ(unfit(), QStringList());
    }
}

// The "pendiente" chip lists what is stored as pending, as the approvals
// read it; a record without a state shows as pending under "todos" only.
TEST_F(GestionRegistrosTest, StateFilterListsTheStoredState)
{
    testsupport::run(db_->doc("empresas/E/registros/r6")
                         .set({{"workerUid", "w1"}, {"fecha", kDia.toString(Qt::ISODate)}, {"horaEntrada", "13:00"}}));
    auto* screen = open();
    const struct Case {
        const char* filtro;
        int cards;
    } cases[] = {{"todos", 4}, {"pendiente", 1}, {"aprobado", 1}, {"rechazado", 1}, {"editado", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filtro);
        auto* chip = screen->findChild<QPushButton*>(QStringLiteral("filtro_") + QLatin1String(c.filtro));
        ASSERT_TRUE(chip);
        chip->click();
        EXPECT_EQ(screen->cardCount(), c.cards);
        auto* sinEstado = screen->findChild<AppCard*>(QStringLiteral("registro_r6"));
        EXPECT_EQ(sinEstado && sinEstado->isVisibleTo(screen), QLatin1String(c.filtro) == QLatin1String("todos"));
    }
    screen->findChild<QPushButton*>(QStringLiteral("filtro_todos"))->click();
    EXPECT_TRUE(
        chipsOf(screen->findChild<AppCard*>(QStringLiteral("registro_r6"))).contains(QStringLiteral("Pendientes")));
}

// The bulk buttons show for a chosen worker under "todos" and "pendiente"
// only; the count asked about is the count approved: stored "pendiente", of
// that worker, in the day or the month shown.
TEST_F(GestionRegistrosTest, BulkApprovalAsksAboutWhatItWillApprove)
{
    const auto put = [&](const char* id, const QVariantMap& data) {
        testsupport::run(db_->doc(QStringLiteral("empresas/E/registros/") + QLatin1String(id)).set(data));
    };
    const QString d = kDia.toString(Qt::ISODate);
    put("r6", {{"workerUid", "w1"}, {"fecha", d}});  // no state: not approved in bulk
    put("r7", {{"workerUid", "w1"}, {"fecha", "2026-03-15"}, {"estado", "pendiente"}});
    put("r8", {{"workerUid", "w1"}, {"fecha", "2026-03-15"}, {"estado", "pendiente"}});
    put("r9", {{"workerUid", "w2"}, {"fecha", "2026-03-16"}, {"estado", "pendiente"}});
    put("r10", {{"workerUid", "w1"}, {"fecha", "2026-04-01"}, {"estado", "pendiente"}});
    auto* screen = open();
    const QString es = QStringLiteral("es");
    const auto bulkButton = [&](const QString& text) -> QAbstractButton* {
        for (auto* b : screen->findChildren<QAbstractButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    QAbstractButton* dia = bulkButton(AppTexts::aprobarTodosLosPendientes(es));
    QAbstractButton* mes = bulkButton(AppTexts::aprobarPendientesDelMes(es));
    ASSERT_TRUE(dia && mes);
    EXPECT_FALSE(dia->isVisible()) << "no worker chosen";
    screen->selectWorker(QStringLiteral("w1"));
    for (const char* filtro : {"aprobado", "rechazado", "editado", "pendiente", "todos"}) {
        SCOPED_TRACE(filtro);
        screen->findChild<QPushButton*>(QStringLiteral("filtro_") + QLatin1String(filtro))->click();
        const bool shown =
            QLatin1String(filtro) == QLatin1String("todos") || QLatin1String(filtro) == QLatin1String("pendiente");
        EXPECT_EQ(dia->isVisible(), shown);
        EXPECT_EQ(mes->isVisible(), shown);
    }

    const auto askAndConfirm = [&](QAbstractButton* button, const QString& question) {
        button->click();
        QLabel* asked = nullptr;
        EXPECT_TRUE(testsupport::waitUntil([&] { return (asked = labelWith(window.get(), question)) != nullptr; }))
            << question.toStdString();
        AppDialog* dialog = window->findChild<AppDialog*>();
        if (!asked || !dialog)
            return;
        dialog->actionButtons().constLast()->click();
    };
    askAndConfirm(dia, AppTexts::confirmarAprobacionMasiva(es, 1, QString::fromUtf8("Ana Pérez")));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return ToastService::current()
               && ToastService::current()->message() == AppTexts::registrosAprobadosEnBloque(es, 1);
    }));
    EXPECT_EQ(read("empresas/E/registros/r1").value("estado").toString(), "aprobado");
    EXPECT_FALSE(read("empresas/E/registros/r6").contains("estado"));
    EXPECT_EQ(read("empresas/E/registros/r7").value("estado").toString(), "pendiente") << "the day only";

    askAndConfirm(mes, AppTexts::confirmarAprobacionPendientesMes(es, 2, QString::fromUtf8("Ana Pérez"),
                                                                  QStringLiteral("Marzo 2026")));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return ToastService::current()
               && ToastService::current()->message() == AppTexts::registrosAprobadosEnBloque(es, 2);
    }));
    EXPECT_EQ(read("empresas/E/registros/r9").value("estado").toString(), "pendiente") << "another worker's";
    EXPECT_EQ(read("empresas/E/registros/r10").value("estado").toString(), "pendiente") << "another month's";

    // A worker with nothing pending is told so, not asked.
    screen->selectWorker(QStringLiteral("w2"));
    dia->click();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return ToastService::current()
               && ToastService::current()->message() == AppTexts::sinPendientesAprobarSeleccionActual(es);
    }));
    EXPECT_EQ(window->findChild<AppDialog*>(), nullptr);
}

// The day markers count the chosen worker's records only and follow a
// change of worker; months are browsed with the previous and next pills
// without moving the selected day.
TEST_F(GestionRegistrosTest, MarkersFollowTheWorkerAndMonthsBrowseWithoutMovingTheDay)
{
    const QColor pendiente(0xF5, 0x9E, 0x0B), aprobado(0x22, 0xC5, 0x5E), rechazado(0xEF, 0x44, 0x44);
    testsupport::run(db_->doc("empresas/E/registros/r11")
                         .set({{"workerUid", "w2"}, {"fecha", "2026-04-20"}, {"estado", "rechazado"}}));
    auto* screen = open();
    auto* calendar = screen->findChild<MonthCalendar*>();
    ASSERT_TRUE(calendar);
    EXPECT_FALSE(calendar->isVisible()) << "closed at first";
    const QDate d12(2026, 3, 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->markers(d12).isEmpty(); }, 30000));
    const struct Case {
        const char* worker;
        QList<QColor> dia, d12;
    } cases[] = {
        {"w1", {pendiente}, {aprobado}},
        {"w2", {rechazado}, {}},
        {"", {rechazado, pendiente, aprobado}, {aprobado}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worker);
        screen->selectWorker(QString::fromLatin1(c.worker));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return calendar->markers(kDia) == c.dia && calendar->markers(d12) == c.d12; }, 30000))
            << "day " << calendar->markers(kDia).size() << ", 12th " << calendar->markers(d12).size();
    }

    screen->findChild<QAbstractButton*>(QStringLiteral("mostrarCalendario"))->click();
    EXPECT_TRUE(calendar->isVisible());
    auto* siguiente = screen->findChild<QPushButton*>(QStringLiteral("mesSiguiente"));
    auto* anterior = screen->findChild<QPushButton*>(QStringLiteral("mesAnterior"));
    ASSERT_TRUE(siguiente && anterior);
    const int cards = screen->cardCount();
    siguiente->click();
    EXPECT_EQ(calendar->month(), 4);
    EXPECT_EQ(screen->selectedDay(), kDia);
    EXPECT_EQ(screen->cardCount(), cards) << "the day's list stays";
    EXPECT_NE(labelWith(screen, QStringLiteral("Abril 2026")), nullptr);
    EXPECT_TRUE(calendar->markers(d12).isEmpty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return calendar->markers(QDate(2026, 4, 20)) == QList<QColor>{rechazado}; }, 30000));
    anterior->click();
    EXPECT_EQ(calendar->month(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calendar->markers(d12) == QList<QColor>{aprobado}; }, 30000));
    // Across the turn of the year, both ways.
    screen->selectDay(QDate(2026, 12, 5));
    siguiente->click();
    EXPECT_EQ(screen->visibleMonth(), QDate(2027, 1, 1));
    anterior->click();
    anterior->click();
    EXPECT_EQ(screen->visibleMonth(), QDate(2026, 11, 1));
    EXPECT_EQ(screen->selectedDay(), QDate(2026, 12, 5));
}

// The correction toast writes the billed hours the way the other screens
// write durations; a rejection keeps its hours as whole numbers.
TEST_F(GestionRegistrosTest, CorrectionToastAndRejectedHours)
{
    auto* screen = open();
    const struct Case {
        const char* entrada;
        const char* salida;
        double minimo;
        const char* toast;
    } cases[] = {
        {"08:00", "16:20", 0, "8h 30min"}, {"08:00", "12:05", 0, "4h"},    {"08:00", "12:05", 6, "6h"},
        {"08:00", "16:20", 6, "8h 30min"}, {"08:00", "08:20", 0, "30min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entrada) + "-" + c.salida);
        testsupport::run(screen->corregirHoras(QStringLiteral("r1"), QString::fromUtf8("Ana Pérez"),
                                               QString::fromLatin1(c.entrada), QString::fromLatin1(c.salida), {},
                                               c.minimo));
        ASSERT_TRUE(ToastService::current());
        EXPECT_EQ(ToastService::current()->message(), QString::fromUtf8("Ana Pérez • ") + QLatin1String(c.toast));
    }
    testsupport::run(screen->rechazarRegistro(QStringLiteral("r1"), QStringLiteral("Ana"), QStringLiteral("No vino")));
    const QVariantMap r1 = read("empresas/E/registros/r1");
    EXPECT_EQ(r1.value("estado").toString(), "rechazado");
    for (const char* key : {"horasTrabajadas", "horasReales"}) {
        SCOPED_TRACE(key);
        const QVariant v = r1.value(key);
        EXPECT_TRUE(v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) << v.typeName();
        EXPECT_EQ(v.toLongLong(), 0);
    }
}

// The edit dialog keeps times that give no worked time open with the reason
// under them; Return in a field submits it, and the rejection dialog too.
TEST_F(GestionRegistrosTest, EditAndRejectDialogsKeepInputAndSubmitOnReturn)
{
    auto* screen = open();
    auto* card = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
    ASSERT_TRUE(card);
    card->findChild<QPushButton*>(QStringLiteral("editar"))->click();
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = window->findChild<AppDialog*>()) != nullptr; }));
    auto* entrada = dialog->findChild<AppTextField*>(QStringLiteral("horaEntrada"));
    auto* salida = dialog->findChild<AppTextField*>(QStringLiteral("horaSalida"));
    ASSERT_TRUE(entrada && salida);
    const QVariantMap before = read("empresas/E/registros/r1");
    const QString revisa = AppTexts::revisaHoraEntradaSalida(QStringLiteral("es"));
    for (const char* bad : {"25:00", "07:00", "08:00:30", "0800"}) {
        SCOPED_TRACE(bad);
        salida->setText(QString::fromLatin1(bad));
        entrada->setText(QStringLiteral("08:00"));
        QTest::keyClick(salida->findChild<QLineEdit*>(), Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(window->findChild<AppDialog*>(), dialog) << "still open";
        EXPECT_NE(labelWith(dialog, revisa), nullptr) << "the reason shows";
        EXPECT_EQ(salida->text(), QString::fromLatin1(bad)) << "the input stays";
    }
    EXPECT_EQ(read("empresas/E/registros/r1"), before);
    salida->setText(QStringLiteral("16:20"));
    EXPECT_EQ(labelWith(dialog, revisa), nullptr) << "typing clears the reason";
    QTest::keyClick(entrada->findChild<QLineEdit*>(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return read("empresas/E/registros/r1").value("estado") == "editado"; }));
    EXPECT_EQ(read("empresas/E/registros/r1").value("horasTrabajadas").toDouble(), 8.5);

    // Rejecting r3 from its menu: Return in the reason submits.
    QTimer::singleShot(0, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            for (QAction* a : menu->actions())
                if (a->text() == AppTexts::rechazar(QStringLiteral("es"))) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
    });
    QTest::mouseClick(screen->findChild<AppCard*>(QStringLiteral("registro_r3"))->findChild<AppIconButton*>(),
                      Qt::LeftButton);
    AppDialog* motivo = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (motivo = window->findChild<AppDialog*>()) != nullptr; }));
    auto* field = motivo->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("Duplicado"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return read("empresas/E/registros/r3").value("estado") == "rechazado"; }));
    EXPECT_EQ(read("empresas/E/registros/r3").value("motivoCambioEstado").toString(), "Duplicado");
}

// What a card shows of its record, as the list draws it: whose it is (the
// photo or the administrator badge, the name and the category), the entry
// and exit times, and the figures under them.
TEST_F(GestionRegistrosTest, CardsShowTheirTimesFiguresAndWhoseRecordItIs)
{
    testsupport::run(db_->doc("empresas/E/trabajadores/w1").update({{"categoria", "Cocina"}}));
    testsupport::run(db_->doc("empresas/E/registros/r7")
                         .set({{"workerUid", "w1"},
                               {"fecha", kDia.toString(Qt::ISODate)},
                               {"estado", "aprobado"},
                               {"horaEntrada", "14:00:00"},
                               {"fueraDeZona", true},
                               {"notas", ""}}));
    auto* screen = open();
    const QString es = QStringLiteral("es");
    const struct Case {
        const char* card;
        bool admin;
        QString name, subtitle, entry, exit;
        QStringList figures;
        AppIcon stateGlyph, zoneGlyph;
    } cases[] = {
        {"registro_r1",
         false,
         QString::fromUtf8("Ana Pérez"),
         QStringLiteral("Cocina"),
         QStringLiteral("08:00:00"),
         QStringLiteral("12:00:00"),
         {QStringLiteral("4h"), AppTexts::enZona(es), AppTexts::nota(es)},
         AppIcon::clock,
         AppIcon::pin},
        {"registro_r3",
         true,
         QStringLiteral("Administrador"),
         AppTexts::accesoAdministrativo(es),
         QStringLiteral("10:00:00"),
         QStringLiteral("18:00:00"),
         {AppTexts::noComputaComoJornada(es), AppTexts::enZona(es)},
         AppIcon::check,
         AppIcon::pin},
        {"registro_r7",
         false,
         QString::fromUtf8("Ana Pérez"),
         QStringLiteral("Cocina"),
         QStringLiteral("14:00:00"),
         QStringLiteral("--:--"),
         {QStringLiteral("0min"), AppTexts::fueraDeZona(es)},
         AppIcon::check,
         AppIcon::pinOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        auto* card = screen->findChild<AppCard*>(QString::fromLatin1(c.card));
        ASSERT_TRUE(card);
        // A card that never showed an administrator's record has no badge.
        auto* badge = card->findChild<QLabel*>(QStringLiteral("adminBadge"));
        EXPECT_EQ(badge && badge->isVisibleTo(card), c.admin);
        if (c.admin) {
            ASSERT_TRUE(badge);
            EXPECT_EQ(badge->text(), AppTexts::adminBadge(es));
        }
        EXPECT_EQ(card->findChild<AppAvatar*>()->isVisibleTo(card), !c.admin);
        QStringList shown;
        for (auto* l : card->findChildren<QLabel*>())
            if (l->isVisibleTo(card) && !l->text().isEmpty())
                shown << l->text();
        for (const QString& text : {c.name, c.subtitle, c.entry, c.exit, AppTexts::entrada(es), AppTexts::salida2(es)})
            EXPECT_TRUE(shown.contains(text)) << text.toStdString() << " in " << shown.join(" | ").toStdString();
        QStringList figures;
        for (auto* m : card->findChildren<MetricChip*>())
            if (m->isVisibleTo(card))
                figures << m->text();
        EXPECT_EQ(figures, c.figures);
        // A note is a written page; the day's map a folded map, not a globe.
        for (auto* m : card->findChildren<MetricChip*>())
            if (m->text() == AppTexts::nota(es)) {
                EXPECT_EQ(m->icon(), AppIcon::document);
            }
        auto* mapa = card->findChild<ChipButton*>(QStringLiteral("verMapa"));
        EXPECT_EQ(mapa && mapa->isVisibleTo(card), !c.admin);
        if (mapa && !c.admin) {
            EXPECT_EQ(mapa->text(), AppTexts::verMapa(es));
            EXPECT_EQ(mapa->glyph(), AppIcon::map);
        }
        // The state and the zone carry the glyphs the report's rows use.
        std::optional<AppIcon> stateGlyph, zoneGlyph;
        for (auto* chip : card->findChildren<StateChip*>())
            if (chip->isVisibleTo(card) && chip->text() != AppTexts::administrador(es))
                stateGlyph = chip->icon();
        for (auto* m : card->findChildren<MetricChip*>())
            if (m->text() == AppTexts::enZona(es) || m->text() == AppTexts::fueraDeZona(es))
                zoneGlyph = m->icon();
        EXPECT_EQ(stateGlyph, c.stateGlyph);
        EXPECT_EQ(zoneGlyph, c.zoneGlyph);
        // The note's own text is read where it is edited, not on the card.
        EXPECT_FALSE(shown.contains(QStringLiteral("Salí antes")));
    }
}

// At a phone's width, in either reading direction: a click on the calendar's
// card away from its words opens the calendar and turns the chevron up, Space
// closes it again; the legend's lines are centred; the five state chips keep
// one row, and each one the keyboard reaches is in view (they are one
// choice: Tab comes to the chosen chip, the arrow keys move along the row).
TEST_F(GestionRegistrosTest, CalendarCardOpensFromAnywhereAndTheChipsKeepOneRow)
{
    for (const char* code : {"es", "ar"}) {
        SCOPED_TRACE(code);
        const QString lang = QString::fromLatin1(code);
        testsupport::run(language->cambiarIdioma(lang));
        auto* screen = open(QSize(360, 1400));
        auto* card = screen->findChild<ToggleCard*>(QStringLiteral("mostrarCalendario"));
        auto* calendar = screen->findChild<MonthCalendar*>();
        ASSERT_TRUE(card && calendar);
        EXPECT_FALSE(calendar->isVisible());
        EXPECT_EQ(card->accessibleName(), AppTexts::mostrarCalendario(lang));
        EXPECT_EQ(card->subtitle(), AppTexts::tocaParaVerDiasConRegistros(lang));
        // Low on the card, a third of the way in from its end.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() - 6));
        EXPECT_TRUE(calendar->isVisible());
        EXPECT_EQ(card->chevron(), AppIcon::chevronUp);
        EXPECT_EQ(card->accessibleName(), AppTexts::ocultarCalendario(lang));

        auto* legendItem = screen->findChild<LegendItem*>(QStringLiteral("aprobado"));
        ASSERT_TRUE(legendItem);
        EXPECT_TRUE(legendItem->isDot());
        QWidget* legend = legendItem->parentWidget();
        QHash<int, QRect> lines;
        for (auto* item : legend->findChildren<LegendItem*>())
            lines[item->y()] = lines.value(item->y()).united(item->geometry());
        ASSERT_GE(lines.size(), 1);
        for (const QRect& line : std::as_const(lines))
            EXPECT_NEAR(line.left(), legend->width() - 1 - line.right(), 1) << "a centred line";

        QList<QPushButton*> chips;
        for (const char* estado : {"todos", "pendiente", "aprobado", "rechazado", "editado"})
            chips << screen->findChild<QPushButton*>(QStringLiteral("filtro_") + QLatin1String(estado));
        ASSERT_FALSE(chips.contains(nullptr));
        auto* row = screen->findChild<ScrollRow*>(QStringLiteral("filtroEstadosFila"));
        ASSERT_TRUE(row);
        chips.first()->setFocus(Qt::TabFocusReason);
        for (QPushButton* chip : std::as_const(chips)) {
            SCOPED_TRACE(chip->objectName().toStdString());
            EXPECT_EQ(chip->y(), chips.first()->y()) << "one row";
            ASSERT_EQ(QApplication::focusWidget(), chip);
            const QRect inView(chip->mapTo(row->viewport(), QPoint(0, 0)), chip->size());
            EXPECT_TRUE(row->viewport()->rect().contains(inView));
            QTest::keyClick(chip, lang == QLatin1String("ar") ? Qt::Key_Left : Qt::Key_Right);
        }
        EXPECT_GT(row->horizontalScrollBar()->maximum(), 0) << "the row is wider than a phone";

        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Space);
        EXPECT_FALSE(calendar->isVisible());
        EXPECT_EQ(card->chevron(), AppIcon::chevronDown);
    }
}

// A day, or a filter, with nothing to list says so and suggests other filters.
TEST_F(GestionRegistrosTest, NothingToListSuggestsOtherFilters)
{
    auto* screen = open();
    const QString otros = AppTexts::pruebaConOtrosFiltros(QStringLiteral("es"));
    EXPECT_EQ(labelWith(screen, otros), nullptr);
    screen->findChild<QPushButton*>(QStringLiteral("filtro_editado"))->click();
    EXPECT_EQ(screen->cardCount(), 0);
    EXPECT_NE(labelWith(screen, otros), nullptr);
    EXPECT_NE(labelWith(screen, AppTexts::sinRegistros(QStringLiteral("es"))), nullptr);
}

// Cards bound again to other records (the worker filter cleared, the
// calendar closed) take the height their new content needs at once, not
// when something next repaints them, and follow each other without gaps;
// their content is laid out for that height at once too, from the card's
// top margin to its bottom one.
TEST_F(GestionRegistrosTest, CardsShownAfterAFilterChangeAreAsTallAsTheirContent)
{
    for (const char* code : {"es", "ar"}) {
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
        for (const QSize size : {QSize(1080, 820), QSize(420, 1400)}) {
            SCOPED_TRACE(testing::Message() << code << " " << size.width());
            auto* screen = open(size);
            auto* calendario = screen->findChild<QAbstractButton*>(QStringLiteral("mostrarCalendario"));
            ASSERT_NE(calendario, nullptr);
            screen->selectWorker(QStringLiteral("w1"));
            calendario->click();
            QTest::qWait(30);
            calendario->click();
            screen->selectWorker(QString());
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            auto* list = screen->findChild<VirtualCardList*>();
            ASSERT_NE(list, nullptr);
            const QList<QWidget*> cards = list->cardsInSight();
            ASSERT_EQ(cards.size(), 3);
            for (int i = 0; i < cards.size(); ++i) {
                QWidget* card = cards[i];
                SCOPED_TRACE(card->objectName().toStdString());
                EXPECT_EQ(card->height(), card->heightForWidth(card->width()));
                EXPECT_EQ(card->height(), list->rowHeight(i));
                EXPECT_EQ(card->y(), list->rowTop(i));
                if (i > 0) {
                    EXPECT_EQ(card->y(), cards[i - 1]->geometry().bottom() + 1 + 12);
                }
                QLayout* layout = card->layout();
                ASSERT_NE(layout, nullptr);
                // The header row at the top margin, the last element at the bottom one.
                QLayoutItem* first = nullptr;
                QWidget* last = nullptr;
                for (int k = 0; k < layout->count(); ++k) {
                    QLayoutItem* item = layout->itemAt(k);
                    if (item->isEmpty())
                        continue;
                    first = first ? first : item;
                    last = item->widget() ? item->widget() : last;
                }
                ASSERT_NE(last, nullptr);
                EXPECT_EQ(first->geometry().top(), layout->contentsMargins().top());
                EXPECT_EQ(last->geometry().bottom(), card->height() - 1 - layout->contentsMargins().bottom());
            }
        }
    }
}

// Opening a busy day: the first frame that shows cards shows each card in
// sight where it stays and as it stays. Nothing the opening still does after
// it (the rows' heights further down, the cards built ahead of a scroll, the
// month's markers) moves, resizes or repaints a card in sight, in a wide
// window and a narrow one, left to right and right to left: the page's scroll
// bar is there in that first frame, and the list's height settling below the
// sight repaints only what it uncovers.
TEST_F(GestionRegistrosTest, TheFirstFrameWithCardsIsTheOneThatStays)
{
    cloud::WriteBatch b = db_->batch();
    for (int i = 0; i < 80; ++i) {
        b.set(db_->doc(QStringLiteral("empresas/E/registros/p%1").arg(i, 2, 10, QChar('0'))),
              {{"workerUid", i % 3 == 0 ? "w2" : "w1"},
               {"fecha", kDia.toString(Qt::ISODate)},
               {"estado", i % 2 == 0 ? "pendiente" : "aprobado"},
               {"horaEntrada", QStringLiteral("%1:00:00").arg(6 + i % 12, 2, 10, QChar('0'))},
               {"horasTrabajadas", 1.0 + i % 5}});
    }
    testsupport::run(b.commit());

    struct Pintura {
        QRect geometry;
        int frame = 0;
    };
    struct PaintLog : QObject {
        int frame = 0;  // window frames so far
        QHash<QObject*, QList<Pintura>> cards;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest && watched->isWidgetType()
                && static_cast<QWidget*>(watched)->isWindow())
                ++frame;
            if (event->type() == QEvent::Paint && qobject_cast<RegistroCard*>(watched))
                cards[watched].append({static_cast<QWidget*>(watched)->geometry(), frame});
            return false;
        }
    };
    for (const char* code : {"es", "ar"}) {
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
        for (const QSize size : {QSize(1080, 820), QSize(600, 1400)}) {
            SCOPED_TRACE(testing::Message() << code << " " << size.width());
            PaintLog log;
            qApp->installEventFilter(&log);
            auto* screen = show(size);
            settle(screen);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            // The rest of the opening: the month's markers, the heights of
            // the rows out of sight, the cards ahead.
            testsupport::waitForStillLook(window.get());
            QTest::qWait(200);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            qApp->removeEventFilter(&log);

            auto* list = screen->findChild<VirtualCardList*>();
            ASSERT_NE(list, nullptr);
            const QList<QWidget*> inSight = list->cardsInSight();
            ASSERT_GE(inSight.size(), 2);
            int firstFrame = -1;
            for (auto it = log.cards.cbegin(); it != log.cards.cend(); ++it)
                for (const Pintura& p : it.value())
                    firstFrame = firstFrame < 0 ? p.frame : std::min(firstFrame, p.frame);
            ASSERT_GE(firstFrame, 0) << "no card was painted";
            const QRect sight(list->mapFrom(screen->findChild<QScrollArea*>()->viewport(), QPoint(0, 0)),
                              screen->findChild<QScrollArea*>()->viewport()->size());
            for (QWidget* card : inSight) {
                if (!card->geometry().intersects(sight))
                    continue;
                SCOPED_TRACE(card->objectName().toStdString());
                const QList<Pintura> pinturas = log.cards.value(card);
                ASSERT_EQ(pinturas.size(), 1) << "a card in sight painted again after the opening's first frame";
                EXPECT_EQ(pinturas.first().frame, firstFrame);
                EXPECT_EQ(pinturas.first().geometry, card->geometry());
            }
        }
    }
}

// Scrolling a long day moves what is already painted: a step repaints only
// the cards coming into sight at the edge, not every card in sight, with a
// notice shown over the window and after it went.
TEST_F(GestionRegistrosTest, AScrollStepRepaintsOnlyTheCardsComingIntoSight)
{
    cloud::WriteBatch b = db_->batch();
    for (int i = 0; i < 60; ++i) {
        b.set(db_->doc(QStringLiteral("empresas/E/registros/s%1").arg(i)),
              {{"workerUid", "w1"},
               {"fecha", kDia.toString(Qt::ISODate)},
               {"estado", "aprobado"},
               {"horaEntrada", QStringLiteral("%1:00:00").arg(6 + i % 12, 2, 10, QChar('0'))},
               {"horasTrabajadas", 1.0}});
    }
    testsupport::run(b.commit());
    auto* screen = open({420, 820});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* area = screen->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();

    struct PaintCounter : QObject {
        std::set<QObject*> painted;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && qobject_cast<RegistroCard*>(watched))
                painted.insert(watched);
            return false;
        }
    } counter;
    const auto flush = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    const auto scrollSteps = [&](int from) {
        bar->setValue(from);
        flush();
        QTest::qWait(30);
        flush();
        qApp->installEventFilter(&counter);
        int worst = 0;
        int steps = 0;
        for (; steps < 12 && bar->value() < bar->maximum(); ++steps) {
            counter.painted.clear();
            bar->setValue(bar->value() + 24);
            flush();
            worst = std::max(worst, int(counter.painted.size()));
        }
        qApp->removeEventFilter(&counter);
        EXPECT_EQ(steps, 12) << "the day is too short to scroll";
        return worst;
    };
    // A card taller than a step is met by at most two of them at the edge.
    EXPECT_LE(scrollSteps(bar->maximum() / 3), 2);
    auto* toast = ToastService::show(screen, QStringLiteral("Hecho"), QString(), QColor(0x10, 0xB9, 0x81),
                                     std::chrono::milliseconds(60000));
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    toast->remove();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    flush();
    EXPECT_FALSE(navigator->overlay()->isVisible());
    EXPECT_LE(scrollSteps(bar->maximum() / 2), 2);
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
    for (const AppSkin aspecto : AppSkins::all) {
        testsupport::run(skin->setSkin(aspecto));
        const QString nombreAspecto =
            aspecto == AppSkin::defaultSkin ? QString() : QLatin1Char('_') + AppSkins::storageId(aspecto);
        for (const char* code : {"es", "ar"}) {
            for (bool dark : {false, true}) {
                testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
                testsupport::run(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                for (const QSize size : {QSize(1080, 820), QSize(420, 1400)}) {
                    // Each skin once at the desktop's width, in Spanish.
                    if (!nombreAspecto.isEmpty() && (size.width() < 600 || QLatin1String(code) != QLatin1String("es")))
                        continue;
                    auto* screen = open(size);
                    screen->selectWorker(QStringLiteral("w1"));
                    screen->findChild<QAbstractButton*>(QStringLiteral("mostrarCalendario"))->click();
                    QTest::qWait(30);
                    testsupport::waitForStillLook(window.get());
                    const QString path = QStringLiteral("%1/gestion_registros_%2_%3_%4%5.png")
                                             .arg(dir, QLatin1String(code), dark ? "dark" : "light",
                                                  size.width() > 600 ? "desktop" : "narrow", nombreAspecto);
                    ASSERT_TRUE(window->grab().save(path));
                    // The cards, with the calendar closed and every record of the day.
                    screen->findChild<QAbstractButton*>(QStringLiteral("mostrarCalendario"))->click();
                    screen->selectWorker(QString());
                    QTest::qWait(30);
                    testsupport::waitForStillLook(window.get());
                    ASSERT_TRUE(window->grab().save(
                        QString(path).replace(QStringLiteral(".png"), QStringLiteral("_tarjetas.png"))));
                }
            }
        }
    }
}

}  // namespace

namespace {

// The reason for a rejection typed as soon as the dialog opens goes into
// the reason's field: a space does not press a button and close it.
TEST_F(GestionRegistrosTest, ARejectionReasonTypedAtOnceGoesIntoItsField)
{
    auto* screen = open();
    auto* card = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
    ASSERT_TRUE(card);
    card->findChild<QAbstractButton*>(QStringLiteral("rechazar"))->click();
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = window->findChild<AppDialog*>()) != nullptr; }));
    QCoreApplication::processEvents();
    QWidget* focused = window->focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused, dialog->findChild<QLineEdit*>()) << "the focus is on " << focused->metaObject()->className();
    QTest::keyClicks(focused, QStringLiteral(" No vino"));
    QCoreApplication::processEvents();
    ASSERT_EQ(window->findChild<AppDialog*>(), dialog) << "typing closed the dialog";
    QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return read("empresas/E/registros/r1").value("estado") == "rechazado"; }));
    EXPECT_EQ(read("empresas/E/registros/r1").value("motivoCambioEstado").toString(), "No vino");
}

// An entry time that is no time ("25:99") is marked on the entry field, not
// on the exit field; an exit before the entry on the exit field.
TEST_F(GestionRegistrosTest, ATimeThatIsNoTimeMarksItsOwnField)
{
    auto* screen = open();
    auto* card = screen->findChild<AppCard*>(QStringLiteral("registro_r1"));
    ASSERT_TRUE(card);
    card->findChild<QPushButton*>(QStringLiteral("editar"))->click();
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = window->findChild<AppDialog*>()) != nullptr; }));
    auto* entrada = dialog->findChild<AppTextField*>(QStringLiteral("horaEntrada"));
    auto* salida = dialog->findChild<AppTextField*>(QStringLiteral("horaSalida"));
    ASSERT_TRUE(entrada && salida);
    const struct {
        const char* entry;
        const char* exit;
        bool entryMarked, exitMarked;
    } cases[] = {
        {"25:99", "16:00", true, false},
        {"08:00", "7:61", false, true},
        {"xx", "yy", true, true},
        {"10:00", "09:00", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " - " + c.exit);
        entrada->setText(QString::fromLatin1(c.entry));
        salida->setText(QString::fromLatin1(c.exit));
        QTest::keyClick(salida->findChild<QLineEdit*>(), Qt::Key_Return);
        QTest::qWait(20);
        ASSERT_EQ(window->findChild<AppDialog*>(), dialog) << "still open";
        EXPECT_EQ(!entrada->error().isEmpty(), c.entryMarked) << entrada->error().toStdString();
        EXPECT_EQ(!salida->error().isEmpty(), c.exitMarked) << salida->error().toStdString();
    }
}

}  // namespace
