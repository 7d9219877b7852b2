/*
 * Feeds stored key-value maps to RegistroModel::fromMap and checks the fields that come out, then
 * applies the model's own rules to the results. Absent and null values fall back to defaults,
 * while a value of the wrong kind generally raises TypeError. Many cases start from registroBase()
 * and override a few keys, so a failure points at the key that was changed. The later cases go on
 * from reading to behaviour: which records count in the summary and the report, what copyWith
 * keeps, and how calcularHoras turns entry and exit texts into hours. The current time comes from
 * the fixture's clock_.
 */
#include "clock_fixture.h"

#include "errors/app_exception.h"
#include "models/registro_model.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

namespace {

// The inherited clock_ supplies the time that a missing timestamp is compared with, and the
// daylight saving case moves it with setNow.
class RegistroModelTest : public ManualClockTest {};

// An approved record with a worker, a day and both clock texts, so no internal-record rule applies
// until a case overrides a key. It holds no hour amounts, no sourceType and no createdByRole;
// cases that depend on those being absent rely on this, so adding one here would change what they
// test.
QVariantMap registroBase()
{
    return {
        {"workerUid", "w1"},
        {"fecha", "2026-03-02"},
        {"horaEntrada", "08:00:00"},
        {"horaSalida", "17:30:00"},
        {"estado", "aprobado"},
    };
}

TEST_F(RegistroModelTest, EmptyDocumentReadsDefaults)
{
    const RegistroModel r = RegistroModel::fromMap("r1", {});
    EXPECT_EQ(r.id, "r1");
    EXPECT_EQ(r.workerUid, "");
    EXPECT_EQ(r.empresaId, "");
    EXPECT_EQ(r.fecha, "");
    // The exit time and the coordinates are optionals, so "not stored" stays distinct from an
    // empty text or a zero. workerUid, empresaId and fecha are plain texts and read as empty
    // instead.
    EXPECT_FALSE(r.horaSalida.has_value());
    EXPECT_FALSE(r.entradaLatitud.has_value());
    EXPECT_EQ(r.syncStatus, "synced");
    EXPECT_FALSE(r.fueraDeZona);
    EXPECT_EQ(r.estado, RegistroEstado::pendiente);
    EXPECT_EQ(r.version, 1);
    // A record without a timestamp takes the current time of the fixture's clock, which is why
    // this can be an exact comparison.
    EXPECT_EQ(r.timestamp, clock_->nowUtc());
    EXPECT_FALSE(r.fechaAprobacion.has_value());
}

TEST_F(RegistroModelTest, NullValuesReadAsDefaults)
{
    // Two forms of null are covered: the store's own null value and an invalid QVariant. Both must
    // read like a missing key, not raise the TypeError that other wrong kinds do.
    const QVariantMap data = {
        {"workerUid", cloud::nullValue()}, {"syncStatus", cloud::nullValue()}, {"fueraDeZona", cloud::nullValue()},
        {"version", cloud::nullValue()},   {"horaSalida", cloud::nullValue()}, {"horasReales", QVariant()},
    };
    const RegistroModel r = RegistroModel::fromMap("r1", data);
    EXPECT_EQ(r.workerUid, "");
    EXPECT_EQ(r.syncStatus, "synced");
    EXPECT_FALSE(r.fueraDeZona);
    EXPECT_EQ(r.version, 1);
    EXPECT_FALSE(r.horaSalida.has_value());
    EXPECT_EQ(r.horasReales, 0.0);
}

TEST_F(RegistroModelTest, ClockInIntegerZeroHoursReadAsReals)
{
    QVariantMap data = registroBase();
    // Whole numbers arrive as int or as qint64, and both widths must be accepted where the model
    // holds a double.
    data["horasTrabajadas"] = 0;
    data["horasReales"] = qint64(0);
    data["horasExtras"] = 0;
    const RegistroModel r = RegistroModel::fromMap("r1", data);
    EXPECT_EQ(r.horasTrabajadas, 0.0);
    EXPECT_EQ(r.horasReales, 0.0);
    EXPECT_EQ(r.horasExtras, 0.0);
}

// A stored negative (or unreadable) amount never reaches a total as a
// negative number.
TEST_F(RegistroModelTest, NegativeStoredHoursReadAsZero)
{
    QVariantMap data = registroBase();
    data["horasTrabajadas"] = -3.5;
    data["horasReales"] = -8;
    data["horaSalida"] = "12:00:00";
    const RegistroModel r = RegistroModel::fromMap("r1", data);
    EXPECT_EQ(r.horasTrabajadas, 0.0);
    EXPECT_EQ(r.horasReales, 0.0);
    // The stored -8 has already become 0 on reading, so calcularHoras works from zero and the
    // 08:00 to 12:00 span, never from the negative amount.
    EXPECT_GE(r.calcularHoras().horasReales, 0.0);
    // NaN compares false with every number, so a plain "less than zero" test would let it through;
    // it needs its own case.
    data["horasReales"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(RegistroModel::fromMap("r1", data).horasReales, 0.0);
}

TEST_F(RegistroModelTest, CoordinatesPreferLongKeysAndFallBackToShortOnes)
{
    const RegistroModel shortOnly = RegistroModel::fromMap(
        "r", {{"entradaLat", 36.1}, {"entradaLon", -5.3}, {"salidaLat", 36.2}, {"salidaLon", -5.4}});
    // With no long key present, the four short keys alone fill the coordinates.
    EXPECT_EQ(shortOnly.entradaLatitud, 36.1);
    EXPECT_EQ(shortOnly.entradaLongitud, -5.3);
    EXPECT_EQ(shortOnly.salidaLatitud, 36.2);
    EXPECT_EQ(shortOnly.salidaLongitud, -5.4);

    const RegistroModel both = RegistroModel::fromMap(
        "r", {{"entradaLatitud", 40.0}, {"entradaLat", 36.1}, {"salidaLongitud", cloud::nullValue()},
              {"salidaLon", 7}});
    // When both keys hold a value the long one wins: 40.0 is kept and 36.1 ignored.
    EXPECT_EQ(both.entradaLatitud, 40.0);
    EXPECT_EQ(both.salidaLongitud, 7.0);  // null long key falls back, integers read as reals
}

// Matching is exact, with no trimming or case folding, and any other text becomes pendiente
// instead of an error. A misspelt state therefore cannot turn into an approval.
TEST_F(RegistroModelTest, EstadoReadsOnlyExactNames)
{
    const struct {
        QVariant stored;
        RegistroEstado expected;
    } cases[] = {
        {"aprobado", RegistroEstado::aprobado},   {"rechazado", RegistroEstado::rechazado},
        {"editado", RegistroEstado::editado},     {"pendiente", RegistroEstado::pendiente},
        {"Aprobado", RegistroEstado::pendiente},  {"approved", RegistroEstado::pendiente},
        {" aprobado", RegistroEstado::pendiente}, {QVariant(), RegistroEstado::pendiente},
    };
    for (const auto& c : cases) {
        QVariantMap data;
        // The case with an invalid QVariant leaves the key out altogether, so it tests an absent
        // estado and not a null one.
        if (c.stored.isValid())
            data["estado"] = c.stored;
        EXPECT_EQ(RegistroModel::fromMap("r", data).estado, c.expected) << c.stored.toString().toStdString();
    }
}

// These three flags read a text or a number as false without raising. fueraDeZona behaves
// differently: "true" and 1 raise TypeError there, as WrongKindsRaiseTypeError shows.
TEST_F(RegistroModelTest, FlagsAreTrueOnlyForStoredBooleanTrue)
{
    const RegistroModel text = RegistroModel::fromMap(
        "r", {{"syncPendiente", "true"}, {"aprobacionMasiva", 1}, {"isTestRecord", "yes"}});
    EXPECT_FALSE(text.syncPendiente);
    EXPECT_FALSE(text.aprobacionMasiva);
    EXPECT_FALSE(text.isTestRecord);

    const RegistroModel real = RegistroModel::fromMap(
        "r", {{"syncPendiente", true}, {"aprobacionMasiva", true}, {"isTestRecord", true}});
    EXPECT_TRUE(real.syncPendiente);
    EXPECT_TRUE(real.aprobacionMasiva);
    EXPECT_TRUE(real.isTestRecord);
}

TEST_F(RegistroModelTest, TimestampsBecomeLocalDateTimes)
{
    const qint64 micros = 1'767'225'600'123'456;  // 2026-01-01T00:00:00.123456Z
    const RegistroModel r = RegistroModel::fromMap(
        "r", {{"timestamp", QVariant::fromValue(cloud::Timestamp(micros))},
              {"fechaAprobacion", QDateTime(QDate(2026, 1, 2), QTime(10, 0), QTimeZone::utc())}});
    // The model keeps milliseconds: 1767225600123456 microseconds become 1767225600123 ms and the
    // last 456 microseconds are dropped.
    EXPECT_EQ(r.timestamp.toMSecsSinceEpoch(), micros / 1000);
    EXPECT_EQ(r.timestamp.timeZone(), QTimeZone("Europe/Madrid"));
    // Madrid is one hour ahead of UTC in January, so 00:00:00.123 UTC reads as 01:00:00.123. The
    // approval time below moves from 10:00 to 11:00 in the same way.
    EXPECT_EQ(r.timestamp.time(), QTime(1, 0, 0, 123));
    ASSERT_TRUE(r.fechaAprobacion.has_value());
    EXPECT_EQ(r.fechaAprobacion->time(), QTime(11, 0));
}

// The table mixes texts, numbers, booleans and a list in places where another kind is expected. A
// fractional version such as 1.5 is refused instead of rounded, and the short coordinate key is
// checked for kind as well.
TEST_F(RegistroModelTest, WrongKindsRaiseTypeError)
{
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"workerUid", 12},         {"horaEntrada", 8.5},     {"horasTrabajadas", "8"}, {"fueraDeZona", "true"},
        {"fueraDeZona", 1},        {"version", 1.5},         {"version", "1"},         {"entradaLat", "36.1"},
        {"timestamp", "ayer"},     {"notas", QVariantList{}}, {"syncStatus", false},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(RegistroModel::fromMap("r", {{c.key, c.value}}), TypeError) << c.key;
    }
}

