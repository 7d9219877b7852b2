#include "support/ids.h"
#include "home_fixture.h"

#include "session/home_screen_state.h"

#include "services/location/device_position_service.h"

#include "platform/geolocation/fake_geolocation.h"
#include "platform/notifications/local_notifications.h"
#include "support/position_replay.h"

#include <QSignalSpy>

using namespace hometest;

namespace {

class RecordingNotifications final : public platform::LocalNotifications {
public:
    struct Shown {
        int id;
        QString title;
        QString body;
    };
    QList<Shown> shown;
    int cancelled = 0;

    QCoro::Task<bool> initialize() override
    {
        co_return true;
    }
    QCoro::Task<> show(int id, QString title, QString body, QString) override
    {
        shown.append({id, title, body});
        co_return;
    }
    QCoro::Task<> cancel(int) override
    {
        co_return;
    }
    QCoro::Task<> cancelAll() override
    {
        ++cancelled;
        co_return;
    }
};

// A dialog answer the test holds until it decides.
struct HeldAnswer {
    int asked = 0;
    bool answer = true;
};

class HomeStateTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        geo_->current = at(kLat, kLon, 5.0, clock_->nowUtc());
    }

    std::unique_ptr<HomeScreenState> make()
    {
        auto s = std::make_unique<HomeScreenState>(testsupport::workerId(QStringLiteral("w1")), QStringLiteral("Trabajador"),
                                                   testsupport::empresaId(QStringLiteral("e1")), controllerPtr_);
        s->advertenciaFueraDeZona = [this](QString, double km, bool) -> QCoro::Task<bool> {
            ++distancia_.asked;
            lastKm_ = km;
            co_return distancia_.answer;
        };
        s->confirmarFueraDeZona = [this](bool) -> QCoro::Task<bool> {
            ++confirmacion_.asked;
            co_return confirmacion_.answer;
        };
        testsupport::run(s->cargarDatosIniciales());
        return s;
    }
    int registros()
    {
        return all(QStringLiteral("empresas/e1/registros")).size();
    }

    std::shared_ptr<platform::FakeGeolocation> geo_ = std::make_shared<platform::FakeGeolocation>();
    std::shared_ptr<RecordingNotifications> notes_ = std::make_shared<RecordingNotifications>();
    platform::ScopedService<platform::Geolocation> geoScope_{geo_};
    platform::ScopedService<platform::LocalNotifications> notesScope_{notes_};
    std::shared_ptr<HomeScreenController> controllerPtr_ = std::make_shared<HomeScreenController>(db_, connectivity_);
    HeldAnswer distancia_, confirmacion_;
    double lastKm_ = 0;
};

TEST_F(HomeStateTest, ClockInAndOutInsideTheZoneRunTheCounter)
{
    auto s = make();
    EXPECT_EQ(s->workerName(), QStringLiteral("Ana"));
    QSignalSpy toasts(s.get(), &HomeScreenState::toast);
    testsupport::run(s->registrarEntrada());
    ASSERT_TRUE(s->registroActivo());
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().at(0).toString(), QStringLiteral("inicio"));
    EXPECT_EQ(distancia_.asked + confirmacion_.asked, 0);
    EXPECT_TRUE(s->contadorActivo());

    clock_->advanceMs(100LL * 3600'000 + 5000);
    s->tick();
    EXPECT_EQ(s->tiempoTranscurrido(), QStringLiteral("100:00:05"));

    testsupport::run(s->registrarSalida());
    EXPECT_FALSE(s->registroActivo());
    EXPECT_FALSE(s->contadorActivo());
    EXPECT_EQ(s->tiempoTranscurrido(), QStringLiteral("00:00:00"));
    EXPECT_EQ(toasts.last().at(0).toString(), QStringLiteral("fin"));

    QSignalSpy snacks(s.get(), &HomeScreenState::snack);
    testsupport::run(s->registrarSalida());
    EXPECT_EQ(snacks.size(), 1);
}

