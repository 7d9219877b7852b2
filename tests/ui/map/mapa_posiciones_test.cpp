#include "support/map_screen_fixture.h"

#include "screens/maps/mapa_posiciones_screen.h"
#include "widgets/map/map_view.h"

#include <QDir>

using platform::GeoPoint;

namespace {

class MapaPosicionesTest : public MapScreenFixture {
protected:
    void SetUp() override
    {
        MapScreenFixture::SetUp();
        ownedBy("A", {{"nombre", "A"}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
        const QString d = "2026-03-02";
        auto pos = [&](const char* id, const char* worker, const char* reg, const char* hora, const char* tipo,
                       QVariant lat, QVariant lon, QString fecha = {}) {
            put(QStringLiteral("empresas/A/ubicaciones/") + id,
                {{"workerUid", worker}, {"registroId", reg}, {"hora", hora}, {"tipo", tipo},
                 {"fecha", fecha.isEmpty() ? d : fecha}, {"latitud", lat}, {"longitud", lon}});
        };
        pos("a", "w1", "r1", "08:00:00", "INICIO", 40.4168, -3.7038);
        pos("b", "w1", "r1", "12:00:00", "FIN", 40.4170, -3.7040);
        pos("c", "w1", "r2", "13:00:00", "entrada", 40.4200, -3.7000);
        pos("z", "w1", "r2", "14:00:00", "FIN", 0, 0);           // no fix
        pos("n", "w1", "r2", "15:00:00", "FIN", QVariant(), QVariant());
        pos("o", "w2", "r9", "09:00:00", "INICIO", 40.5, -3.6);  // another worker
        pos("y", "w1", "r0", "09:00:00", "INICIO", 41.0, -3.0, "2026-03-01");
    }

    MapaPosicionesScreen* open(const char* route, QVariantMap args)
    {
        auto* screen = push<MapaPosicionesScreen>(QString::fromLatin1(route), args);
        EXPECT_NE(screen, nullptr);
        if (screen)
            testsupport::run(screen->cargado());
        return screen;
    }

    static QStringList ids(const MapaPosicionesScreen* s)
    {
        QStringList out;
        for (const auto& p : s->visibles())
            out << p.value("id").toString();
        return out;
    }

};

TEST_F(MapaPosicionesTest, EachMapShowsItsDayWithoutPositionsLackingAFix)
{
    const QVariantMap worker{{"empresaId", "A"}, {"trabajadorId", "w1"}, {"trabajadorNombre", "Ana"}, {"fecha", "2026-03-02"}};
    for (const char* route : {Routes::mapaUbicacionTrabajador, Routes::mapaUbicacionAdmin}) {
        auto* s = open(route, worker);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ids(s), (QStringList{"a", "b", "c"})) << route;
        EXPECT_EQ(s->mapa()->markers().size(), 3);
        // The camera goes to the day's last entry, never to 0,0.
        EXPECT_EQ(s->mapa()->center(), (GeoPoint{40.42, -3.7}));
        EXPECT_DOUBLE_EQ(s->mapa()->zoom(), 15);
        navigator->replaceAll(page);
    }

    QVariantMap record = worker;
    record.insert("registroId", "r1");
    auto* detail = open(Routes::mapaUbicacionTrabajador, record);
    EXPECT_EQ(ids(detail), (QStringList{"a", "b"}));
    EXPECT_NEAR(detail->mapa()->center().latitud, (40.4168 + 40.4170) / 2, 1e-9);
    navigator->replaceAll(page);

    auto* company = open(Routes::mapaUbicacionesAdmin, {{"empresaId", "A"}, {"fecha", "2026-03-02"}});
    EXPECT_EQ(ids(company), (QStringList{"a", "o", "b", "c"}));

    const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QDir().mkpath(out);
        for (const char* lang : {"es", "ar"})
            for (bool dark : {false, true}) {
                testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
                testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                host.resize(1080, 820);
                waitForTiles(company->mapa());
                host.grab().save(QStringLiteral("%1/mapa_ubicaciones_%2_%3.png").arg(out, QLatin1String(lang), dark ? "dark" : "light"));
            }
    }
}

TEST_F(MapaPosicionesTest, OthersMayNotReadAWorkersPositions)
{
    signIn("stranger");
    auto* s = open(Routes::mapaUbicacionAdmin,
                   {{"empresaId", "A"}, {"trabajadorId", "w1"}, {"fecha", "2026-03-02"}});
    EXPECT_TRUE(s->visibles().isEmpty());
    EXPECT_FALSE(s->errorTexto().isEmpty());
    navigator->replaceAll(page);
    auto* c = open(Routes::mapaUbicacionesAdmin, {{"empresaId", "A"}});
    EXPECT_FALSE(c->errorTexto().isEmpty());
}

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
