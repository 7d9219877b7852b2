// The home screen on a desktop: which position source its location card
// says is in use, the clock button that says at once what the event is
// doing, and a clock event without any position, marked on the session card
// and in the toast. Grabs in light and dark, Spanish and Arabic, desktop and
// narrow.

#include "screens/clock/home_screen.h"

#include "services/location/device_position_service.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/brand_button.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QLabel>
#include <QTest>

namespace {

using platform::PositionSource;
using testsupport::waitUntil;

constexpr double kLat = 40.4168, kLon = -3.7038;

// A position source that takes its time, as a receiver looking for a fix.
class SlowSource final : public platform::Geolocation {
public:
    std::chrono::milliseconds delay{400};
    int requests = 0;
    QCoro::Task<platform::LocationPermission> checkPermission() override
    {
        co_return platform::LocationPermission::whileInUse;
    }
    QCoro::Task<platform::LocationPermission> requestPermission() override
    {
        co_return platform::LocationPermission::whileInUse;
    }
    QCoro::Task<bool> isLocationServiceEnabled() override
    {
        co_return true;
    }
    QCoro::Task<platform::PositionSample> currentPosition(platform::LocationAccuracy, int,
                                                          std::chrono::milliseconds) override
    {
        ++requests;
        co_await QCoro::sleepFor(delay);
        co_return platform::PositionSample{kLat, kLon, 5.0, QDateTime::currentDateTimeUtc()};
    }
    QCoro::Task<std::optional<platform::PositionSample>> lastKnownPosition() override
    {
        co_return std::nullopt;
    }
};

class HomePositionTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        put(QStringLiteral("empresas/e1"), {{"nombre", "Panadería Sol"},
                                            {"colorHex", "#0E7490"},
                                            {"zona_trabajo", "Obrador"},
                                            {"latitud_centro", kLat},
                                            {"longitud_centro", kLon},
                                            {"radio_km", 0.5}});
        put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana Ruiz"}, {"activo", true}});
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
    }

    HomeScreen* open(QSize size = {1080, 820})
    {
        auto* home = new HomeScreen(
            {.workerId = WorkerDocId("w1"), .workerName = "Ana Ruiz", .empresaId = testsupport::empresaId("e1")});
        openWindow(home, size);
        // Settled once the card leaves its search (the zone is judged after the fix).
        EXPECT_TRUE(waitUntil([&] {
            return home->state().fuenteUbicacion().has_value() && !home->state().obteniendoUbicacion()
                   && home->zoneCaption()->text() != AppTexts::buscandoGPS(QStringLiteral("es"));
        }));
        settle(50);
        return home;
    }
};

TEST_F(HomePositionTest, TheLocationCardSaysWhichSourceIsInUseOrThatThereIsNone)
{
    const QString es = QStringLiteral("es");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString caption;
        QString source;  // empty: no source line
        QString badge;
    };
    const Case cases[] = {
        {"no source at all",
         [&] { geo->source = PositionSource::none; },
         AppTexts::sinFuenteUbicacion(es),
         {},
         QStringLiteral("—")},
        {"the system's service with a fix",
         [&] {
             geo->current = platform::PositionSample{kLat, kLon, 5.0, QDateTime::currentDateTimeUtc()};
         },
         QStringLiteral("Obrador · 0.0 km"), AppTexts::fuenteUbicacion(es, AppTexts::fuenteUbicacionSistema(es)),
         AppTexts::enZona(es)},
        {"the system's service without a fix yet", [] {}, AppTexts::sinPosicionReintentar(es),
         AppTexts::fuenteUbicacion(es, AppTexts::fuenteUbicacionSistema(es)), QStringLiteral("—")},
        {"a receiver",
         [&] {
             geo->source = PositionSource::nmea;
             geo->current = platform::PositionSample{kLat + 0.05, kLon, 5.0, QDateTime::currentDateTimeUtc(),
                                                     PositionSource::nmea};
         },
         QStringLiteral("Obrador · 5.6 km"), AppTexts::fuenteUbicacion(es, AppTexts::fuenteUbicacionNmea(es)),
         AppTexts::fueraDeZona(es)},
        {"the kiosk's fixed position",
         [&] {
             prefs->setString(DevicePositionService::clave(QStringLiteral("e1")),
                              QStringLiteral(R"({"latitud":40.4168,"longitud":-3.7038,"fijadaPor":"owner"})"));
         },
         QStringLiteral("Obrador · 0.0 km"), AppTexts::fuenteUbicacion(es, AppTexts::posicionFijaDispositivo(es)),
         AppTexts::enZona(es)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geo->source = PositionSource::system;
        geo->current.reset();
        prefs->remove(DevicePositionService::clave(QStringLiteral("e1")));
        c.arrange();
        HomeScreen* home = open();
        EXPECT_EQ(home->zoneCaption()->text(), c.caption);
        EXPECT_NE(home->zoneCaption()->text(), AppTexts::buscandoGPS(es)) << "never searching for ever";
        EXPECT_EQ(home->zoneSource()->isVisibleTo(home), !c.source.isEmpty());
        if (!c.source.isEmpty()) {
            EXPECT_EQ(home->zoneSource()->text(), c.source);
        }
        EXPECT_EQ(home->zoneBadge()->text(), c.badge);
    }
}