TEST_F(HomeStateTest, OutOfZoneAsksTwiceAndACompanyWithoutZoneSaysSo)
{
    auto s = make();
    geo_->current = at(kLat + 0.0216, kLon, 5.0, clock_->nowUtc());  // about 2.4 km north
    const struct {
        bool distancia, confirmacion;
        int registros;
    } cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 1}};
    for (const auto& c : cases) {
        distancia_ = {0, c.distancia};
        confirmacion_ = {0, c.confirmacion};
        testsupport::run(s->registrarEntrada());
        EXPECT_EQ(distancia_.asked, 1);
        EXPECT_EQ(confirmacion_.asked, c.distancia ? 1 : 0);
        EXPECT_EQ(registros(), c.registros);
    }
    EXPECT_NEAR(lastKm_, 2.4, 0.05);
    EXPECT_EQ(s->registroActivo()->estado, RegistroEstado::pendiente);
    EXPECT_TRUE(s->registroActivo()->fueraDeZona);
    EXPECT_TRUE(read(QStringLiteral("empresas/e1/registros/") + s->registroActivo()->id)
                    .value(QStringLiteral("fueraDeZona"))
                    .toBool());
    testsupport::run(s->registrarSalida());

    // No zone at all, or a centre without a radius: no distance to a
    // made-up place, no out-of-zone warning; the worker is told his company
    // has no zone and the record is pending.
    HeldAnswer sinZona;
    s->confirmarSinZona = [&](bool) -> QCoro::Task<bool> {
        ++sinZona.asked;
        co_return sinZona.answer;
    };
    const QVariantMap sinZonas[] = {
        {{QStringLiteral("nombre"), QStringLiteral("Acme")}},
        {{QStringLiteral("nombre"), QStringLiteral("Acme")},
         {QStringLiteral("latitud_centro"), kLat},
         {QStringLiteral("longitud_centro"), kLon}},
    };
    for (const QVariantMap& empresa : sinZonas) {
        put(QStringLiteral("empresas/e1"), empresa);
        distancia_ = {};
        confirmacion_ = {};
        sinZona = {0, false};
        testsupport::run(s->registrarEntrada());
        EXPECT_EQ(sinZona.asked, 1);
        EXPECT_FALSE(s->registroActivo()) << "cancelled: nothing written";
        sinZona.answer = true;
        testsupport::run(s->registrarEntrada());
        EXPECT_EQ(distancia_.asked + confirmacion_.asked, 0);
        EXPECT_EQ(sinZona.asked, 2);
        ASSERT_TRUE(s->registroActivo());
        EXPECT_EQ(s->registroActivo()->estado, RegistroEstado::pendiente);
        EXPECT_FALSE(s->distanciaKm().has_value());
        testsupport::run(s->registrarSalida());
    }
}

// INICIAR and FINALIZAR run their flows through the tap guard: a tap while
// a flow runs, or a moment after one ended, does nothing, so the rest of a
// double click cannot end the shift it just started.
TEST_F(HomeStateTest, TapsDuringAndJustAfterAFlowAreIgnored)
{
    auto s = make();
    testsupport::run(s->pulsarIniciar());
    ASSERT_TRUE(s->registroActivo());
    const QString id = s->registroActivo()->id;
    EXPECT_FALSE(s->aceptaToques());
    testsupport::run(s->pulsarFinalizar());
    testsupport::run(s->pulsarIniciar());
    ASSERT_TRUE(s->registroActivo()) << "the tap right after the clock-in did nothing";
    EXPECT_EQ(s->registroActivo()->id, id);
    EXPECT_EQ(registros(), 1);

    // A moment later the next tap is taken.
    ASSERT_TRUE(testsupport::waitUntil([&] { return s->aceptaToques(); }, 5000));
    testsupport::run(s->pulsarFinalizar());
    EXPECT_FALSE(s->registroActivo());
    EXPECT_FALSE(read(QStringLiteral("empresas/e1/registros/") + id).value(QStringLiteral("horaSalida")).isNull());
}

