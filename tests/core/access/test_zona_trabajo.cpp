/*
 * Exercises ZonaTrabajoService on the stored work zone of a company: loading it with its defaults,
 * counting active workers, saving it and parsing typed numbers. The fixture gives company A an
 * owner and a second administrator, while B belongs to someone else, so one set of data serves
 * both accepted and refused saves. A refused save is checked twice, by its error code and by the
 * backend's commit counter staying put.
 */
#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/zona_trabajo_service.h"

#include <limits>

namespace accesstest {
namespace {

class ZonaTrabajoTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        // The latitude is a whole number on purpose, so that loading has to turn an integer into a
        // double.
        put("empresas/A", {{"nombre", "A"}, {"superAdminUid", "owner"}, {"admins", QVariantList{"owner", "sup"}},
                           {"zona_trabajo", "Centro"}, {"latitud_centro", 40}, {"longitud_centro", -3.5},
                           {"radio_km", 2.5}});
        put("empresas/B", {{"nombre", "B"}, {"superAdminUid", "other"}});
        put("empresas/A/trabajadores/w1", {{"activo", true}});
        put("empresas/A/trabajadores/w2", {{"activo", false}});
        put("empresas/A/trabajadores/w3", {{"activo", true}});
        profile("owner", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        profile("sup", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
    }

    // Runs the task and gives the code of its AppException, or an empty string when it succeeds,
    // which then matches no expected code. Other exceptions pass through and fail the test.
    QString refusal(QCoro::Task<> task)
    {
        try {
            run(std::move(task));
        } catch (const AppException& e) {
            return e.code();
        }
        return {};
    }
};

TEST_F(ZonaTrabajoTest, LoadsTheZoneAndCountsActiveWorkers)
{
    signIn("owner");
    const auto c = run(ZonaTrabajoService::cargar("A"));
    EXPECT_TRUE(c.existe);
    EXPECT_EQ(c.zonaTrabajo, "Centro");
    EXPECT_DOUBLE_EQ(c.latitud, 40.0) << "whole numbers read as doubles";
    EXPECT_DOUBLE_EQ(c.radioKm, 2.5);
    EXPECT_EQ(run(ZonaTrabajoService::contarTrabajadoresActivos("A")), 2);

    // put replaces the document, so the zone fields are gone and the defaults must fill in.
    put("empresas/A", {{"superAdminUid", "owner"}});
    const auto defaults = run(ZonaTrabajoService::cargar("A"));
    EXPECT_EQ(defaults.zonaTrabajo, "Zona principal");
    EXPECT_DOUBLE_EQ(defaults.latitud, 36.1408);
    EXPECT_DOUBLE_EQ(defaults.longitud, -5.3536);
    EXPECT_DOUBLE_EQ(defaults.radioKm, 7.0);

    // A missing radius gets a default, but one of the wrong type is an error and is not silently
    // replaced.
    put("empresas/A", {{"superAdminUid", "owner"}, {"radio_km", "siete"}});
    EXPECT_THROW(run(ZonaTrabajoService::cargar("A")), AppException);
}

TEST_F(ZonaTrabajoTest, SavesValidZonesOnlyForThoseWhoMayEditSettings)
{
    signIn("owner");
    run(ZonaTrabajoService::guardar("A", "", 36.5, -6.25, 3.0));
    QVariantMap doc = read("empresas/A");
    EXPECT_EQ(doc.value("zona_trabajo").toString(), "") << "an empty name is written as typed";
    EXPECT_DOUBLE_EQ(doc.value("latitud_centro").toDouble(), 36.5);
    EXPECT_DOUBLE_EQ(doc.value("radio_km").toDouble(), 3.0);
    EXPECT_TRUE(doc.contains("zona_actualizada"));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks one rule: latitude within 90, longitude within 180, radius above 0 and not
    // as large as 501. NaN has its own rows because every ordered comparison with it is false, so
    // a check like lat < -90 || lat > 90 would let it pass.
    struct Case {
        double lat, lon, radio;
    } invalid[] = {{91, 0, 1},   {-90.5, 0, 1}, {0, 181, 1},  {0, -180.1, 1}, {nan, 0, 1},
                   {0, inf, 1},  {10, 10, 0},   {10, 10, -2}, {10, 10, nan},   {10, 10, 501}};
    // Taken after the valid save, so any later commit shows up as a difference.
    const int commits = backend_->commits;
    for (const auto& c : invalid)
        EXPECT_EQ(refusal(ZonaTrabajoService::guardar("A", "x", c.lat, c.lon, c.radio)), "invalid-argument")
            << c.lat << "," << c.lon << " r" << c.radio;
    EXPECT_EQ(backend_->commits, commits) << "nothing written";

    signIn("sup");  // an administrator without the settings right
    EXPECT_EQ(refusal(ZonaTrabajoService::guardar("A", "x", 1, 1, 1)), "permission-denied");
    signIn("owner");
    // The same account may edit A, but B has another owner; the right is judged per company.
    EXPECT_EQ(refusal(ZonaTrabajoService::guardar("B", "x", 1, 1, 1)), "permission-denied");
    // An id that would climb out of the collection is answered as a company that does not exist,
    // not as a missing right.
    EXPECT_EQ(refusal(ZonaTrabajoService::guardar("../A", "x", 1, 1, 1)), "not-found");
    EXPECT_EQ(backend_->commits, commits);
    EXPECT_DOUBLE_EQ(read("empresas/A").value("latitud_centro").toDouble(), 36.5);
}

TEST_F(ZonaTrabajoTest, NumberFieldsReadCommasAndRefuseNonNumbers)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"2,5", 2.5}, {" -5.3536 ", -5.3536}, {"7", 7.0}, {"", std::nullopt}, {"abc", std::nullopt},
                 {"1e999", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"1,2,3", std::nullopt}};
    // The comma is read as a decimal sign, so "2,5" is 2.5 and "1,2,3" is no number. "1e999" is
    // too large for a double and is refused, not turned into infinity.
    for (const auto& c : cases)
        EXPECT_EQ(ZonaTrabajoService::parseNumero(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace accesstest
