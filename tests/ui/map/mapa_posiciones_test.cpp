/*
 * Runs the worker's, the administrators' day and the company position maps against a seeded store
 * and checks which records they show, in what order and where the map comes to rest. The fixture
 * seeds one company before each case; open() pushes the screen that belongs to the given arguments
 * and runs its load to the end, and ids() reduces what is shown to record ids. After a change of
 * day, worker or type the load has to be awaited again before anything is read. The last cases
 * check the formatting and error texts, which are static and need no open map.
 */
#include "support/map_screen_fixture.h"

#include "async/report_failures.h"
#include "screens/maps/mapa_posiciones_screen.h"
#include "screens/maps/mapa_ubicacion_admin_screen.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"
#include "screens/maps/mapa_ubicaciones_admin_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_dropdown.h"
#include "widgets/empty_state.h"
#include "widgets/map/map_view.h"
#include "widgets/month_calendar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QDir>

using platform::GeoPoint;

namespace {

// The seven seeded records differ in one respect each, so that a wrong filter shows up as an extra
// or a missing id: position, worker, record or day.
class MapaPosicionesTest : public MapScreenFixture {
protected:
    void SetUp() override
    {
        MapScreenFixture::SetUp();
        ownedBy("A", {{"nombre", "A"}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
        const QString d = "2026-03-02";
        // Writes one position record. Latitude and longitude are QVariant so that a record can be
        // stored with null coordinates as well as with 0, and a call without a date falls on
        // 2026-03-02.
        auto pos = [&](const char* id, const char* worker, const char* reg, const char* hora, const char* tipo,
                       QVariant lat, QVariant lon, QString fecha = {}) {
            put(QStringLiteral("empresas/A/ubicaciones/") + id, {{"workerUid", worker},
                                                                 {"registroId", reg},
                                                                 {"hora", hora},
                                                                 {"tipo", tipo},
                                                                 {"fecha", fecha.isEmpty() ? d : fecha},
                                                                 {"latitud", lat},
                                                                 {"longitud", lon}});
        };
        // a and b are the entry and exit of record r1, only 0.0002 degrees apart in each
        // direction; c belongs to r2 and has its type in lower case.
        pos("a", "w1", "r1", "08:00:00", "INICIO", 40.4168, -3.7038);
        pos("b", "w1", "r1", "12:00:00", "FIN", 40.4170, -3.7040);
        pos("c", "w1", "r2", "13:00:00", "entrada", 40.4200, -3.7000);
        pos("z", "w1", "r2", "14:00:00", "FIN", 0, 0);  // no fix
        // Null coordinates are the second form of a missing fix. They must be dropped like the 0,
        // 0 of z, though both are later than c.
        pos("n", "w1", "r2", "15:00:00", "FIN", QVariant(), QVariant());
        pos("o", "w2", "r9", "09:00:00", "INICIO", 40.5, -3.6);  // another worker
        // The day before the others: absent from both day maps, last on the company map.
        pos("y", "w1", "r0", "09:00:00", "INICIO", 41.0, -3.0, "2026-03-01");
    }

    // The type of the arguments decides which screen is pushed. The null check is an EXPECT
    // because ASSERT macros return without a value and cannot be used in a function that returns
    // one, so a failed push reaches the caller as null.
    template <RouteArguments A> MapaPosicionesScreen* open(A args)
    {
        auto* screen = push<MapaPosicionesScreen>(std::move(args));
        EXPECT_NE(screen, nullptr);
        if (screen)
            testsupport::run(screen->cargado());
        return screen;
    }

    // Ana's day on her own map, or one of her records when `registro` has an id.
    static MapaUbicacionTrabajadorScreenArgs trabajador(MapaRegistroDetalle registro = {})
    {
        return {.empresaId = testsupport::empresaId("A"),
                .trabajadorId = testsupport::workerId("w1"),
                .workerUid = WorkerKey("w1"),
                .trabajadorNombre = "Ana",
                .fecha = "2026-03-02",
                .registro = std::move(registro)};
    }
    // Takes the day as a QDate, whereas the worker's arguments carry it as ISO text.
    static MapaUbicacionAdminScreenArgs adminDia(QDate fecha = {2026, 3, 2})
    {
        return {.empresaId = testsupport::empresaId("A"),
                .empresaNombre = "A",
                .trabajadorId = testsupport::workerId("w1"),
                .workerUid = WorkerKey("w1"),
                .workerName = "Ana",
                .fecha = fecha};
    }
    // Without a worker the map covers the whole company; with one it is narrowed to him from the
    // start.
    static MapaUbicacionesAdminScreenArgs empresa(QString nombre = "A", std::optional<WorkerId> worker = {})
    {
        return {.empresaId = testsupport::empresaId("A"), .empresaNombre = nombre, .trabajadorId = worker};
    }

    // Keeps the order of the screen, so comparing the list checks the sorting as well as the
    // filter.
    static QStringList ids(const MapaPosicionesScreen* s)
    {
        QStringList out;
        for (const auto& p : s->visibles())
            out << p.value("id").toString();
        return out;
    }
};

// Of the seven records z and n fall out for want of a fix, o for its worker and y for its day,
// which leaves the same three ids on both maps.
TEST_F(MapaPosicionesTest, EachMapShowsItsDayWithoutPositionsLackingAFix)
{
    for (bool own : {true, false}) {
        auto* s = own ? open(trabajador()) : open(adminDia());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ids(s), (QStringList{"a", "b", "c"})) << own;
        EXPECT_EQ(s->mapa()->markers().size(), 3);
        // The worker's map goes to the day's last entry, the administrators'
        // day map to the mean of the day; never to 0,0.
        if (own) {
            // This is c at 13:00. z and n are later that day but have no fix, so they must not
            // count as the last entry.
            EXPECT_EQ(s->mapa()->center(), (GeoPoint{40.42, -3.7}));
            EXPECT_DOUBLE_EQ(s->mapa()->zoom(), 15);
        } else {
            // The mean is about 40.4179. Had z been counted with its zeros, it would be about
            // 30.31, far off the map. The tolerance allows for rounding in the sum.
            EXPECT_NEAR(s->mapa()->center().latitud, (40.4168 + 40.4170 + 40.42) / 3, 1e-9);
            EXPECT_DOUBLE_EQ(s->mapa()->zoom(), 13);
        }
        backToStart();
    }

    // A record id narrows the day to r1, so c drops out, and the centre becomes the mean, 40.4169,
    // instead of the last entry.
    auto* detail = open(trabajador({.id = "r1"}));
    EXPECT_EQ(ids(detail), (QStringList{"a", "b"}));
    EXPECT_NEAR(detail->mapa()->center().latitud, (40.4168 + 40.4170) / 2, 1e-9);
    backToStart();

    // The company map starts with no first day: every day, newest first.
    auto* company = open(empresa());
    // Sorted by day and then by hour: 13:00, 12:00, 09:00 and 08:00 on 2 March, then y, whose
    // 09:00 is of 1 March. o belongs to w2 and appears because no worker is chosen.
    EXPECT_EQ(ids(company), (QStringList{"c", "b", "o", "a", "y"}));
}

// Writes pictures for a person to look at and is skipped unless the variable names a directory.
// Its one assertion is that each screen opens.
TEST_F(MapaPosicionesTest, Screenshots)
{
    const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    const struct {
        const char* name;
        // A function and not a screen, because each look needs a newly opened screen after the
        // last one was left.
        std::function<MapaPosicionesScreen*()> open;
    } screens[] = {
        {"trabajador", [&] { return open(trabajador()); }},
        {"admin_dia", [&] { return open(adminDia()); }},
        {"empresa", [&] { return open(empresa("Talleres Norte")); }},
        {"vacio",
         [&] {
             auto day = trabajador();
             // No record is seeded for this day, so the picture shows the empty state.
             day.fecha = "2026-03-09";
             return open(day);
         }},
    };
    eachLook([&](const QString& look) {
        for (const auto& sc : screens) {
            auto* s = sc.open();
            ASSERT_NE(s, nullptr);
            waitForTiles(s->mapa());
            testsupport::waitForStillLook(&host);
            // Waited for a second time to cover tiles asked for while the look was settling.
            waitForTiles(s->mapa());
            // One arg() call fills all three places in a single pass, so a percent sign in the
            // directory name is not taken for another place.
            host.grab().save(QStringLiteral("%1/mapa_%2_%3.png").arg(out, QLatin1String(sc.name), look));
            backToStart();
        }
    });
}

// A refused read has to leave an error text as well as an empty list, otherwise it would look like
// a day without positions.
TEST_F(MapaPosicionesTest, OthersMayNotReadAWorkersPositions)
{
    signIn("stranger");
    auto* s = open(adminDia());
    EXPECT_TRUE(s->visibles().isEmpty());
    EXPECT_FALSE(s->errorTexto().isEmpty());
    backToStart();
    auto* c = open(empresa());
    EXPECT_FALSE(c->errorTexto().isEmpty());
}

// The steps build on each other: each one starts from the worker, day and type that the step
// before left on the same screen.
TEST_F(MapaPosicionesTest, CompanyMapFiltersByWorkerDayAndType)
{
    // w3 is active and clocks under his account uid as well as his id.
    put("empresas/A/trabajadores/w3", {{"nombre", "Eva"}, {"activo", true}, {"uid", "acc3"}});
    // All four records share one point and one record id, so only worker, day, hour and type can
    // tell them apart.
    auto pos = [&](const char* id, const char* worker, const char* fecha, const char* hora, const char* tipo) {
        put(QStringLiteral("empresas/A/ubicaciones/") + id, {{"workerUid", worker},
                                                             {"registroId", "r3"},
                                                             {"hora", hora},
                                                             {"tipo", tipo},
                                                             {"fecha", fecha},
                                                             {"latitud", 40.41},
                                                             {"longitud", -3.70}});
    };
    // The types are spelled in different ways: ENTRADA and the padded, lower-case inicio both
    // count as INICIO, SALIDA counts as FIN, and PAUSA shows only when every type is wanted.
    pos("e1", "acc3", "2025-03-04", "08:00:00", "ENTRADA");
    pos("e2", "w3", "2025-03-05", "08:00:00", " inicio ");
    pos("e3", "acc3", "2025-03-06", "17:00:00", "SALIDA");
    pos("e4", "acc3", "2025-03-06", "18:00:00", "PAUSA");

    // open() returns the common base; the filter controls used below belong to the company's map.
    auto* s = qobject_cast<MapaUbicacionesAdminScreen*>(open(empresa("A", testsupport::workerId("w3"))));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ids(s), (QStringList{"e4", "e3", "e2", "e1"})) << "under his id and his uid, newest first";
    EXPECT_EQ(s->contador()->text(), QStringLiteral("📍 ") + AppTexts::ubicacionesEncontradas("es", 4));
    EXPECT_EQ(s->campoDesde()->text(), AppTexts::fechaInicio("es"));