TEST_F(HomeStateTest, ATapDuringAFlowIsIgnored)
{
    auto s = make();
    geo_->current = at(kLat + 0.05, kLon, 5.0, clock_->nowUtc());
    // While the first flow waits in its dialog, the second tap does nothing.
    bool segundo = false;
    s->advertenciaFueraDeZona = [&](QString, double, bool) -> QCoro::Task<bool> {
        if (!segundo) {
            segundo = true;
            EXPECT_TRUE(s->flujoEnCurso());
            co_await s->registrarEntrada();
        }
        co_return true;
    };
    testsupport::run(s->registrarEntrada());
    EXPECT_EQ(registros(), 1);
    EXPECT_FALSE(s->flujoEnCurso());
}

TEST_F(HomeStateTest, FailedClockOutShowsAnErrorAndReadsTheOpenRecordAgain)
{
    auto s = make();
    testsupport::run(s->registrarEntrada());
    const QString path = QStringLiteral("empresas/e1/registros/") + s->registroActivo()->id;
    // Out of zone; while the worker reads the dialog an administrator
    // deletes the record, which the record watch ignores.
    clock_->advanceMs(60'000);
    geo_->current = at(kLat + 0.05, kLon, 5.0, clock_->nowUtc());
    s->confirmarFueraDeZona = [&](bool) -> QCoro::Task<bool> {
        co_await db_->doc(path).remove();
        co_return true;
    };
    QSignalSpy toasts(s.get(), &HomeScreenState::toast);
    testsupport::run(s->registrarSalida());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().at(0).toString(), QStringLiteral("error"));
    // The kind of failure, for the screen to word it in the worker's language.
    EXPECT_EQ(toasts.first().at(1).toString(), QStringLiteral("not-found"));
    EXPECT_EQ(toasts.first().at(2).toString(), HomeScreenController::kNoHayJornadaActiva(QStringLiteral("es")));
    EXPECT_FALSE(s->registroActivo());  // read again: nothing is open
    EXPECT_FALSE(s->flujoEnCurso());
    EXPECT_TRUE(all(QStringLiteral("empresas/e1/ubicaciones")).size() == 1);  // only the entry's sample
}

TEST_F(HomeStateTest, CloseByAnAdministratorStopsTheShiftWithItsRealEnd)
{
    setNow(madrid(2026, 3, 4, 23, 30));
    auto s = make();
    testsupport::run(s->registrarEntrada());
    const QString path = QStringLiteral("empresas/e1/registros/") + s->registroActivo()->id;
    testsupport::run(db_->doc(path).update({{QStringLiteral("horaSalida"), QStringLiteral("00:15:00")}}));
    // The record watch hears of it on a later turn of the event loop.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !s->registroActivo(); }));
    EXPECT_FALSE(s->registroActivo());
    EXPECT_FALSE(s->contadorActivo());
    EXPECT_EQ(s->ultimaSalida(), madrid(2026, 3, 5, 0, 15));
}

