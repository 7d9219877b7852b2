/*
 * Edits a company's work zone through the picker screen and follows each change into the stored
 * company document. Map gestures, the slider, the text fields, the place search, the presets and
 * the device's position all end in the same fields, and a valid change is saved from there unless
 * auto-save is off. Saves run in the background, so a case makes its edit, waits with settled()
 * and only then reads the document. sinGuardar() tells whether the screen holds something the
 * store does not, and the picker's result on closing is true or false accordingly. The second
 * fixture adds a local geocoding service and a position service with set answers.
 */
#include "support/map_screen_fixture.h"

#include "platform/map/geocoding_client.h"
#include "screens/maps/mapa_selector_screen.h"
#include "support/position_replay.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/map/map_view.h"
#include "widgets/network_image.h"

#include <QBuffer>

#include <QDir>
#include <QLineEdit>
#include <QLineF>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

using platform::GeoPoint;

namespace {

// Seeds a company whose zone is Centro at 40.4168, -3.7038 with a radius of 2 km. The cases
// compare against these numbers, so changing them here breaks the expectations below.
class MapaSelectorTest : public MapScreenFixture {
protected:
    void SetUp() override
    {
        MapScreenFixture::SetUp();
        ownedBy("A", {{"nombre", "Talleres Norte"},
                      {"zona_trabajo", "Centro"},
                      {"latitud_centro", 40.4168},
                      {"longitud_centro", -3.7038},
                      {"radio_km", 2}});
        put("empresas/A/trabajadores/w1", {{"activo", true}});
        put("empresas/A/trabajadores/w2", {{"activo", true}});
    }

    // A caller that passes `result` receives the task that ends with the picker's answer when it
    // closes. The load is awaited before returning, so the fields already hold the stored zone.
    MapaSelectorScreen* open(QCoro::Task<QVariant>* result = nullptr)
    {
        auto* screen = push<MapaSelectorScreen>(
            MapaSelectorScreenArgs{.empresaId = testsupport::empresaId("A"), .empresaNombre = "Talleres Norte"},
            result);
        EXPECT_NE(screen, nullptr);
        testsupport::run(screen->cargado());
        return screen;
    }

    // Waits until no save is running and gives false if that takes too long, hence the ASSERT
    // round each call. The edit has to come before the call, since a count of zero is all it looks
    // for.
    bool settled(MapaSelectorScreen* s)
    {
        return testsupport::waitUntil([&] { return s->guardadosEnCurso() == 0; });
    }
};

// The close button of a picker whose zone is not stored asks first; the
// person leaves anyway.
static void closeLeavingUnsaved(MapaSelectorScreen* s)
{
    // Dialogs are looked for in the whole window, since the question need not be a child of the
    // picker. The window is fetched before the click that starts the closing.
    QWidget* window = s->window();
    QTest::mouseClick(s->botonCerrar(), Qt::LeftButton);
    AppDialog* ask = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (AppDialog* d : window->findChildren<AppDialog*>())
            if (d->isVisible())
                ask = d;
        return ask != nullptr;
    })) << "an unsaved zone left without a word";
    // The last action is the one that leaves without saving.
    ask->actionButtons().last()->click();
}

TEST_F(MapaSelectorTest, LoadsTheZoneIntoTheMapAndTheFields)
{
    auto* s = open();
    EXPECT_FALSE(s->cargando());
    EXPECT_EQ(s->campoNombre()->text(), "Centro");
    // A stored coordinate is shown with the digits it has, whereas a tapped or found one is
    // written with six decimals.
    EXPECT_EQ(s->campoLatitud()->text(), "40.4168");
    EXPECT_EQ(s->campoRadio()->text(), "2.0");
    EXPECT_DOUBLE_EQ(s->radioKm(), 2.0);
    EXPECT_EQ(s->centro(), (GeoPoint{40.4168, -3.7038}));
    EXPECT_EQ(s->mapa()->center(), s->centro());
    // The picker opens in radius mode with the map's own input locked, so that a drag changes the
    // radius and does not move the map.
    EXPECT_EQ(s->modo(), MapaSelectorScreen::ModoMapa::ajustarRadio);
    EXPECT_TRUE(s->mapa()->inputLocked());
    // One step of the slider is half a kilometre, so 2 km stands at 4.
    EXPECT_EQ(s->deslizadorRadio()->value(), 4);
}