// A record is internal if it is flagged as a test, lacks an entry time, worker or day, or comes
// from a seed or debug source. An admin's record is internal too when its source is "manual" or
// empty. Roles and sources match regardless of case and outer spaces, so " SEED " equals "seed".
// An absent source differs from an empty one: an admin record without the key is not internal.
TEST_F(RegistroModelTest, InternalRecordRules)
{
    const struct {
        const char* name;
        QVariantMap extra;
        bool internal;
    } cases[] = {
        {"ordinary", {}, false},
        {"test flag", {{"isTestRecord", true}}, true},
        {"blank entry", {{"horaEntrada", "  "}}, true},
        {"blank worker", {{"workerUid", ""}}, true},
        {"blank day", {{"fecha", " "}}, true},
        {"seed source", {{"sourceType", " SEED "}}, true},
        {"debug source", {{"sourceType", "debug"}}, true},
        {"admin from clock", {{"createdByRole", " Admin"}, {"sourceType", "worker_clock"}}, false},
        {"admin manual", {{"createdByRole", " Admin"}, {"sourceType", "manual"}}, true},
        {"admin empty source", {{"createdByRole", "admin"}, {"sourceType", ""}}, true},
        {"admin without source", {{"createdByRole", "admin"}}, false},
        {"worker manual", {{"createdByRole", "worker"}, {"sourceType", "manual"}}, false},
    };
    for (const auto& c : cases) {
        QVariantMap data = registroBase();
        // The extras are laid over the base record, replacing keys it already has, such as
        // horaEntrada in "blank entry".
        for (auto it = c.extra.cbegin(); it != c.extra.cend(); ++it)
            data[it.key()] = it.value();
        EXPECT_EQ(RegistroModel::fromMap("r", data).esRegistroInternoNoComputable(), c.internal) << c.name;
    }
}

