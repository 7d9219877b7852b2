/*
 * Puts the home screen's controller through clocking in and out, finding the open shift, the month
 * summary, company and worker lookups and the zone check. A test usually calls the controller
 * through the fixture, moves the manual clock, and then compares the stored record, the position
 * samples, the open-shift marker in turnosAbiertos and the offline queue. Other devices and
 * administrators are played by writing documents straight into the database between entry and
 * exit. As a worker can have just one shift open, tests and table rows that clock in repeatedly
 * close the shift first.
 */
#include "home_fixture.h"

#include "errors/app_exception.h"
#include "models/stored_value.h"
#include "platform/store/store_error.h"
#include "services/registro_service.h"
#include "services/registro_sync_queue_item.h"

#include <cmath>

using namespace hometest;

namespace {

// Leaves emailVerified at its default; the test that depends on it sets it by hand.
platform::AccountUser cuenta(const QString& uid, const QString& email = {})
{
    platform::AccountUser user;
    user.uid = uid;
    user.email = email;
    return user;
}

bool isNull(const QVariantMap& d, const char* key)
{
    // A missing key gives an invalid variant and counts as not null, so a test that expects null
    // also proves that the field was written. Null may arrive as an empty variant or as a nullptr
    // value; both are accepted.
    const QVariant v = d.value(QString::fromLatin1(key));
    return v.isValid() && (v.isNull() || v.typeId() == QMetaType::Nullptr);
}

}  // namespace

// Follows one entry inside the zone with and without a connection. The record is the same in both
// cases except for its sync fields and its place in the queue.
TEST_F(HomeTest, ClockInWritesTheRecordItsSampleAndTheQueueByConnection)
{
    // The fix is ten seconds older than the clock, which shows that the recorded hour, 09:00:00,
    // is the moment of the punch and not that of the fix.
    const QDateTime fix = madrid(2026, 3, 4, 8, 59, 50);
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        connectivity_->setOnline(online);
        // Removes any open-shift marker, since one would stand in the way of this round's entry.
        for (const auto& doc : all(QStringLiteral("empresas/e1/turnosAbiertos")))
            testsupport::run(doc.reference().remove());
        const HomeRegistroEntradaResult r = entrada(false, at(kLat, kLon, 8.0, fix));
        const QVariantMap d = read(QStringLiteral("empresas/e1/registros/") + r.registro.id);
        EXPECT_EQ(d.value("workerUid").toString(), QStringLiteral("w1"));
        EXPECT_EQ(d.value("fecha").toString(), QStringLiteral("2026-03-04"));
        EXPECT_EQ(d.value("horaEntrada").toString(), QStringLiteral("09:00:00"));
        EXPECT_TRUE(isNull(d, "horaSalida"));
        EXPECT_DOUBLE_EQ(d.value("entradaLatitud").toDouble(), kLat);
        EXPECT_DOUBLE_EQ(d.value("entradaAccuracy").toDouble(), 8.0);
        EXPECT_EQ(d.value("estado").toString(), QStringLiteral("aprobado"));
        EXPECT_EQ(d.value("aprobadoPor").toString(), QStringLiteral("system_zone_rule"));
        EXPECT_EQ(d.value("sourceType").toString(), QStringLiteral("worker_clock"));
        EXPECT_EQ(d.value("syncStatus").toString(), online ? QStringLiteral("synced") : QStringLiteral("pending"));
        EXPECT_EQ(d.value("syncPendiente").toBool(), !online);
        // Just one of the two times is null: fechaSyncPendiente when the record went through at
        // once, fechaUltimaSync while it is still waiting.
        EXPECT_EQ(isNull(d, "fechaSyncPendiente"), online);
        EXPECT_EQ(isNull(d, "fechaUltimaSync"), !online);
        EXPECT_EQ(queued().contains(r.registro.id), !online);
        EXPECT_EQ(r.timestamp, madrid(2026, 3, 4, 9, 0));
        EXPECT_EQ(r.registro.estado, RegistroEstado::aprobado);

        int muestras = 0;
        for (const auto& s : all(QStringLiteral("empresas/e1/ubicaciones"))) {
            // The collection still holds the sample of the online round when the offline one is
            // checked, so samples are picked by record.
            if (s.data().value("registroId").toString() != r.registro.id)
                continue;
            ++muestras;
            EXPECT_EQ(s.data().value("tipo").toString(), QStringLiteral("INICIO"));
            EXPECT_EQ(s.data().value("hora").toString(), QStringLiteral("09:00:00"));
            EXPECT_DOUBLE_EQ(s.data().value("longitud").toDouble(), kLon);
        }
        EXPECT_EQ(muestras, 1);
        // Closes the shift, or the next round's entry would be refused. It passes no position, so
        // it brings no sample of its own.
        salida(false, std::nullopt, r.registro);
        if (online) {
            EXPECT_TRUE(queued().isEmpty());
        }
    }
}