// The map opens at a zoom where the zone's circle is seen whole and is not
// a dot under the pin: its radius takes a fair part of the map.
TEST_F(MapaSelectorTest, TheZoomFollowsTheRadius)
{
    for (double km : {0.3, 2.0, 20.0}) {
        SCOPED_TRACE(km);
        // The same company is written again with another radius, so each round opens the picker on
        // a fresh zone.
        ownedBy("A", {{"nombre", "Talleres Norte"},
                      {"zona_trabajo", "Centro"},
                      {"latitud_centro", 40.4168},
                      {"longitud_centro", -3.7038},
                      {"radio_km", km}});
        auto* s = open();
        MapView* map = s->mapa();
        const QPointF centre = map->toScreen(s->centro());
        // A point on the circle due north of the centre. A degree of latitude is about 111.32 km,
        // so 2 km is about 0.018 degrees; going north avoids the correction for latitude that a
        // step east would need.
        const QPointF edge = map->toScreen(GeoPoint{s->centro().latitud + km / 111.32, s->centro().longitud});
        // Measured against the shorter side, where the circle would be cut off first.
        const double side = std::min(map->width(), map->height());
        const double ratio = QLineF(centre, edge).length() / side;
        EXPECT_GT(ratio, 0.12);
        // At 0.5 the circle would touch the edges of the shorter side, so staying below it keeps
        // the whole circle in view.
        EXPECT_LT(ratio, 0.5);
        backToStart();
    }
}

TEST_F(MapaSelectorTest, TapsDragsAndSliderSaveTheZone)
{
    auto* s = open();
    MapView* map = s->mapa();
    // Radius mode: a tap does nothing, an upward drag of 100 px adds 0.5 km.
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(s->centro(), (GeoPoint{40.4168, -3.7038}));
    // From y 300 up to y 200 is 100 px, which takes the seeded 2.0 km to 2.5.
    QTest::mousePress(map, Qt::LeftButton, {}, QPoint(200, 300));
    QTest::mouseMove(map, QPoint(200, 250));
    QTest::mouseMove(map, QPoint(200, 200));
    QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_DOUBLE_EQ(s->radioKm(), 2.5);
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("radio_km").toDouble(), 2.5);
    // Dragging far down stops at 0.5 km.
    QTest::mousePress(map, Qt::LeftButton, {}, QPoint(200, 0));
    QTest::mouseMove(map, QPoint(200, 1));
    // At 0.5 km for 100 px, this drag of about 1000 px would take 2.5 km down to about -2.5, so
    // the result can only come from the lower limit.
    QTest::mouseMove(map, QPoint(200, 1000));
    QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(200, 1000));
    EXPECT_DOUBLE_EQ(s->radioKm(), 0.5);

    s->setModo(MapaSelectorScreen::ModoMapa::moverMapa);
    EXPECT_FALSE(map->inputLocked());
    // Converted before the click, so the expected point does not depend on anything the tap may
    // change.
    const GeoPoint there = map->toGeo(QPointF(60, 70));
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(60, 70));
    EXPECT_EQ(map->center(), (GeoPoint{40.4168, -3.7038})) << "a tap moves the circle, not the map";
    EXPECT_EQ(s->campoLatitud()->text(), QString::number(there.latitud, 'f', 6));
    ASSERT_TRUE(settled(s));
    const QVariantMap doc = read("empresas/A");
    // The field rounds to six decimals, which can shift the value by up to 0.0000005, so an exact
    // comparison would be too strict.
    EXPECT_NEAR(doc.value("latitud_centro").toDouble(), there.latitud, 1e-6);
    EXPECT_NEAR(doc.value("longitud_centro").toDouble(), there.longitud, 1e-6);

    // Ten half-kilometre steps make 5.0 km.
    s->deslizadorRadio()->setValue(10);
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(s->campoRadio()->text(), "5.0");
    EXPECT_DOUBLE_EQ(read("empresas/A").value("radio_km").toDouble(), 5.0);
    EXPECT_FALSE(s->sinGuardar());
}