TEST_F(HomeStateTest, RemindersFollowTheInterval)
{
    prefs_->setInt(QStringLiteral("notificacion_intervalo"), 0);
    auto s = make();
    testsupport::run(s->bootstrap());
    testsupport::run(s->registrarEntrada());
    EXPECT_FALSE(s->notificacionesActivas());
    s->setNotificacionIntervalo(30);
    EXPECT_TRUE(s->notificacionesActivas());
    clock_->advanceMs(90 * 60'000);
    s->tick();
    s->mostrarRecordatorio();
    ASSERT_EQ(notes_->shown.size(), 1);
    EXPECT_EQ(notes_->shown.first().id, 1);
    EXPECT_EQ(notes_->shown.first().title, QStringLiteral("Kalvento — ⚠️ Jornada activa"));
    EXPECT_EQ(notes_->shown.first().body, QStringLiteral("⏱ Llevas 01:30:00 trabajando hoy"));
    testsupport::run(s->registrarSalida());
    EXPECT_FALSE(s->notificacionesActivas());
    EXPECT_GE(notes_->cancelled, 1);
}

// Reminders run exactly while a shift runs and the interval is not 0, at
// the chosen cadence: scheduled by the clock-in, by an open record found at
// start-up and by a change of the interval during the shift; stopped by the
// clock-out, by the interval 0 and by a close made elsewhere.
TEST_F(HomeStateTest, RemindersAreScheduledExactlyWhileAShiftRuns)
{
    struct Paso {
        const char* what;
        std::function<void(HomeScreenState&)> act;
        bool activos;
        int minutos;  // cadence when active
    };
    const QList<Paso> pasos = {
        {"no shift", [](HomeScreenState&) {}, false, 0},
        {"clock-in", [](HomeScreenState& s) { testsupport::run(s.registrarEntrada()); }, true, 30},
        {"interval 120 during the shift", [](HomeScreenState& s) { s.setNotificacionIntervalo(120); }, true, 120},
        {"interval 0 during the shift", [](HomeScreenState& s) { s.setNotificacionIntervalo(0); }, false, 0},
        {"interval 5 during the shift", [](HomeScreenState& s) { s.setNotificacionIntervalo(5); }, true, 5},
        {"clock-out", [](HomeScreenState& s) { testsupport::run(s.registrarSalida()); }, false, 0},
        {"interval 60 without a shift", [](HomeScreenState& s) { s.setNotificacionIntervalo(60); }, false, 0},
    };
    prefs_->setInt(QStringLiteral("notificacion_intervalo"), 30);
    auto s = make();
    testsupport::run(s->bootstrap());
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.what);
        p.act(*s);
        EXPECT_EQ(s->notificacionesActivas(), p.activos);
        if (p.activos) {
            EXPECT_EQ(s->intervaloRecordatorioMs(), p.minutos * 60'000);
        }
    }

    // An open record found when the screen starts schedules them too, and a
    // close made elsewhere stops them.
    testsupport::run(s->registrarEntrada());
    const QString path = QStringLiteral("empresas/e1/registros/") + s->registroActivo()->id;
    auto again = make();
    testsupport::run(again->bootstrap());
    ASSERT_TRUE(again->registroActivo());
    EXPECT_TRUE(again->notificacionesActivas());
    EXPECT_EQ(again->intervaloRecordatorioMs(), 60 * 60'000);
    testsupport::run(db_->doc(path).update({{QStringLiteral("horaSalida"), QStringLiteral("18:00:00")}}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !again->registroActivo(); }));
    EXPECT_FALSE(again->notificacionesActivas());
}

// What the clock button shows while an event is taken, as the state passes
// through it: (phase, position requests made so far) at each change.
struct FaseVista {
    HomeScreenState::Fichaje fase;
    int peticiones;
};

QList<FaseVista> fasesDe(HomeScreenState& s, platform::FakeGeolocation& geo, const std::function<void()>& flujo)
{
    QList<FaseVista> vistas;
    const auto c = QObject::connect(&s, &HomeScreenState::changed, [&] {
        if (vistas.isEmpty() || vistas.last().fase != s.fichaje())
            vistas.append({s.fichaje(), geo.currentRequests});
    });
    flujo();
    QObject::disconnect(c);
    return vistas;
}

TEST_F(HomeStateTest, TheEventShowsItIsBeingTakenBeforeAnyPositionIsAskedFor)
{
    using F = HomeScreenState::Fichaje;
    auto s = make();
    for (const bool salida : {false, true}) {
        SCOPED_TRACE(salida ? "clock-out" : "clock-in");
        const int antes = geo_->currentRequests;
        const QList<FaseVista> vistas =
            fasesDe(*s, *geo_, [&] { testsupport::run(salida ? s->registrarSalida() : s->registrarEntrada()); });
        ASSERT_GE(vistas.size(), 3);
        EXPECT_EQ(vistas[0].fase, F::ubicando);
        EXPECT_EQ(vistas[0].peticiones, antes);  // said before the wait for a fix began
        EXPECT_EQ(vistas[1].fase, F::registrando);
        EXPECT_EQ(vistas.last().fase, F::ninguno);
        EXPECT_EQ(geo_->currentRequests, antes + 1);
    }
}