    const struct {
        const char* tipo;
        QStringList ids;
    } tipos[] = {{"INICIO", {"e2", "e1"}}, {"FIN", {"e3"}}, {"todos", {"e4", "e3", "e2", "e1"}}};
    for (const auto& t : tipos) {
        s->selectorTipo()->setCurrentValue(QString::fromLatin1(t.tipo));
        // Sent by hand to stand in for a person's pick. The load is then awaited, so that the ids
        // read are those of the new type.
        emit s->selectorTipo()->activated(s->selectorTipo()->currentIndex());
        testsupport::run(s->cargado());
        EXPECT_EQ(ids(s), t.ids) << t.tipo;
    }

    s->setDesde({2025, 3, 5});
    testsupport::run(s->cargado());
    EXPECT_EQ(s->campoDesde()->text(), "Desde: 5/3/2025");
    EXPECT_EQ(ids(s), (QStringList{"e4", "e3", "e2"}));
    s->setTipoFiltro("FIN");
    // The latest records are of 6 March, so from the 7th on nothing is left and the counter gives
    // way to the empty state.
    s->setDesde({2025, 3, 7});
    testsupport::run(s->cargado());
    EXPECT_TRUE(s->visibles().isEmpty());
    EXPECT_FALSE(s->contador()->isVisibleTo(s));
    EXPECT_EQ(s->vacio()->titleLabel()->text(), AppTexts::noHayUbicaciones("es"));
    EXPECT_EQ(s->vacio()->icon(), AppIcon::pinOff) << "no positions: the struck-through pin";
    // Clearing keeps the worker and resets the day and the type.
    emit s->vacio()->actionTriggered();
    testsupport::run(s->cargado());
    EXPECT_FALSE(s->desde().isValid());
    EXPECT_EQ(s->tipoFiltro(), "todos");
    // The seeded records of w1 and w2 stay out, which shows that the worker's filter outlived the
    // reset.
    EXPECT_EQ(ids(s), (QStringList{"e4", "e3", "e2", "e1"}));