TEST_F(MapaSelectorTest, InvalidValuesWriteNothingAndAFailedSaveStaysUnsaved)
{
    // Holds a finished, empty task until open() puts the picker's own in its place. The lambda
    // captures nothing, so the coroutine refers to nothing that is gone once the expression ends.
    QCoro::Task<QVariant> result = []() -> QCoro::Task<QVariant> { co_return {}; }();
    auto* s = open(&result);
    // Beyond the limit of 90 degrees: the text stays in the field and counts as unsaved, but
    // neither the document nor the centre follows it.
    s->campoLatitud()->setText("95");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 40.4168);
    EXPECT_TRUE(s->sinGuardar());
    EXPECT_EQ(s->centro(), (GeoPoint{40.4168, -3.7038})) << "no centre beyond the pole";
    // A decimal comma is accepted and stored as 41.5, which also clears the unsaved mark.
    s->campoLatitud()->setText("41,5");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 41.5);
    EXPECT_FALSE(s->sinGuardar());

    // One value below and one above the allowed range; the stored radius is still the seeded 2.0
    // after both.
    s->campoRadio()->setText("0");
    s->campoRadio()->setText("9999");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("radio_km").toDouble(), 2.0);

    // A write the store refuses: red notice, still unsaved; the close button
    // asks before the zone is dropped, and leaving anyway says false.
    s->campoRadio()->setText("3");
    // Several operations are made to fail and not just one, so that a save which needs more than
    // one of them cannot get through.
    db->failNextOperations("unavailable", 5);
    s->campoNombre()->setText("Norte");
    ASSERT_TRUE(settled(s));
    EXPECT_TRUE(s->sinGuardar());
    ASSERT_NE(ToastService::current(), nullptr);
    closeLeavingUnsaved(s);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(false));
}

// Typing is saved when it pauses or the field is left, and only a value
// that passes: the keystroke on the way to a refused value is never stored.
TEST_F(MapaSelectorTest, ARefusedValueKeepsTheStoredZoneAndTheMarker)
{
    QCoro::Task<QVariant> result = []() -> QCoro::Task<QVariant> { co_return {}; }();
    auto* s = open(&result);
    QLineEdit* lat = s->campoLatitud()->lineEdit();
    // With the old text selected the first key replaces it, so the field passes through 9, a valid
    // latitude, on its way to 95.
    lat->selectAll();
    QTest::keyClicks(lat, "9");
    QTest::keyClicks(lat, "5");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 40.4168) << "9.0 stored on the way to 95";
    EXPECT_TRUE(s->sinGuardar());

    // A good value saved on leaving the field, then a refused one typed while
    // that save is still on its way: its landing does not clear the marker.
    lat->setText("41");
    // setText() does not send this signal, so it is sent by hand to stand for leaving the field,
    // which saves without waiting for the pause in typing.
    emit lat->editingFinished();
    // The save of 41 must still be running here; had it already landed, the overlap this case is
    // about would not occur.
    ASSERT_GT(s->guardadosEnCurso(), 0);
    // Out of range, so it starts no save of its own and the only write to land is that of 41.
    lat->setText("410");
    emit lat->editingFinished();
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 41.0);
    EXPECT_TRUE(s->sinGuardar()) << "the screen shows 410, the zone is stored at 41";
    closeLeavingUnsaved(s);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(false));
}

// Closing right after typing saves what was typed first.
TEST_F(MapaSelectorTest, ClosingDuringThePauseSavesTheTypedValue)
{
    QCoro::Task<QVariant> result = []() -> QCoro::Task<QVariant> { co_return {}; }();
    auto* s = open(&result);
    s->campoRadio()->lineEdit()->setText("3.5");
    // Clicked with no wait after the typing, so the pause that starts a save has not passed. The
    // result is true only because closing stores the value first.
    QTest::mouseClick(s->botonCerrar(), Qt::LeftButton);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(true));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("radio_km").toDouble(), 3.5);
}

