/*
 * Checks how location records, held as plain QVariantMap rows, are shifted for display, paired
 * into entry and exit stretches, and tested for usable coordinates. pos() builds a complete row
 * from a few arguments, and pairIds() flattens the pairs to "entry>exit" strings so that a whole
 * expected result fits in one table cell. The tests loop over local tables, so a new case is a new
 * row.
 */
#include "utils/ubicacion_map_utils.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// With the defaults, rows share one worker and have an empty record id, so their date decides the
// group. The fixed point 36.0, -5.0 is the base from which the expected visual offsets are
// counted.
QVariantMap pos(const QString& id, const QVariant& tipo, const QString& fecha, const QString& hora,
                const QString& registroId = {}, const QString& worker = QStringLiteral("w1"))
{
    return {{"id", id},       {"tipo", tipo},           {"fecha", fecha},     {"hora", hora},
            {"registroId", registroId}, {"workerUid", worker}, {"latitud", 36.0}, {"longitud", -5.0}};
}

// Both ends are dereferenced without a check, so this relies on buildPairs leaving unpaired rows
// out. List order is kept, which lets the tests check the order of pairs too.
QStringList pairIds(const QList<UbicacionMapPair>& pairs)
{
    QStringList out;
    for (const auto& p : pairs)
        out << p.entrada->value("id").toString() + ">" + p.salida->value("id").toString();
    return out;
}

TEST(UbicacionMapUtils, VisualPointNudgesEntryNorthEastAndExitSouthWest)
{
    // An entry adds 0.00002 degrees on both axes, so -5.0 becomes -4.99998, and an exit subtracts
    // the same. An entry and an exit at one spot thus end up 0.00004 degrees apart on each axis.
    struct Case {
        QVariant tipo;
        double lat;
        double lon;
    } cases[] = {
        {"INICIO", 36.00002, -4.99998}, {" entrada ", 36.00002, -4.99998}, {"FIN", 35.99998, -5.00002},
        {"salida", 35.99998, -5.00002}, {"PAUSA", 36.0, -5.0},             {QVariant(), 36.0, -5.0},
    };
    for (const auto& c : cases) {
        const auto [lat, lon] = UbicacionMapUtils::visualPoint(pos("a", c.tipo, "2026-01-01", "08:00:00"));
        EXPECT_NEAR(lat, c.lat, 1e-9) << c.tipo.toString().toStdString();
        EXPECT_NEAR(lon, c.lon, 1e-9) << c.tipo.toString().toStdString();
    }
}

TEST(UbicacionMapUtils, PairsTable)
{
    const QString d = "2026-03-02";
    // Within a group, rows are taken by time and an exit closes the oldest open entry: entries at
    // 08:00 and 09:00 with exits at 17:00 and 18:00 give a>c and b>d, not b>c.
    struct Case {
        const char* name;
        QList<QVariantMap> input;
        QStringList expected;
    } cases[] = {
        {"two stretches",
         {pos("a", "INICIO", d, "08:00:00"), pos("b", "FIN", d, "12:00:00"), pos("c", "INICIO", d, "13:00:00"),
          pos("d", "FIN", d, "17:00:00")},
         {"a>b", "c>d"}},
        {"exit takes the oldest open entry",
         {pos("a", "INICIO", d, "08:00:00"), pos("b", "INICIO", d, "09:00:00"), pos("c", "FIN", d, "17:00:00"),
          pos("d", "FIN", d, "18:00:00")},
         {"a>c", "b>d"}},
        {"input order does not matter inside a group",
         {pos("d", "FIN", d, "17:00:00"), pos("a", "INICIO", d, "08:00:00")},
         {"a>d"}},
        {"exit before any entry is skipped",
         {pos("x", "FIN", d, "07:00:00"), pos("a", "INICIO", d, "08:00:00"), pos("b", "FIN", d, "12:00:00")},
         {"a>b"}},
        {"lone entry", {pos("a", "INICIO", d, "08:00:00")}, {}},
        {"records never pair across",
         {pos("a", "INICIO", d, "08:00:00", "r1"), pos("b", "FIN", d, "12:00:00", "r2")},
         {}},
        {"next-day exit pairs within its record",
         {pos("a", "INICIO", d, "22:00:00", "r1"), pos("b", "FIN", "2026-03-03", "02:00:00", "r1")},
         {"a>b"}},
        {"next-day exit without record falls in another group",
         {pos("a", "INICIO", d, "22:00:00"), pos("b", "FIN", "2026-03-03", "02:00:00")},
         {}},
        {"workers never pair across",
         {pos("a", "INICIO", d, "08:00:00", {}, "w1"), pos("b", "FIN", d, "12:00:00", {}, "w2")},
         {}},
        {"old type names in any case",
         {pos("a", " Entrada", d, "08:00:00"), pos("b", "SALIDA ", d, "12:00:00")},
         {"a>b"}},
        {"missing hour sorts first",
         {pos("b", "FIN", d, "09:00:00"), pos("a", "INICIO", d, "")},
         {"a>b"}},
        {"groups in order of first appearance",
         {pos("c", "INICIO", d, "08:00:00", "r2"), pos("a", "INICIO", d, "07:00:00", "r1"),
          pos("b", "FIN", d, "09:00:00", "r1"), pos("d", "FIN", d, "10:00:00", "r2")},
         {"c>d", "a>b"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        // The copy must be taken before the call: comparing it afterwards shows that ordering the
        // rows for pairing did not reorder the caller's list.
        const QList<QVariantMap> before = c.input;
        EXPECT_EQ(pairIds(UbicacionMapUtils::buildPairs(c.input)), c.expected) << c.name;
        EXPECT_EQ(c.input, before) << c.name;
    }
}

TEST(UbicacionMapUtils, ValidCoordinates)
{
    // Comparisons with NaN are false, so a check that only rejects values beyond the limits would
    // let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limits themselves are valid, as -90 and 180 show, while 0, 0 is refused although it is
    // in range.
    struct Case {
        QVariant lat;
        QVariant lon;
        bool valid;
    } cases[] = {
        {36.1, -5.3, true}, {0.0, 0.0, false},  {QVariant(), QVariant(), false}, {nan, 1.0, false},
        {1.0, inf, false},  {91.0, 0.5, false}, {10.0, -180.5, false},          {-90.0, 180.0, true},
        {"x", 1.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UbicacionMapUtils::hasValidCoordinates({{"latitud", c.lat}, {"longitud", c.lon}}), c.valid)
            << c.lat.toString().toStdString() << "," << c.lon.toString().toStdString();
}

}  // namespace