// No source at all: the event is not held up waiting for a fix that cannot
// come; it is written without a position, pending, and the worker is told.
TEST_F(HomeStateTest, WithoutAnySourceTheEventDoesNotWaitAndStaysPending)
{
    geo_->source = platform::PositionSource::none;
    auto s = make();
    testsupport::run(s->actualizarUbicacion());
    EXPECT_EQ(s->fuenteUbicacion(), platform::PositionSource::none);
    EXPECT_FALSE(s->obteniendoUbicacion());
    EXPECT_FALSE(s->enZona().has_value());

    QSignalSpy toasts(s.get(), &HomeScreenState::toast);
    testsupport::run(s->registrarEntrada());
    EXPECT_EQ(geo_->currentRequests, 0);
    ASSERT_TRUE(s->registroActivo());
    EXPECT_EQ(s->registroActivo()->estado, RegistroEstado::pendiente);
    EXPECT_TRUE(s->registroActivo()->sinUbicacion);
    EXPECT_EQ(distancia_.asked + confirmacion_.asked, 0);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().at(0).toString(), QStringLiteral("inicio"));
    EXPECT_EQ(toasts.first().at(2).toString(), HomeScreenState::kSinUbicacion);

    // A source that appears meanwhile is used for the exit; the record stays
    // pending, since its entry had no position.
    geo_->source = platform::PositionSource::system;
    testsupport::run(s->registrarSalida());
    EXPECT_EQ(geo_->currentRequests, 1);
    EXPECT_EQ(s->fuenteUbicacion(), platform::PositionSource::system);
    EXPECT_EQ(toasts.last().at(2).toString(), HomeScreenState::kSinUbicacion);
    const auto docs = all(QStringLiteral("empresas/e1/registros"));
    ASSERT_EQ(docs.size(), 1);
    EXPECT_EQ(docs.first().data().value(QStringLiteral("estado")).toString(), QStringLiteral("pendiente"));
    EXPECT_EQ(docs.first().data().value(QStringLiteral("salidaFuenteUbicacion")).toString(), QStringLiteral("sistema"));
}

// A kiosk: the position an owner set for this device is used for that
// company's events instead of the live source, and judged by the zone rule
// like any other; other companies on the device do not get it.
TEST_F(HomeStateTest, TheDevicesFixedPositionServesItsCompanyInsteadOfALiveFix)
{
    put(QStringLiteral("empresas/e1"), {{QStringLiteral("nombre"), QStringLiteral("Acme")},
                                        {QStringLiteral("ownerUid"), QStringLiteral("own1")},
                                        {QStringLiteral("latitud_centro"), kLat},
                                        {QStringLiteral("longitud_centro"), kLon},
                                        {QStringLiteral("radio_km"), 1.0}});
    platform::AccountUser owner;
    owner.uid = QStringLiteral("own1");
    accounts_->user = owner;
    testsupport::run(DevicePositionService::fijar(QStringLiteral("e1"), kLat + 0.001, kLon));
    accounts_->user.reset();
    geo_->current = at(kLat + 0.5, kLon, 5.0, clock_->nowUtc());  // the live source would be far away

    auto s = make();
    testsupport::run(s->actualizarUbicacion());
    EXPECT_EQ(s->fuenteUbicacion(), platform::PositionSource::fixedDevice);
    EXPECT_EQ(s->enZona(), std::optional<bool>(true));
    testsupport::run(s->registrarEntrada());
    EXPECT_EQ(geo_->currentRequests, 0);
    ASSERT_TRUE(s->registroActivo());
    EXPECT_EQ(s->registroActivo()->estado, RegistroEstado::aprobado);
    EXPECT_EQ(s->registroActivo()->entradaFuenteUbicacion, std::optional<QString>(QStringLiteral("fija")));
    EXPECT_NEAR(*s->registroActivo()->entradaLatitud, kLat + 0.001, 1e-9);
    testsupport::run(s->registrarSalida());

    // Moved outside the zone: the usual two questions.
    accounts_->user = owner;
    testsupport::run(DevicePositionService::fijar(QStringLiteral("e1"), kLat + 0.05, kLon));
    accounts_->user.reset();
    testsupport::run(s->registrarEntrada());
    EXPECT_EQ(distancia_.asked, 1);
    EXPECT_EQ(confirmacion_.asked, 1);
    EXPECT_EQ(s->registroActivo()->estado, RegistroEstado::pendiente);
    EXPECT_EQ(geo_->currentRequests, 0);

    // Another company on this device asks its live source.
    put(QStringLiteral("empresas/e2"), {{QStringLiteral("nombre"), QStringLiteral("Otra")}});
    put(QStringLiteral("empresas/e2/trabajadores/w1"),
        {{QStringLiteral("nombre"), QStringLiteral("Ana")}, {QStringLiteral("activo"), true}});
    AuthProvider::empresaId = QStringLiteral("e2");
    HomeScreenState otra(testsupport::workerId(QStringLiteral("w1")), QStringLiteral("Ana"), testsupport::empresaId(QStringLiteral("e2")), controllerPtr_);
    testsupport::run(otra.cargarDatosIniciales());
    testsupport::run(otra.actualizarUbicacion());
    EXPECT_EQ(otra.fuenteUbicacion(), platform::PositionSource::system);
    EXPECT_GE(geo_->currentRequests, 1);
}