TEST_F(MapaSelectorTest, WithAutoSaveOffNothingIsWrittenAndOthersAreRefused)
{
    auto* s = open();
    s->setAutoGuardado(false);
    s->campoNombre()->setText("Otra");
    QTest::qWait(20);
    EXPECT_EQ(read("empresas/A").value("zona_trabajo").toString(), "Centro");
    backToStart();

    signIn("intruder");
    auto* t = open();
    EXPECT_TRUE(t->campoNombre()->text().isEmpty()) << "no zone shown to whoever may not edit it";
    // All three values are valid, so what keeps them from being stored is the missing right to
    // edit and not the check of the values.
    t->campoLatitud()->setText("10");
    t->campoLongitud()->setText("10");
    t->campoRadio()->setText("1");
    ASSERT_TRUE(settled(t));
    EXPECT_TRUE(t->sinGuardar());
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 40.4168);
}

TEST_F(MapaSelectorTest, Screenshots)
{
    const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    // The search field shows only when a geocoding address is set. The current settings are copied
    // and given the test peer's address, so the pictures include the field and the other settings
    // stay as they were.
    platform::MapSettings withSearch = platform::MapSettings::current();
    withSearch.geocodingUrl = QUrl(peer.url(QString()));
    platform::MapSettings::setCurrent(withSearch);
    eachLook([&](const QString& look) {
        auto* s = open();
        s->setModo(MapaSelectorScreen::ModoMapa::moverRadio);
        waitForTiles(s->mapa());
        testsupport::waitForStillLook(&host);
        host.grab().save(QStringLiteral("%1/mapa_selector_%2.png").arg(out, look));
        // The whole scrolled body, down to the close button.
        if (auto* area = s->findChild<QScrollArea*>())
            area->widget()->grab().save(QStringLiteral("%1/mapa_selector_%2_entero.png").arg(out, look));
        backToStart();
    });
}

}  // namespace

namespace {

// A position service whose answers the test sets.
class FakeGeolocation final : public platform::Geolocation {
public:
    // By default permission is granted and the service is on, so a case can switch off one
    // condition at a time and know which of them caused the notice.
    platform::LocationPermission permission = platform::LocationPermission::whileInUse;
    bool enabled = true;
    int permissionRequests = 0;
    QCoro::Task<platform::LocationPermission> checkPermission() override
    {
        co_return permission;
    }
    QCoro::Task<platform::LocationPermission> requestPermission() override
    {
        // Counted so that a case can tell whether the person was asked. The answer is the same as
        // that of the check, so a denied permission stays denied after asking.
        ++permissionRequests;
        co_return permission;
    }
    QCoro::Task<bool> isLocationServiceEnabled() override
    {
        co_return enabled;
    }
    QCoro::Task<platform::PositionSample> currentPosition(platform::LocationAccuracy, int,
                                                          std::chrono::milliseconds) override
    {
        // The failure reaches whoever awaits the task and is not thrown by the call itself,
        // because the function is a coroutine.
        throw platform::GeolocationError(QStringLiteral("position-unavailable"), QStringLiteral("no fix"));
        // Not reached, but it is what makes this function a coroutine. Without it the throw above
        // would leave the call directly, before there is a task to await.
        co_return {};
    }
    QCoro::Task<std::optional<platform::PositionSample>> lastKnownPosition() override
    {
        // No earlier position either, so the screen has nothing to fall back on when the current
        // one fails.
        co_return std::nullopt;
    }
};

// Adds what the shortcuts need to the seeded zone: a geocoding address on the local test peer, no
// pause between requests and an empty record of vibrations.
class MapaSelectorAtajosTest : public MapaSelectorTest {
protected:
    void SetUp() override
    {
        MapaSelectorTest::SetUp();
        platform::MapSettings s = platform::MapSettings::current();
        s.geocodingUrl = QUrl(peer.url(QString()));
        platform::MapSettings::setCurrent(s);
        // A case sends several searches in a row, which the usual minimum interval would hold up.
        // The setting is shared beyond this fixture, so the old value is kept for TearDown().
        previous = platform::GeocodingClient::setMinimumIntervalForTesting(std::chrono::milliseconds(0));
        // The record is static and could still hold entries from an earlier case.
        HapticService::clearRecorded();
    }
    void TearDown() override
    {
        platform::GeocodingClient::setMinimumIntervalForTesting(previous);
        MapaSelectorTest::TearDown();
    }
    // Sets the peer's answer to one exact search address. The query is inserted as it is, so it
    // should be a word that needs no URL encoding.
    void answer(const QString& query, int status, QByteArray body)
    {
        testsupport::HttpTestPeer::Route r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = "application/json";
        peer.setRoute(QStringLiteral("/search?q=%1&format=json&limit=1").arg(query), r);
    }
    // Gives an empty text when no notice is showing, so a missing notice fails a comparison
    // instead of dereferencing null.
    QString notice() const
    {
        return ToastService::current() ? ToastService::current()->title() : QString();
    }
    QColor noticeColour() const
    {
        return ToastService::current() ? ToastService::current()->color() : QColor();
    }