TEST_F(RegistroModelTest, CountingInSummaryAndReport)
{
    EXPECT_TRUE(RegistroModel::cuentaEnResumenEstado(RegistroEstado::aprobado));
    EXPECT_TRUE(RegistroModel::cuentaEnResumenEstado(RegistroEstado::editado));
    EXPECT_FALSE(RegistroModel::cuentaEnResumenEstado(RegistroEstado::pendiente));
    EXPECT_FALSE(RegistroModel::cuentaEnResumenEstado(RegistroEstado::rechazado));

    QVariantMap internal = registroBase();
    internal["isTestRecord"] = true;
    // cuentaEnResumen accepts this approved test record, while cuentaEnReporte also rejects
    // internal records. The two are not interchangeable: swapping them changes which records are
    // totalled.
    EXPECT_TRUE(RegistroModel::fromMap("r", internal).cuentaEnResumen());
    EXPECT_FALSE(RegistroModel::fromMap("r", internal).cuentaEnReporte());

    QVariantMap edited = registroBase();
    edited["estado"] = "editado";
    EXPECT_TRUE(RegistroModel::fromMap("r", edited).cuentaEnReporte());
}

TEST_F(RegistroModelTest, CopyWithReplacesOnlyGivenFields)
{
    const RegistroModel r = RegistroModel::fromMap("r", registroBase());
    // The arguments are positional, empresaId first and horasTrabajadas second; whatever is not
    // passed keeps the value of r.
    const RegistroModel c = r.copyWith(QStringLiteral("emp1"), 4.0);
    EXPECT_EQ(c.empresaId, "emp1");
    EXPECT_EQ(c.horasTrabajadas, 4.0);
    EXPECT_EQ(c.horasReales, r.horasReales);
    EXPECT_EQ(c.workerUid, r.workerUid);
    EXPECT_EQ(c.estado, r.estado);
}