// The Qt position service on a replayed NMEA log, as a GPS on the desktop
// would deliver it: the clock-in takes its fix and names the source.
TEST_F(HomeStateTest, ReplayedReceiverPositionsClockInInsideTheZone)
{
    put(QStringLiteral("empresas/e1"), {{QStringLiteral("nombre"), QStringLiteral("Acme")},
                                        {QStringLiteral("latitud_centro"), 36.1408},
                                        {QStringLiteral("longitud_centro"), -5.3536},
                                        {QStringLiteral("radio_km"), 0.5}});
    platform::ScopedService<platform::Geolocation> replay{
        std::make_shared<platform::QtGeolocation>(testsupport::replayedPositions())};
    auto s = make();
    testsupport::run(s->registrarEntrada());
    ASSERT_TRUE(s->registroActivo());
    EXPECT_EQ(s->fuenteUbicacion(), platform::PositionSource::nmea);
    EXPECT_EQ(s->registroActivo()->estado, RegistroEstado::aprobado);
    EXPECT_FALSE(s->registroActivo()->sinUbicacion);
    EXPECT_NEAR(*s->registroActivo()->entradaLatitud, 36.1408, 1e-4);
    EXPECT_EQ(s->registroActivo()->entradaFuenteUbicacion, std::optional<QString>(QStringLiteral("nmea")));
}

}  // namespace

// A clock event the store refuses (a full disk, a store that cannot be
// reached) is told in the worker's language and in words that say what to
// do; the store's code stays in the log.
TEST_F(HomeStateTest, AStoreFailureAtAClockEventIsToldInPlainWords)
{
    struct Case {
        const char* code;
        const char* language;
        bool salida;
        const char* says;
    };
    const Case cases[] = {
        {"resource-exhausted", "en", false, "The disk is full, so nothing was saved."},
        {"resource-exhausted", "es", true, "El disco está lleno y no se ha guardado nada."},
        {"unavailable", "fr", false, "Les données sont inaccessibles pour le moment."},
        {"permission-denied", "ar", true, "رُفض الوصول إلى البيانات"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.language);
        auto s = make();
        s->languageCode = [&c] { return QString::fromLatin1(c.language); };
        // The failing store hides the company's zone too; the worker clocks
        // without one.
        s->confirmarSinZona = [](bool) -> QCoro::Task<bool> { co_return true; };
        if (c.salida) {
            testsupport::run(s->registrarEntrada());
            ASSERT_TRUE(s->registroActivo());
        }
        QSignalSpy toasts(s.get(), &HomeScreenState::toast);
        db_->failAllOperations(QString::fromLatin1(c.code), QStringLiteral("database or disk is full"));
        testsupport::run(c.salida ? s->registrarSalida() : s->registrarEntrada());
        db_->failAllOperations({});
        ASSERT_GE(toasts.size(), 1);
        EXPECT_EQ(toasts.first().at(0).toString(), QStringLiteral("error"));
        const QString shown = toasts.first().at(2).toString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.says))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromLatin1(c.code))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("database or disk is full"))) << shown.toStdString();
        if (c.salida)
            testsupport::run(s->registrarSalida());
    }
}