    std::chrono::milliseconds previous{};
};

TEST_F(MapaSelectorAtajosTest, PlaceSearchSetsAndSavesTheZoneOrSaysWhyNot)
{
    // One answer for each outcome: a place, an empty list, an error status and a body that is not
    // JSON.
    answer("Sevilla", 200, R"([{"lat":"37.3886","lon":"-5.9823","display_name":"Sevilla, Andalucía, España"}])");
    answer("Nowhere", 200, "[]");
    answer("Caido", 500, "{}");
    answer("Roto", 200, "<html>");
    auto* s = open();
    ASSERT_TRUE(s->campoBusqueda()->isVisibleTo(s));

    // Blanks only: a red notice and no request.
    testsupport::run(s->_buscarCiudad("   "));
    EXPECT_EQ(notice(), AppTexts::ciudadVacia("es"));
    EXPECT_EQ(peer.hitsUnder(QStringLiteral("/search")), 0);  // the map's tiles come from the same peer
    // Blanks bring a notice but no vibration, unlike the failures further down.
    EXPECT_TRUE(HapticService::recorded().isEmpty());

    // Found: the name before the first comma, six decimals, map on it, saved.
    s->campoBusqueda()->setText("  Sevilla ");
    QTest::keyClick(s->campoBusqueda()->lineEdit(), Qt::Key_Return);
    // The search counts as running as soon as the key is handled, before any answer can have
    // arrived.
    EXPECT_TRUE(s->buscando());
    // Two waits in this order: the save starts only after the search has found a place, so
    // settled() alone could pass before there is anything to save.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !s->buscando(); }));
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(s->campoNombre()->text(), "Sevilla");
    // The service sent 37.3886; the field pads it to six decimals.
    EXPECT_EQ(s->campoLatitud()->text(), "37.388600");
    EXPECT_EQ(s->campoLongitud()->text(), "-5.982300");
    EXPECT_TRUE(s->campoBusqueda()->text().isEmpty());
    EXPECT_EQ(s->mapa()->center(), (GeoPoint{37.3886, -5.9823}));
    EXPECT_EQ(notice(), QStringLiteral("✅ ") + AppTexts::ciudadEncontrada("es") + ": Sevilla");
    QVariantMap doc = read("empresas/A");
    EXPECT_EQ(doc.value("zona_trabajo").toString(), "Sevilla");
    EXPECT_DOUBLE_EQ(doc.value("latitud_centro").toDouble(), 37.3886);
    // A search replaces the name and the centre and leaves the radius alone.
    EXPECT_DOUBLE_EQ(doc.value("radio_km").toDouble(), 2.0);

    // Not found, another status, an unreadable answer: red notices, nothing changes.
    const struct {
        // The text as typed. The blank after Nowhere has to be gone from the request, since the
        // peer's route has none, but it stays in the notice, which quotes what the person wrote.
        const char* typed;
        QString expected;
    } failures[] = {
        {"Nowhere ", QStringLiteral("❌ ") + AppTexts::ciudadNoEncontrada("es") + " \"Nowhere \""},
        {"Caido", AppTexts::errorBuscarCiudad("es")},
        {"Roto", AppTexts::errorConexion("es")},
    };
    for (const auto& f : failures) {
        // Emptied in each round, so the heavy vibration found below belongs to this failure and
        // not to the one before.
        HapticService::clearRecorded();
        testsupport::run(s->_buscarCiudad(QString::fromLatin1(f.typed)));
        EXPECT_EQ(notice(), f.expected) << f.typed;
        EXPECT_EQ(noticeColour(), QColor(0xEF, 0x44, 0x44));
        EXPECT_TRUE(HapticService::recorded().contains(HapticKind::heavyImpact)) << f.typed;
        // The zone found earlier stays on the screen after each failure.
        EXPECT_EQ(s->campoNombre()->text(), "Sevilla");
        EXPECT_EQ(s->centro(), (GeoPoint{37.3886, -5.9823}));
        EXPECT_FALSE(s->buscando());
    }

    // With auto-save off a found place changes the screen only.
    s->setAutoGuardado(false);
    answer("Madrid", 200, R"([{"lat":"40.4168","lon":"-3.7038"}])");
    testsupport::run(s->_buscarCiudad("Madrid"));
    EXPECT_EQ(s->campoNombre()->text(), "Madrid") << "no display name: the text as typed";
    EXPECT_TRUE(notice().startsWith(QStringLiteral("✅ ")));
    EXPECT_EQ(read("empresas/A").value("zona_trabajo").toString(), "Sevilla");
}

TEST_F(MapaSelectorAtajosTest, PresetsAndTheCurrentPosition)
{
    auto* s = open();
    ASSERT_EQ(s->ciudades().size(), 8);
    EXPECT_EQ(s->ciudades()[3]->text(), "Alicante");
    QTest::mouseClick(s->ciudades()[3], Qt::LeftButton);
    EXPECT_EQ(HapticService::recorded().value(0), HapticKind::selectionClick);
    EXPECT_EQ(s->campoNombre()->text(), "Alicante");
    // Preset coordinates keep their own digits: -0.481 is not padded to six decimals as a found or
    // measured position is.
    EXPECT_EQ(s->campoLatitud()->text(), "38.3452");
    EXPECT_EQ(s->campoLongitud()->text(), "-0.481");
    EXPECT_EQ(s->mapa()->center(), (GeoPoint{38.3452, -0.481}));
    ASSERT_TRUE(settled(s));
    QVariantMap doc = read("empresas/A");
    EXPECT_EQ(doc.value("zona_trabajo").toString(), "Alicante");
    EXPECT_DOUBLE_EQ(doc.value("longitud_centro").toDouble(), -0.481);
    EXPECT_DOUBLE_EQ(doc.value("radio_km").toDouble(), 2.0) << "the radius stays";

    // The device's position, replayed: centre and fields on it, name kept.
    {
        auto geo = std::make_shared<platform::QtGeolocation>(testsupport::replayedPositions());
        // The replayed positions serve only inside this block; leaving it withdraws them before
        // the fake service is put in place below.
        platform::ScopedService<platform::Geolocation> scoped(geo);
        testsupport::run(s->_usarUbicacionActual());
        ASSERT_TRUE(settled(s));
        EXPECT_EQ(s->campoLatitud()->text(), "36.140800");
        EXPECT_EQ(s->campoLongitud()->text(), "-5.353600");
        EXPECT_EQ(s->campoNombre()->text(), "Alicante");
        EXPECT_EQ(notice(), QStringLiteral("📍 ") + AppTexts::ubicacionConfigurada("es"));
        EXPECT_NEAR(read("empresas/A").value("latitud_centro").toDouble(), 36.1408, 1e-6);
    }

    // Refused permission, service off, no fix: red notices, nothing moves.
    auto fake = std::make_shared<FakeGeolocation>();
    platform::ScopedService<platform::Geolocation> scoped(fake);
    fake->permission = platform::LocationPermission::denied;
    testsupport::run(s->_usarUbicacionActual());
    EXPECT_EQ(notice(), AppTexts::permisosUbicacionNecesarios("es"));
    // Asked once: the check reported denied, the request that followed said the same, and the
    // screen gave up.
    EXPECT_EQ(fake->permissionRequests, 1);
    fake->permission = platform::LocationPermission::whileInUse;
    // The permission was granted again on the line before, so the notice can only be about the
    // service being off.
    fake->enabled = false;
    testsupport::run(s->_usarUbicacionActual());
    EXPECT_EQ(notice(), AppTexts::gpsNecesario("es"));
    fake->enabled = true;
    // Permission and service are both in order now, so the screen gets as far as asking for a
    // position and meets the error the fake throws.
    testsupport::run(s->_usarUbicacionActual());
    EXPECT_EQ(notice(), AppTexts::errorObtenerUbicacion("es"));
    // Still the latitude of the replayed position, after three failed attempts.
    EXPECT_EQ(s->campoLatitud()->text(), "36.140800");
}

TEST_F(MapaSelectorAtajosTest, LogoBadgePrefersTheThemesLogoAndFallsBack)
{
    // The logo is drawn and encoded as PNG in memory, so the case needs no image file.
    QImage logo(64, 32, QImage::Format_ARGB32);
    logo.fill(QColor(0x6D, 0x39, 0xD9));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    testsupport::HttpTestPeer::Route r;
    r.body = png;
    r.contentType = "image/png";
    peer.setRoute("/logo-light.png", r);
    // put() replaces the whole document, so the owner's fields are repeated to keep the right to
    // edit. The light logo's address has blanks round it, and the dark one has no route on the
    // peer, so it fails to load.
    put("empresas/A", {{"nombre", "Talleres Norte"},
                       {"superAdminUid", "owner"},
                       {"admins", QVariantList{"owner"}},
                       {"logoLightUrl", " " + peer.url("/logo-light.png") + " "},
                       {"logoDarkUrl", peer.url("/logo-dark.png")}});

    auto* s = open();
    EXPECT_EQ(s->logoMostrado(), peer.url("/logo-light.png")) << "trimmed, the light theme's logo";
    // The address is chosen before the picture arrives, so the loading is waited for on its own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return s->logo()->state() == NetworkImage::State::Loaded; }));

    // Each opening below stacks on the last. Dark: the dark logo fails to load, so the light one takes its place.
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    auto* d = open();
    // The change to the light logo comes only after the dark one has failed, so it cannot be
    // checked right after opening.
    ASSERT_TRUE(testsupport::waitUntil([&] { return d->logoMostrado() == peer.url("/logo-light.png"); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return d->logo()->state() == NetworkImage::State::Loaded; }))
        << int(d->logo()->state()) << " " << d->logo()->url().toStdString();

    // Only a broken logo: the building icon.
    put("empresas/A", {{"nombre", "Talleres Norte"},
                       {"superAdminUid", "owner"},
                       {"admins", QVariantList{"owner"}},
                       {"logoDarkUrl", peer.url("/logo-dark.png")}});
    auto* e = open();
    // With no light logo to fall back on, the failed address is dropped; an empty address and an
    // empty picture are what show the icon.
    ASSERT_TRUE(testsupport::waitUntil([&] { return e->logoMostrado().isEmpty(); }));
    EXPECT_EQ(e->logo()->state(), NetworkImage::State::Empty);
}

TEST_F(MapaSelectorTest, WithoutAGeocodingServiceTheSearchIsAbsent)
{
    // The plain fixture sets no geocoding address, so the search field is hidden while the eight
    // presets, which need no service, remain.
    auto* s = open();
    EXPECT_FALSE(s->campoBusqueda()->isVisibleTo(s));
    EXPECT_EQ(s->ciudades().size(), 8);
}

}  // namespace