// One row of the table: reales is the horasReales stored before the call and realesOut the value
// expected after it. When changed is false the stored amounts must survive, and the last three
// numbers are not looked at.
struct HorasCase {
    const char* entrada;
    QVariant salida;  // invalid = absent
    double reales;
    bool changed;
    double trabajadas;
    double extras;
    double realesOut;
};

TEST_F(RegistroModelTest, CalcularHorasTable)
{
    // From 08:00 to 17:30 is 9.5 hours, of which the 1.5 beyond eight are extras. A stored
    // horasReales of 9.2 is kept, while a stored 0 is replaced by the computed 9.5. An exit
    // earlier than the entry counts into the next day, so 22:00 to 06:00 gives 8. A missing or
    // unreadable time changes nothing, and neither does 25:00 to 26:00, although its plain
    // difference would be one hour.
    const HorasCase cases[] = {
        {"08:00:00", "17:30:00", 0.0, true, 9.5, 1.5, 9.5},
        {"08:00:00", "17:30:00", 9.2, true, 9.5, 1.5, 9.2},
        {"08:00:59", "08:01:00", 0.0, true, 1.0 / 60.0, 0.0, 1.0 / 60.0},  // seconds ignored
        {"9:5", "10:05:30", 0.0, true, 1.0, 0.0, 1.0},                    // unpadded edit form
        {"08:00:00", "08:00:00", 0.0, true, 0.0, 0.0, 0.0},
        // Crossing midnight: a night shift, not negative work.
        {"22:00:00", "06:00:00", 0.0, true, 8.0, 0.0, 8.0},
        {"23:50:00", "00:10:00", 0.0, true, 20.0 / 60.0, 0.0, 20.0 / 60.0},
        {"08:00:00", "", 0.0, false, 0, 0, 0},
        {"08:00:00", QVariant(), 0.0, false, 0, 0, 0},
        {"08:00:00", "1730", 0.0, false, 0, 0, 0},
        {"08:00:00", "xx:30", 0.0, false, 0, 0, 0},
        {"", "17:30:00", 0.0, false, 0, 0, 0},
        {"25:00", "26:00", 0.0, false, 0, 0, 0},
    };
    for (const HorasCase& c : cases) {
        QVariantMap data = registroBase();
        data["horaEntrada"] = c.entrada;
        data.remove("horaSalida");
        if (c.salida.isValid())
            data["horaSalida"] = c.salida;
        // No row of the table computes to 3.25, so finding it afterwards proves that the stored
        // amount was left alone.
        data["horasTrabajadas"] = 3.25;
        data["horasReales"] = c.reales;
        const RegistroModel r = RegistroModel::fromMap("r", data);
        const RegistroModel out = r.calcularHoras();
        const std::string label = std::string(c.entrada) + " -> " + c.salida.toString().toStdString();
        if (!c.changed) {
            EXPECT_EQ(out.horasTrabajadas, 3.25) << label;
            EXPECT_EQ(out.horasReales, c.reales) << label;
            continue;
        }
        // Sixtieths of an hour have no exact binary form, hence a tolerance instead of equality.
        EXPECT_NEAR(out.horasTrabajadas, c.trabajadas, 1e-12) << label;
        EXPECT_NEAR(out.horasExtras, c.extras, 1e-12) << label;
        EXPECT_NEAR(out.horasReales, c.realesOut, 1e-12) << label;
        EXPECT_GE(out.horasTrabajadas, 0.0) << label;
    }
}

TEST_F(RegistroModelTest, CalcularHorasIgnoresDaylightSavingChangeOfToday)
{
    // The clock stands on the spring-forward day in Madrid (02:00 -> 03:00)
    // and then on the autumn day; the result must be the plain difference.
    QVariantMap data = registroBase();
    data["horaEntrada"] = "01:30:00";
    data["horaSalida"] = "03:30:00";
    const RegistroModel r = RegistroModel::fromMap("r", data);
    // In elapsed time, 01:30 to 03:30 would be one hour on the spring day and three on the autumn
    // day. The model must give 2.0 on both, because it subtracts the clock texts without tying
    // them to today's date.
    EXPECT_DOUBLE_EQ(r.calcularHoras().horasTrabajadas, 2.0);
    clock_->setNow(QDateTime(QDate(2026, 10, 25), QTime(9, 0), QTimeZone::utc()));
    EXPECT_DOUBLE_EQ(r.calcularHoras().horasTrabajadas, 2.0);
}

}  // namespace