    // An inactive worker is found by his document id alone.
    put("empresas/A/trabajadores/w3", {{"nombre", "Eva"}, {"activo", false}, {"uid", "acc3"}});
    backToStart();
    auto* t = open(empresa("A", testsupport::workerId("w3")));
    // e2 is the one record stored under w3; the other three carry acc3.
    EXPECT_EQ(ids(t), (QStringList{"e2"}));
}

TEST_F(MapaPosicionesTest, DayMapPickerStartsInsideItsRangeAndMovesTheDay)
{
    auto* s = qobject_cast<MapaUbicacionAdminScreen*>(open(adminDia({2023, 5, 1})));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->visibles().isEmpty());
    // A day before the first one offered opens the picker on the first one.
    async::reportingFailures(s->_seleccionarFecha());
    AppDatePicker* picker = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (picker = host.findChild<AppDatePicker*>()) != nullptr; }));
    EXPECT_EQ(picker->date(), QDate(2024, 1, 1));
    picker->calendar()->setSelectedDate(QDate(2026, 3, 2));
    QTest::mouseClick(reinterpret_cast<QWidget*>(picker->acceptButton()), Qt::LeftButton);
    // Both conditions are needed: the day can change before its positions have arrived, and the
    // ids would then be read too early.
    ASSERT_TRUE(testsupport::waitUntil([&] { return s->fecha() == "2026-03-02" && !s->cargando(); }));
    EXPECT_EQ(ids(s), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(s->resumen()->text(), AppTexts::ubicacionesEncontradas("es", 3));
    EXPECT_DOUBLE_EQ(s->mapa()->zoom(), 13) << "the mean of the day's positions";
    // The other end of the range: 2030 lies past the last day offered and is brought back to it.
    EXPECT_EQ(AppDatePicker::clampInto(QDate(2030, 1, 1), QDate(2024, 1, 1), QDate(2026, 1, 1)), QDate(2026, 1, 1));
}