// A clock event says at once that it is under way: the button is busy with
// a short text while the position is taken, and nothing can be tapped twice.
TEST_F(HomePositionTest, TheClockButtonSaysAtOnceThatTheEventIsBeingTaken)
{
    auto slow = std::make_shared<SlowSource>();
    platform::ScopedService<platform::Geolocation> scope(slow);
    HomeScreen* home = open();
    BrandButton* button = home->startButton();
    BrandButton* finish = home->finishButton();
    EXPECT_FALSE(button->isBusy());
    const int before = slow->requests;
    button->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->isBusy());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(button->busyText(), AppTexts::obteniendoUbicacion(QStringLiteral("es")));
    shot(QStringLiteral("home_clock_busy_es_light_desktop"));
    button->click();  // busy: nothing
    finish->click();  // no shift yet: nothing
    ASSERT_TRUE(waitUntil([&] { return home->state().registroActivo().has_value(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !button->isBusy(); }));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(finish->isEnabled());
    EXPECT_EQ(finish->text(), AppTexts::finalizar(QStringLiteral("es")));
    EXPECT_EQ(slow->requests, before + 1) << "the second tap asked for nothing";
}

// No source at all: the event goes through at once without a position,
// pending; the session card and the toast say so.
TEST_F(HomePositionTest, WithoutAnySourceTheClockInIsPendingAndSaysSo)
{
    geo->source = PositionSource::none;
    HomeScreen* home = open();
    EXPECT_FALSE(home->sinUbicacionChip()->isVisibleTo(home));
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home->state().registroActivo().has_value(); }));
    EXPECT_EQ(geo->currentRequests, 0);
    EXPECT_TRUE(home->sinUbicacionChip()->isVisibleTo(home));
    EXPECT_EQ(home->sinUbicacionChip()->text(), AppTexts::sinUbicacion(QStringLiteral("es")));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_TRUE(
        ToastService::current()->message().contains(AppTexts::fichajeSinUbicacionPendiente(QStringLiteral("es"))));

    grabAll(QStringLiteral("home_sin_ubicacion"), {}, [&](const QString& lang, bool, QSize) {
        EXPECT_EQ(home->sinUbicacionChip()->text(), AppTexts::sinUbicacion(lang));
        EXPECT_EQ(home->zoneCaption()->text(), AppTexts::sinFuenteUbicacion(lang));
    });
}

// The event taken while the data cannot reach the server: the toast says it
// waits on the device and will be sent, beside its time.
TEST_F(HomePositionTest, AClockInTakenOfflineSaysItWillBeSent)
{
    geo->current = platform::PositionSample{kLat, kLon, 5.0, QDateTime::currentDateTimeUtc()};
    HomeScreen* home = open();
    net->setOnline(false);
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home->state().registroActivo().has_value(); }));
    EXPECT_TRUE(home->state().registroActivo()->syncPendiente);
    ASSERT_NE(ToastService::current(), nullptr);
    const QString said = ToastService::current()->message();
    EXPECT_TRUE(said.contains(AppTexts::fichajeSinConexionSeEnviara(QStringLiteral("es")))) << said.toStdString();
    EXPECT_FALSE(said.contains(AppTexts::fichajeSinUbicacionPendiente(QStringLiteral("es")))) << said.toStdString();

    grabAll(QStringLiteral("home_sin_conexion"), {}, [&](const QString&, bool, QSize) {
        EXPECT_NE(ToastService::current(), nullptr);
    });
}

}  // namespace
