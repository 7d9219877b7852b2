#include "map_test_tiles.h"

#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "ui/widgets/widgets_fixture.h"

#include "navigation/app_routes.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "screens/maps/mapa_selector_screen.h"
#include "session/auth_provider.h"
#include "widgets/app_text_field.h"
#include "widgets/map/map_view.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using platform::GeoPoint;

namespace {

class MapaSelectorTest : public WidgetFixture {
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        AuthProvider::resetForTesting();
        db = cloud::Database::create(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:")));
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        ASSERT_TRUE(peer.start());
        maptest::serveTiles(peer, {40.4168, -3.7038}, {13}, 3);
        maptest::useTilesOf(peer);
        platform::ImageCacheSettings settings;
        settings.folder = dir.filePath(QStringLiteral("cache"));
        cache = std::make_shared<platform::NetworkImageCache>(settings);
        scopedCache = std::make_unique<platform::ScopedService<platform::ImageCache>>(cache);

        put("empresas/A", {{"nombre", "Talleres Norte"}, {"superAdminUid", "owner"}, {"admins", QVariantList{"owner"}},
                           {"zona_trabajo", "Centro"}, {"latitud_centro", 40.4168}, {"longitud_centro", -3.7038},
                           {"radio_km", 2}});
        put("empresas/A/trabajadores/w1", {{"activo", true}});
        put("empresas/A/trabajadores/w2", {{"activo", true}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        platform::AccountUser u;
        u.uid = "owner";
        u.emailVerified = true;
        accounts->user = u;
    }
    void TearDown() override
    {
        platform::MapSettings::setCurrent({});
        scopedCache.reset();
        scopedAccounts.reset();
        scopedDb.reset();
        AuthProvider::resetForTesting();
        WidgetFixture::TearDown();
    }

    void put(const QString& path, const QVariantMap& data) { testsupport::run(db->doc(path).set(data)); }
    QVariantMap read(const QString& path) { return testsupport::run(db->doc(path).get()).data(); }

    MapaSelectorScreen* open(QCoro::Task<QVariant>* result = nullptr)
    {
        auto task = AppRoutes::push(page, Routes::mapaSelector, {{"empresaId", "A"}, {"empresaNombre", "Talleres Norte"}});
        if (result)
            *result = std::move(task);
        else
            pending = std::move(task);
        auto* screen = qobject_cast<MapaSelectorScreen*>(navigator->topPage());
        EXPECT_NE(screen, nullptr);
        testsupport::run(screen->cargado());
        return screen;
    }

    bool settled(MapaSelectorScreen* s)
    {
        return testsupport::waitUntil([&] { return s->guardadosEnCurso() == 0; });
    }

    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    QTemporaryDir dir;
    testsupport::HttpTestPeer peer;
    std::shared_ptr<platform::NetworkImageCache> cache;
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scopedCache;
    QCoro::Task<QVariant> pending = []() -> QCoro::Task<QVariant> { co_return {}; }();
};

TEST_F(MapaSelectorTest, LoadsTheZoneIntoTheMapAndTheFields)
{
    auto* s = open();
    EXPECT_FALSE(s->cargando());
    EXPECT_EQ(s->campoNombre()->text(), "Centro");
    EXPECT_EQ(s->campoLatitud()->text(), "40.4168");
    EXPECT_EQ(s->campoRadio()->text(), "2.0");
    EXPECT_DOUBLE_EQ(s->radioKm(), 2.0);
    EXPECT_EQ(s->centro(), (GeoPoint{40.4168, -3.7038}));
    EXPECT_EQ(s->mapa()->center(), s->centro());
    EXPECT_DOUBLE_EQ(s->mapa()->zoom(), 13);
    EXPECT_EQ(s->modo(), MapaSelectorScreen::ModoMapa::ajustarRadio);
    EXPECT_TRUE(s->mapa()->inputLocked());
    EXPECT_EQ(s->deslizadorRadio()->value(), 4);
}

TEST_F(MapaSelectorTest, TapsDragsAndSliderSaveTheZone)
{
    auto* s = open();
    MapView* map = s->mapa();
    // Radius mode: a tap does nothing, an upward drag of 100 px adds 0.5 km.
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(s->centro(), (GeoPoint{40.4168, -3.7038}));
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
    QTest::mouseMove(map, QPoint(200, 1000));
    QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(200, 1000));
    EXPECT_DOUBLE_EQ(s->radioKm(), 0.5);

    s->setModo(MapaSelectorScreen::ModoMapa::moverMapa);
    EXPECT_FALSE(map->inputLocked());
    const GeoPoint there = map->toGeo(QPointF(60, 70));
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(60, 70));
    EXPECT_EQ(map->center(), (GeoPoint{40.4168, -3.7038})) << "a tap moves the circle, not the map";
    EXPECT_EQ(s->campoLatitud()->text(), QString::number(there.latitud, 'f', 6));
    ASSERT_TRUE(settled(s));
    const QVariantMap doc = read("empresas/A");
    EXPECT_NEAR(doc.value("latitud_centro").toDouble(), there.latitud, 1e-6);
    EXPECT_NEAR(doc.value("longitud_centro").toDouble(), there.longitud, 1e-6);