TEST_F(MapaPosicionesTest, AMarkerOpensItsPositionSheet)
{
    auto* s = open(trabajador({.id = "r1"}));
    ASSERT_NE(s, nullptr);
    // An id that matches no position opens nothing and gives null.
    EXPECT_EQ(s->_mostrarInfoUbicacion("ubicacion-nada"), nullptr);
    // A click on the exit's marker (drawn above the entry's, 20 m away).
    s->mapa()->resize(600, 400);
    // The click aims at the point as drawn, while the sheet must show the stored coordinates, as
    // checked below.
    const QPointF at = s->mapa()->toScreen(s->mapa()->markers().last().point);
    QTest::mouseClick(s->mapa(), Qt::LeftButton, {}, at.toPoint());
    QWidget* sheet = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = host.findChild<QWidget*>("hojaUbicacion")) != nullptr; }));
    QStringList texts;
    // Collects every label's text, so the checks do not depend on where in the sheet a text
    // stands.
    for (auto* l : sheet->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(AppTexts::salidaRegistrada("es")));
    EXPECT_TRUE(texts.contains("02/03/2026 - 12:00:00")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("📍 ") + AppTexts::latitud("es")));
    EXPECT_TRUE(texts.contains("40.417000")) << "stored, not the nudged drawing point";
    EXPECT_TRUE(texts.contains("-3.704000"));
    if (const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR"); !out.isEmpty()) {
        QDir().mkpath(out);
        waitForTiles(s->mapa());
        QTest::qWait(300);
        host.grab().save(out + "/mapa_hoja_es_light.png");
    }
    QTest::mouseClick(sheet->findChild<QPushButton*>("cerrarHoja"), Qt::LeftButton);
    // The sheet need not be gone by the time the click returns, so its removal is waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.findChild<QWidget*>("hojaUbicacion") == nullptr; }));
}

// Text that lacks the expected shape comes back unchanged: too few parts, parts that are not
// numbers, or an hour too short to cut. Only an empty hour gets a placeholder.
TEST(MapaPosicionesFormat, DatesAndHours)
{
    EXPECT_EQ(MapaPosicionesScreen::_formatFecha("2026-03-02"), "02/03/2026");
    EXPECT_EQ(MapaPosicionesScreen::_formatFecha("2026-3"), "2026-3");
    EXPECT_EQ(MapaPosicionesScreen::_formatFecha("a-b-c"), "a-b-c");
    EXPECT_EQ(MapaPosicionesScreen::_formatHora("08:05:09"), "08:05");
    EXPECT_EQ(MapaPosicionesScreen::_formatHora(""), "--:--");
    EXPECT_EQ(MapaPosicionesScreen::_formatHora("8:5"), "8:5");
}

}  // namespace

namespace {

// A read refused for a missing index ("failed-precondition") is told in
// each map's own words, never the store's; other failures keep theirs. The
// day map names the company under its title.
TEST_F(MapaPosicionesTest, AMissingIndexIsToldInEachMapsWords)
{
    using Tipo = MapaPosicionesScreen::Tipo;
    const QString es = QStringLiteral("es");
    const QString ahora = AppTexts::noSePudieronCargarLasUbicacionesAhoraMismo(es);
    // The first three rows keep the code and change the map; the last keeps the company map and
    // changes the code, which shows that the code decides whether the store's message is replaced.
    const struct {
        Tipo tipo;
        const char* code;
        QString expected;
    } cases[] = {
        {Tipo::trabajador, "failed-precondition", ahora},
        {Tipo::trabajadorDia, "failed-precondition", AppTexts::error(es) + ": " + ahora},
        {Tipo::empresa, "failed-precondition", AppTexts::ubicacionesNoSePudieronCargarConFiltrosActuales(es)},
        {Tipo::empresa, "unavailable", "The query requires an index"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapaPosicionesScreen::textoDeError(c.tipo, c.code, "The query requires an index", es), c.expected)
            << c.code;
    auto* day = open(adminDia());
    ASSERT_NE(day, nullptr);
    auto* bar = day->findChild<AppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->subtitle(), "A");
}

}  // namespace