TEST_F(HomeTest, ClockInWithoutPositionOrOutOfZone)
{
    // The caller says "not outside", yet without a position the record waits as "pendiente": the
    // zone rule needs a position to approve.
    const HomeRegistroEntradaResult sin = entrada(false, std::nullopt);
    const QVariantMap d = read(QStringLiteral("empresas/e1/registros/") + sin.registro.id);
    EXPECT_EQ(d.value("estado").toString(), QStringLiteral("pendiente"));
    EXPECT_TRUE(isNull(d, "aprobadoPor"));
    EXPECT_TRUE(isNull(d, "entradaLatitud"));
    EXPECT_TRUE(isNull(d, "entradaAccuracy"));
    // With no fix to take a time from, the location timestamp is that of the punch.
    EXPECT_EQ(stored::toLocalDateTime(d.value("entradaLocationTimestamp")), madrid(2026, 3, 4, 9, 0));
    EXPECT_TRUE(all(QStringLiteral("empresas/e1/ubicaciones")).isEmpty());
    salida(false, std::nullopt, sin.registro);

    // Here a position exists but the worker is outside, so the record waits for a person and is
    // marked fueraDeZona.
    const HomeRegistroEntradaResult fuera = entrada(true, at(41.0, -3.0));
    const QVariantMap f = read(QStringLiteral("empresas/e1/registros/") + fuera.registro.id);
    EXPECT_EQ(f.value("estado").toString(), QStringLiteral("pendiente"));
    EXPECT_TRUE(f.value("fueraDeZona").toBool());
    EXPECT_TRUE(isNull(f, "aprobadoPor"));
}