    s->deslizadorRadio()->setValue(10);
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(s->campoRadio()->text(), "5.0");
    EXPECT_DOUBLE_EQ(read("empresas/A").value("radio_km").toDouble(), 5.0);
    EXPECT_FALSE(s->sinGuardar());
}

TEST_F(MapaSelectorTest, InvalidValuesWriteNothingAndAFailedSaveStaysUnsaved)
{
    QCoro::Task<QVariant> result = []() -> QCoro::Task<QVariant> { co_return {}; }();
    auto* s = open(&result);
    s->campoLatitud()->setText("95");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 40.4168);
    EXPECT_TRUE(s->sinGuardar());
    EXPECT_EQ(s->centro(), (GeoPoint{40.4168, -3.7038})) << "no centre beyond the pole";
    s->campoLatitud()->setText("41,5");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 41.5);
    EXPECT_FALSE(s->sinGuardar());

    s->campoRadio()->setText("0");
    s->campoRadio()->setText("9999");
    ASSERT_TRUE(settled(s));
    EXPECT_DOUBLE_EQ(read("empresas/A").value("radio_km").toDouble(), 2.0);

    // A write the store refuses: red notice, still unsaved, close says false.
    s->campoRadio()->setText("3");
    db->failNextOperations("unavailable", 5);
    s->campoNombre()->setText("Norte");
    ASSERT_TRUE(settled(s));
    EXPECT_TRUE(s->sinGuardar());
    ASSERT_NE(ToastService::current(), nullptr);
    QTest::mouseClick(s->botonCerrar(), Qt::LeftButton);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(false));
}

TEST_F(MapaSelectorTest, WithAutoSaveOffNothingIsWrittenAndOthersAreRefused)
{
    auto* s = open();
    s->setAutoGuardado(false);
    s->campoNombre()->setText("Otra");
    QTest::qWait(20);
    EXPECT_EQ(read("empresas/A").value("zona_trabajo").toString(), "Centro");
    navigator->replaceAll(page);

    platform::AccountUser u;
    u.uid = "intruder";
    accounts->user = u;
    auto* t = open();
    EXPECT_TRUE(t->campoNombre()->text().isEmpty()) << "no zone shown to whoever may not edit it";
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
    for (const char* lang : {"es", "ar"}) {
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
        for (bool dark : {false, true}) {
            testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (int width : {1080, 420}) {
                host.resize(width, 820);
                auto* s = open();
                s->setModo(MapaSelectorScreen::ModoMapa::moverRadio);
                QCoreApplication::processEvents();
                s->mapa()->grab();
                testsupport::waitUntil([&] { return s->mapa()->pendingTiles() == 0; });
                host.grab().save(QStringLiteral("%1/mapa_selector_%2_%3_%4.png")
                                     .arg(out, QLatin1String(lang), dark ? "dark" : "light")
                                     .arg(width));
                navigator->replaceAll(page);
            }
        }
    }
}

}  // namespace