// A record whose position is unknown is never approved by the zone rule: it
// waits, marked "sinUbicacion", whichever of its events went without one. A
// person's approval made while it was open stays. Each event names the
// source its position came from.
TEST_F(HomeTest, AnEventWithoutPositionLeavesTheRecordPendingForAPerson)
{
    using platform::PositionSource;
    const auto desde = [](PositionSource fuente) {
        // Both coordinates are the zone centre; what differs between the rows is the source alone.
        auto p = at(kLat, kLon);
        p.source = fuente;
        return std::optional<platform::PositionSample>(p);
    };
    const std::optional<platform::PositionSample> ninguna;
    // Made with the service's own builder, so the stored approval has the fields a real one has.
    const QVariantMap aprobadoPorPersona =
        RegistroService::buildAprobacionData(QStringLiteral("manual_record_action"),
                                             QStringLiteral("manual_record_action"), QStringLiteral("admin1"),
                                             QStringLiteral("pendiente"), QStringLiteral("visto"))
            .toMap();
    // estadoTrasEntrada is checked right after the entry and estadoFinal after the exit. In "no
    // exit position" the zone rule approves the entry, and the missing exit position takes the
    // record back to "pendiente" with no approver. In the last row the approval by "admin1"
    // outlives two events without a position.
    const struct {
        const char* name;
        std::optional<platform::PositionSample> entradaPos;
        const char* estadoTrasEntrada;
        bool aprobadaPorPersona;
        std::optional<platform::PositionSample> salidaPos;
        const char* estadoFinal;
        const char* aprobadoPor;  // "" for null
        bool sinUbicacion;
        const char* fuenteEntrada;  // "" for null
        const char* fuenteSalida;
    } cases[] = {
        {"both positions", desde(PositionSource::system), "aprobado", false, desde(PositionSource::nmea), "aprobado",
         "system_zone_rule", false, "sistema", "nmea"},
        {"no entry position", ninguna, "pendiente", false, desde(PositionSource::system), "pendiente", "", true, "",
         "sistema"},
        {"no exit position", desde(PositionSource::system), "aprobado", false, ninguna, "pendiente", "", true,
         "sistema", ""},
        {"no position at all", ninguna, "pendiente", false, ninguna, "pendiente", "", true, "", ""},
        {"kiosk's fixed position", desde(PositionSource::fixedDevice), "aprobado", false,
         desde(PositionSource::fixedDevice), "aprobado", "system_zone_rule", false, "fija", "fija"},
        {"approved by a person while open", ninguna, "pendiente", true, ninguna, "aprobado", "admin1", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeRegistroEntradaResult r = entrada(false, c.entradaPos);
        const QString path = QStringLiteral("empresas/e1/registros/") + r.registro.id;
        QVariantMap d = read(path);
        EXPECT_EQ(d.value("estado").toString(), QString::fromLatin1(c.estadoTrasEntrada));
        EXPECT_EQ(registroEstadoName(r.registro.estado), QString::fromLatin1(c.estadoTrasEntrada));
        // After the entry the mark depends on the entry position alone; the exit can still set it
        // later.
        EXPECT_EQ(d.value("sinUbicacion").toBool(), !c.entradaPos.has_value());
        EXPECT_EQ(r.registro.sinUbicacion, !c.entradaPos.has_value());
        EXPECT_FALSE(d.value("fueraDeZona").toBool());
        // Applied between entry and exit, as an administrator would do during the shift.
        if (c.aprobadaPorPersona)
            testsupport::run(db_->doc(path).update(aprobadoPorPersona));
        clock_->advanceMs(3600'000);
        // Rebuilds the model from the stored document, so that the exit is given the record with a
        // decision made after the entry. The company id is passed separately, as fromMap receives
        // just the record's id and fields.
        salida(false, c.salidaPos, RegistroModel::fromMap(r.registro.id, read(path)).copyWith(QStringLiteral("e1")));
        d = read(path);
        EXPECT_EQ(d.value("estado").toString(), QString::fromLatin1(c.estadoFinal));
        // A stored null becomes an empty string, and Qt treats null and empty strings as equal, so
        // "" in the table matches it.
        EXPECT_EQ(d.value("aprobadoPor").toString(), QString::fromLatin1(c.aprobadoPor));
        EXPECT_EQ(d.value("sinUbicacion").toBool(), c.sinUbicacion);
        EXPECT_EQ(d.value("entradaFuenteUbicacion").toString(), QString::fromLatin1(c.fuenteEntrada));
        EXPECT_EQ(d.value("salidaFuenteUbicacion").toString(), QString::fromLatin1(c.fuenteSalida));
        // Reads the record back through the model to show that mark and source survive the way
        // into the store and out again.
        const RegistroModel leido = RegistroModel::fromMap(r.registro.id, d);
        EXPECT_EQ(leido.sinUbicacion, c.sinUbicacion);
        EXPECT_EQ(leido.entradaFuenteUbicacion.value_or(QString()), QString::fromLatin1(c.fuenteEntrada));
    }
}

// Covers the three states that decide whether a new entry may start: a shift opened here, an open
// record without a marker, and a marker whose record is already closed.
TEST_F(HomeTest, SecondClockInIsRefusedWhileAShiftIsOpenAlsoFromAnotherDevice)
{
    const HomeRegistroEntradaResult r = entrada(false, std::nullopt);
    EXPECT_THROW(entrada(false, std::nullopt), AppException);
    EXPECT_EQ(all(QStringLiteral("empresas/e1/registros")).size(), 1);

    // Another device wrote an open record without the marker (an older
    // program): the query before the transaction finds it.
    salida(false, std::nullopt, r.registro);
    // The null exit makes this record open, and the closing above removed the shift this device
    // had started, so a refusal can come from this record alone.
    put(QStringLiteral("empresas/e1/registros/otro"), {{QStringLiteral("workerUid"), QStringLiteral("w1")},
                                                       {QStringLiteral("fecha"), QStringLiteral("2026-03-04")},
                                                       {QStringLiteral("horaEntrada"), QStringLiteral("08:00:00")},
                                                       {QStringLiteral("horaSalida"), cloud::nullValue()}});
    try {
        entrada(false, std::nullopt);
        FAIL() << "a second open shift was created";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("already-exists"));
    }

    // A marker left by a record an administrator closed does not block.
    testsupport::run(db_->doc(QStringLiteral("empresas/e1/registros/otro"))
                         .update({{QStringLiteral("horaSalida"), QStringLiteral("10:00:00")}}));
    // The marker names "otro", which has an exit by now. A leftover like this must not lock the
    // worker out.
    put(QStringLiteral("empresas/e1/turnosAbiertos/w1"), {{QStringLiteral("registroId"), QStringLiteral("otro")}});
    EXPECT_NO_THROW(entrada(false, std::nullopt));
}

// Checks how worked time turns into billed hours, and that the minimum of 4 hours is found
// although the worker is addressed by account uid and not by document id.
TEST_F(HomeTest, ClockOutBillsHoursWithTheMinimumOfTheWorkerFoundByIdentity)
{
    // The worker's document is "w9"; the home screen knows the worker by
    // its account uid, which is also the signed-in account.
    put(QStringLiteral("empresas/e1/trabajadores/w9"), {{QStringLiteral("uid"), QStringLiteral("acc9")},
                                                        {QStringLiteral("activo"), true},
                                                        {QStringLiteral("minimoHoras"), 4}});
    accounts_->user = cuenta(QStringLiteral("acc9"));
    // 40 seconds make no whole minute, so nothing is billed and the minimum stays out. 2 h 5 min
    // are 125 minutes, about 2.08 hours, raised to 4. Five hours stay as they are. The last row is
    // cut to 1,000,000 minutes, 16,666.67 hours, billed as 16,667.0, while horasReales keeps the
    // fraction.
    const struct {
        qint64 secondsWorked;
        double horasTrabajadas;
        bool minimoAplicado;
        double horasReales;
    } cases[] = {
        {40, 0.0, false, 0.0},
        {2 * 3600 + 5 * 60, 4.0, true, 125.0 / 60},
        {5 * 3600, 5.0, false, 5.0},
        {1'000'001LL * 60 + 30, 16667.0, false, 1'000'000.0 / 60},  // clamped to 1,000,000 minutes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsWorked);
        // Puts the clock back for the next row; the one before has moved it on by the time worked.
        setNow(madrid(2026, 3, 4, 9, 0));
        const HomeRegistroEntradaResult r = entrada(false, std::nullopt, QStringLiteral("acc9"));
        EXPECT_EQ(r.registro.workerUid, QStringLiteral("acc9"));
        // The last row comes to 60,000,090,000 ms, too much for a 32-bit integer, hence the 64-bit
        // seconds in the table.
        clock_->advanceMs(c.secondsWorked * 1000);
        salida(false, std::nullopt, r.registro, QStringLiteral("acc9"));
        const QVariantMap d = read(QStringLiteral("empresas/e1/registros/") + r.registro.id);
        EXPECT_NEAR(d.value("horasTrabajadas").toDouble(), c.horasTrabajadas, 1e-9);
        EXPECT_EQ(d.value("minimoAplicado").toBool(), c.minimoAplicado);
        // The minimum in force is stored with the record even where it was not applied, as in the
        // 40-second row.
        EXPECT_DOUBLE_EQ(d.value("horaMinima").toDouble(), 4.0);
        EXPECT_NEAR(d.value("horasReales").toDouble(), c.horasReales, 1e-9);
    }
}

TEST_F(HomeTest, OnlyTheWorkerHimselfClocksIn)
{
    // Another person's account, and no worker session: refused, nothing written.
    AuthProvider::resetForTesting();
    accounts_->user = cuenta(QStringLiteral("jefe"));
    // Offline, an entry could be parked in the queue for later, so the refusal has to come before
    // that; the queue is checked below for this reason.
    connectivity_->setOnline(false);
    try {
        entrada(false, std::nullopt);
        FAIL() << "clocked in for someone else";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
    EXPECT_TRUE(all(QStringLiteral("empresas/e1/registros")).isEmpty());
    EXPECT_TRUE(queued().isEmpty());
    // A session of another company does not count here either.
    AuthProvider::workerId = QStringLiteral("w1");
    // The worker id fits but the session belongs to "e2", while the entry is made in "e1".
    AuthProvider::empresaId = QStringLiteral("e2");
    EXPECT_THROW(entrada(false, std::nullopt), AppException);
}

// Crosses midnight: the record keeps the day it began, while the exit sample is dated with the day
// it was taken.
TEST_F(HomeTest, OvernightShiftSampleCarriesTheExitDay)
{
    setNow(madrid(2026, 3, 4, 23, 30));
    const HomeRegistroEntradaResult r = entrada(false, at(kLat, kLon));
    setNow(madrid(2026, 3, 5, 0, 15));
    salida(false, at(kLat, kLon), r.registro);
    const QVariantMap d = read(QStringLiteral("empresas/e1/registros/") + r.registro.id);
    EXPECT_EQ(d.value("fecha").toString(), QStringLiteral("2026-03-04"));
    // From 23:30 to 00:15 are 45 minutes, 0.75 hours. Subtracting the bare clock times would give
    // a negative length.
    EXPECT_NEAR(d.value("horasReales").toDouble(), 0.75, 1e-9);
    for (const auto& s : all(QStringLiteral("empresas/e1/ubicaciones")))
        if (s.data().value("tipo").toString() == QStringLiteral("FIN")) {
            EXPECT_EQ(s.data().value("fecha").toString(), QStringLiteral("2026-03-05"));
        }
    // The record stores the entry day and an exit time of 00:15, and the end must still come out
    // on 5 March.
    EXPECT_EQ(HomeScreenController::finDeRegistro(d), madrid(2026, 3, 5, 0, 15));
}

// Separates the zone rule's own approval, which an exit outside withdraws, from a person's
// decision, which the exit must leave in place.
TEST_F(HomeTest, ClockOutKeepsAPersonsDecisionMadeWhileTheShiftWasOpen)
{
    // The decisions as the record review writes them.
    const QVariantMap aprobado = RegistroService::buildAprobacionData(
                                     QStringLiteral("manual_record_action"), QStringLiteral("manual_record_action"),
                                     QStringLiteral("admin1"), QStringLiteral("pendiente"), QStringLiteral("ok"))
                                     .toMap();
    const QVariantMap rechazado =
        RegistroService::buildRechazoData(QStringLiteral("aprobado"), QStringLiteral("no"), QStringLiteral("admin1"))
            .toMap();
    // The builder also writes an exit time, which would close the shift and make the later
    // clock-out fail; it is taken out again before use.
    QVariantMap editado =
        RegistroService::buildEdicionData(QStringLiteral("admin1"), QStringLiteral("aprobado"), QStringLiteral("08:00"),
                                          QStringLiteral("16:00"), false, 8, 8, QStringLiteral("corregido"))
            .toMap();
    // An entry time corrected while the shift runs: the exit stays open.
    editado.remove(QStringLiteral("horaSalida"));
    // The state after the exit depends on who decided. An approval by the zone rule falls back to
    // "pendiente" when the exit is outside, and an entry outside stays pending even if the exit is
    // inside. "aprobado" by admin1, "rechazado" and "editado" remain. The edited row keeps
    // "system_zone_rule" as its approver, because the edit changes the state but not who approved
    // before.
    const struct {
        const char* name;
        bool entradaFuera;
        QVariantMap decision;  // applied while open; empty: none
        bool salidaFuera;
        const char* estadoFinal;
        const char* aprobadoPor;  // "" for null
    } cases[] = {
        {"zone approved, exit inside", false, {}, false, "aprobado", "system_zone_rule"},
        {"zone approved, exit outside", false, {}, true, "pendiente", ""},
        {"out at entry, exit inside", true, {}, false, "pendiente", ""},
        {"person approved, exit outside", true, aprobado, true, "aprobado", "admin1"},
        {"rejected, exit inside", false, rechazado, false, "rechazado", ""},
        {"edited, exit outside", false, editado, true, "editado", "system_zone_rule"},
    };
    // Gives a position that agrees with the flag passed beside it: far away for outside, the zone
    // centre for inside.
    const auto donde = [](bool fuera) { return fuera ? at(41.0, -3.0) : at(kLat, kLon); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeRegistroEntradaResult r = entrada(c.entradaFuera, donde(c.entradaFuera));
        const QString path = QStringLiteral("empresas/e1/registros/") + r.registro.id;
        if (!c.decision.isEmpty())
            testsupport::run(db_->doc(path).update(c.decision));
        clock_->advanceMs(3600'000);
        // Hands over the record as it was at entry, without the decision made since. The expected
        // states can come out right just if the exit looks at the stored record and does not trust
        // this older copy.
        salida(c.salidaFuera, donde(c.salidaFuera), r.registro);
        const QVariantMap d = read(path);
        EXPECT_EQ(d.value("estado").toString(), QString::fromLatin1(c.estadoFinal));
        EXPECT_EQ(d.value("aprobadoPor").toString(), QString::fromLatin1(c.aprobadoPor));
        // The mark is set once either event was outside, and an exit inside does not clear it.
        EXPECT_EQ(d.value("fueraDeZona").toBool(), c.entradaFuera || c.salidaFuera);
        // The author of a rejection must still be there, not just the state.
        if (QByteArray(c.estadoFinal) == "rechazado") {
            EXPECT_EQ(d.value("rechazadoPor").toString(), QStringLiteral("admin1"));
        }
        if (QByteArray(c.estadoFinal) == "editado") {
            EXPECT_EQ(d.value("editadoPor").toString(), QStringLiteral("admin1"));
        }
    }
}

// The caller holds a record that looks open while the stored one has been closed or deleted; the
// exit must fail and leave the store as it was.
TEST_F(HomeTest, ClockOutOfARecordClosedOrDeletedElsewhereWritesNothing)
{
    const HomeRegistroEntradaResult r = entrada(false, std::nullopt);
    const QString path = QStringLiteral("empresas/e1/registros/") + r.registro.id;
    testsupport::run(db_->doc(path).update({{QStringLiteral("horaSalida"), QStringLiteral("09:30:00")}}));
    // Two hours on, a wrongly written exit would read 11:00:00 and differ from the stored
    // 09:30:00.
    clock_->advanceMs(7200'000);
    EXPECT_THROW(salida(false, at(kLat, kLon), r.registro), AppException);
    EXPECT_EQ(read(path).value("horaSalida").toString(), QStringLiteral("09:30:00"));
    // The entry had no position, so a sample found here could come from the refused exit alone.
    EXPECT_TRUE(all(QStringLiteral("empresas/e1/ubicaciones")).isEmpty());

    testsupport::run(db_->doc(path).remove());
    EXPECT_THROW(salida(false, std::nullopt, r.registro), AppException);
    // The exit must not bring a deleted record back into being.
    EXPECT_FALSE(exists(path));
}

// Record, marker and sample have to be stored together or not at all, with and without a
// connection.
TEST_F(HomeTest, AFailedCommitLeavesNoHalfPunch)
{
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        connectivity_->setOnline(online);
        // Reads before the write succeed; the commit fails (the disk is
        // full: an engine that does not answer takes the event offline).
        db_->failNextOperations(QStringLiteral("resource-exhausted"), 1);
        // The store's own error reaches the caller unchanged, as a StoreError and not an
        // AppException.
        EXPECT_THROW(testsupport::run(
                         controller_.registrarEntrada(QStringLiteral("e1"), false, std::nullopt, QStringLiteral("w1"))),
                     cloud::StoreError);
    }
    // No record, marker or sample; the offline entry goes at the next flush.
    EXPECT_TRUE(all(QStringLiteral("empresas/e1/registros")).isEmpty());
    EXPECT_TRUE(all(QStringLiteral("empresas/e1/turnosAbiertos")).isEmpty());
    connectivity_->setOnline(true);
    // The offline attempt may have left a queue entry for a record that was never stored. The
    // flush has to drop it, or it would wait there for good.
    testsupport::run(controller_.flushPendingSync());
    EXPECT_TRUE(queued().isEmpty());
    // And the worker can clock in afterwards.
    EXPECT_NO_THROW(entrada(false, std::nullopt));
}

// Picks among several open records and checks under which names a record counts as the worker's
// own: his id, and the e-mail of an account once his document names it and the address is
// verified.
TEST_F(HomeTest, OpenRecordIsTheNewestOfTheWorkersOwn)
{
    // Writes an open record straight into the store, passing by the rule that would refuse a
    // second open shift.
    const auto abierto = [&](const QString& id, const QString& worker, const QString& fecha, const QString& hora) {
        put(QStringLiteral("empresas/e1/registros/") + id, {{QStringLiteral("workerUid"), worker},
                                                            {QStringLiteral("fecha"), fecha},
                                                            {QStringLiteral("horaEntrada"), hora},
                                                            {QStringLiteral("horaSalida"), cloud::nullValue()},
                                                            {QStringLiteral("estado"), QStringLiteral("aprobado")}});
    };
    // The day counts before the hour: "a" began at 22:00, but a day earlier. "b" at 07:00 then
    // beats "c" at 06:00. "d" belongs to another worker, and "e" is filed under an e-mail that
    // does not yet lead to w1.
    abierto("a", "w1", "2026-03-03", "22:00:00");
    abierto("b", "w1", "2026-03-04", "07:00:00");
    abierto("c", "w1", "2026-03-04", "06:00:00");
    abierto("d", "otro", "2026-03-04", "08:00:00");
    abierto("e", "ana@example.com", "2026-03-04", "08:30:00");
    auto found = testsupport::run(controller_.fetchActiveRegistro(QStringLiteral("e1"), QStringLiteral("w1")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->registro.id, QStringLiteral("b"));
    EXPECT_EQ(found->registro.empresaId, QStringLiteral("e1"));
    // The clock stands at 09:00 and "b" began at 07:00.
    EXPECT_EQ(found->transcurrido, QStringLiteral("02:00:00"));

    // Another account signed in beside the worker's session lends him none
    // of its names: its records are not his.
    accounts_->user = cuenta(QStringLiteral("accX"), QStringLiteral("ana@example.com"));
    // Verified, and still not enough: nothing in w1's document refers to this account so far.
    accounts_->user->emailVerified = true;
    found = testsupport::run(controller_.fetchActiveRegistro(QStringLiteral("e1"), QStringLiteral("w1")));
    EXPECT_EQ(found->registro.id, QStringLiteral("b"));

    // Once his document names that account, the account's e-mail names him,
    // but only when it is verified.
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Ana")},
                                                        {QStringLiteral("activo"), true},
                                                        {QStringLiteral("uid"), QStringLiteral("accX")}});
    // Now the document names the account but the address is unverified, so "b" remains the answer.
    accounts_->user->emailVerified = false;
    found = testsupport::run(controller_.fetchActiveRegistro(QStringLiteral("e1"), QStringLiteral("w1")));
    EXPECT_EQ(found->registro.id, QStringLiteral("b"));
    accounts_->user->emailVerified = true;
    found = testsupport::run(controller_.fetchActiveRegistro(QStringLiteral("e1"), QStringLiteral("w1")));
    // With link and verification both in place "e" counts as his, and its 08:30 is later than the
    // 07:00 of "b".
    EXPECT_EQ(found->registro.id, QStringLiteral("e"));
}

// Checks which records enter the month's totals and what is counted when the stored hours are
// zero.
TEST_F(HomeTest, MonthSummaryCountsApprovedAndEditedRecords)
{
    // The entry is fixed at 08:00, so the exit time alone sets the length of a record.
    const auto registro = [&](const QString& id, const QString& fecha, const QString& estado, const QVariant& salida,
                              double trabajadas, double reales, bool fuera = false) {
        put(QStringLiteral("empresas/e1/registros/") + id, {{QStringLiteral("workerUid"), QStringLiteral("w1")},
                                                            {QStringLiteral("fecha"), fecha},
                                                            {QStringLiteral("horaEntrada"), QStringLiteral("08:00:00")},
                                                            {QStringLiteral("horaSalida"), salida},
                                                            {QStringLiteral("estado"), estado},
                                                            {QStringLiteral("horasTrabajadas"), trabajadas},
                                                            {QStringLiteral("horasReales"), reales},
                                                            {QStringLiteral("fueraDeZona"), fuera}});
    };
    registro("hoy", "2026-03-04", "aprobado", QStringLiteral("12:00:00"), 4, 4);
    // No billed hours are stored, but 7.75 real ones are; they enter the month as 8.0.
    registro("editado", "2026-03-02", "editado", QStringLiteral("15:45:00"), 0, 7.75, true);
    // Neither figure is stored, so the length comes from the times: 08:00 to 10:10 is 2 h 10 min
    // and counts as 2.5.
    registro("sinHoras", "2026-03-03", "aprobado", QStringLiteral("10:10:00"), 0, 0);
    // Still open, so it adds no hours, though its day is counted as worked.
    registro("abierto", "2026-03-05", "aprobado", cloud::nullValue(), 0, 0);
    registro("pendiente", "2026-03-06", "pendiente", QStringLiteral("12:00:00"), 4, 4);
    registro("rechazado", "2026-03-07", "rechazado", QStringLiteral("12:00:00"), 4, 4);
    registro("febrero", "2026-02-27", "aprobado", QStringLiteral("12:00:00"), 4, 4);
    const HomeSummaryData s =
        testsupport::run(controller_.fetchResumenHoras(QStringLiteral("e1"), QStringLiteral("w1")));
    // Today is 4 March by the manual clock, so this is the record "hoy" alone.
    EXPECT_DOUBLE_EQ(s.horasHoy, 4.0);
    // "hoy", "editado" and "sinHoras" make 14.5. The pending and the rejected record would add 4
    // hours apiece, and February lies outside the month.
    EXPECT_DOUBLE_EQ(s.horasMes, 4.0 + 8.0 + 2.5);
    // Day 5 comes from the open record; 6 and 7 are missing because their records are pending and
    // rejected.
    EXPECT_EQ(s.diasTrabajados, (QSet<int>{2, 3, 4, 5}));
    EXPECT_EQ(s.diasFueraZona, (QSet<int>{2}));
}

TEST_F(HomeTest, HeadersAndCompanyResolution)
{
    put(QStringLiteral("empresas/e2"),
        {{QStringLiteral("nombre"), QStringLiteral("Beta")}, {QStringLiteral("colorHex"), QStringLiteral("#7C3AED")}});
    const auto empresa = testsupport::run(controller_.fetchEmpresa(QStringLiteral("e2")));
    ASSERT_TRUE(empresa);
    // The document has no zone name, so a general label takes its place.
    EXPECT_EQ(empresa->zonaTrabajo, QStringLiteral("Zona de trabajo"));
    // An unknown company is an empty result and not an exception.
    EXPECT_FALSE(testsupport::run(controller_.fetchEmpresa(QStringLiteral("nada"))));

    // Another worker's document is not w1's to read; the company's owner
    // reads it, inactive or not.
    put(QStringLiteral("empresas/e1/trabajadores/w2"),
        {{QStringLiteral("nombre"), QStringLiteral("Inactivo")}, {QStringLiteral("activo"), false}});
    // Refused for w1's session, in contrast to the owner's account below, which reads the same
    // document.
    EXPECT_THROW(testsupport::run(controller_.fetchWorker(QStringLiteral("e1"), QStringLiteral("w2"))), AppException);
    testsupport::run(
        db_->doc(QStringLiteral("empresas/e1")).update({{QStringLiteral("superAdminUid"), QStringLiteral("boss")}}));
    accounts_->user = cuenta(QStringLiteral("boss"), QStringLiteral("boss@example.com"));
    const auto inactivo = testsupport::run(controller_.fetchWorker(QStringLiteral("e1"), QStringLiteral("w2")));
    ASSERT_TRUE(inactivo);
    EXPECT_EQ(inactivo->nombre, QStringLiteral("Inactivo"));
    // Signs the owner out again, since the last check of this test needs nobody signed in.
    accounts_->user.reset();

    // Six digits get full opacity, 0xFF, in front; eight digits already carry their own opacity
    // byte; text that is not a colour falls back to a fixed default.
    EXPECT_EQ(HomeScreenController::hexToColor(QStringLiteral("#7C3AED")), 0xFF7C3AEDu);
    EXPECT_EQ(HomeScreenController::hexToColor(QStringLiteral("807C3AED")), 0x807C3AEDu);
    EXPECT_EQ(HomeScreenController::hexToColor(QStringLiteral("violeta")), 0xFF6D39D9u);
    // Hours run on past 24 and may take three digits. Below, a negative length is shown as zero,
    // and 3,723,999 ms lose their last 999 ms: 1 h, 2 min, 3 s.
    EXPECT_EQ(HomeScreenController::formatearDuracion(100LL * 3600'000), QStringLiteral("100:00:00"));
    EXPECT_EQ(HomeScreenController::formatearDuracion(-5000), QStringLiteral("00:00:00"));
    EXPECT_EQ(HomeScreenController::formatearDuracion(3723'999), QStringLiteral("01:02:03"));

    // Without an account no company is visible to search in.
    EXPECT_FALSE(testsupport::run(controller_.findEmpresaIdByWorker(QStringLiteral("w1"))));
}

// An unknown zone must stay apart from "outside": enZona is left empty, not false, when there is
// nothing valid to measure against or the company cannot be read.
TEST_F(HomeTest, ZoneIsUnknownForACompanyWithoutOneOrUnreadable)
{
    put(QStringLiteral("empresas/sinZona"), {{QStringLiteral("nombre"), QStringLiteral("Bar")}});
    // A centre without a radius the owner chose is no zone: nothing is
    // measured against a made-up radius (a position 5 km away would fall
    // inside a 7 km default).
    put(QStringLiteral("empresas/sinRadio"), {{QStringLiteral("nombre"), QStringLiteral("Bar")},
                                              {QStringLiteral("latitud_centro"), 36.14},
                                              {QStringLiteral("longitud_centro"), -5.35}});
    // A radius of zero encloses nothing and counts as no radius.
    put(QStringLiteral("empresas/radioCero"), {{QStringLiteral("nombre"), QStringLiteral("Bar")},
                                               {QStringLiteral("latitud_centro"), 36.14},
                                               {QStringLiteral("longitud_centro"), -5.35},
                                               {QStringLiteral("radio_km"), 0}});
    // The radius is stored as text; "7" is not taken for the number 7.
    put(QStringLiteral("empresas/radioTexto"), {{QStringLiteral("nombre"), QStringLiteral("Bar")},
                                                {QStringLiteral("latitud_centro"), 36.14},
                                                {QStringLiteral("longitud_centro"), -5.35},
                                                {QStringLiteral("radio_km"), QStringLiteral("7")}});
    const auto dentro = testsupport::run(controller_.estadoZona(QStringLiteral("e1"), kLat, kLon));
    EXPECT_EQ(dentro.enZona, true);
    EXPECT_NEAR(*dentro.distanciaKm, 0.0, 1e-9);
    // A tenth of a degree of latitude is about 11.1 km, well past the 1 km radius of "e1".
    const auto fuera = testsupport::run(controller_.estadoZona(QStringLiteral("e1"), kLat + 0.1, kLon));
    EXPECT_EQ(fuera.enZona, false);
    EXPECT_NEAR(*fuera.distanciaKm, 11.1, 0.1);

    // After the four incomplete companies come one that does not exist and an id with a slash,
    // which cannot name a single document.
    for (const QString& empresa : {QStringLiteral("sinZona"), QStringLiteral("sinRadio"), QStringLiteral("radioCero"),
                                   QStringLiteral("radioTexto"), QStringLiteral("noExiste"), QStringLiteral("a/b")}) {
        SCOPED_TRACE(empresa.toStdString());
        // 0.045 degrees north is about 5 km, so any assumed radius above that would show up here
        // as "inside".
        const auto z = testsupport::run(controller_.estadoZona(empresa, 36.14 + 0.045, -5.35));
        EXPECT_FALSE(z.enZona.has_value());
        EXPECT_FALSE(z.distanciaKm.has_value());
    }
    // An internal error leaves the zone unknown even though "e1" was read before; the remembered
    // zone is used for "unavailable" alone.
    db_->failNextOperations(QStringLiteral("internal"));
    EXPECT_FALSE(testsupport::run(controller_.estadoZona(QStringLiteral("e1"), kLat, kLon)).enZona.has_value());
    // While the data server is away: the zone this device last read; one it
    // never read is not taken for a company without a zone.
    db_->failNextOperations(QStringLiteral("unavailable"));
    // The successful reads at the start of this test are what this answer rests on, so their order
    // matters.
    EXPECT_EQ(testsupport::run(controller_.estadoZona(QStringLiteral("e1"), kLat, kLon)).enZona, true);
    db_->failNextOperations(QStringLiteral("unavailable"));
    const HomeZonaEstado nunca = testsupport::run(controller_.estadoZona(QStringLiteral("nuncaLeida"), 36.14, -5.35));
    EXPECT_FALSE(nunca.enZona.has_value());
    // Tells "could not ask" from "has no zone", which both leave enZona empty.
    EXPECT_TRUE(nunca.sinConexion);
}
