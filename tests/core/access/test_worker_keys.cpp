/*
 * Checks that a worker is recognised under every key that may stand in an event: his document id,
 * the linked account and that account's e-mail. The first test covers WorkerKeysService itself,
 * including links that are blank, odd or absent. The second stores one event per key and expects
 * the day map, the company map and the monthly report to return the same three. All calls run as
 * the company's owner, apart from the part that signs in as the linked account.
 */
#include "access_fixture.h"

#include "services/payroll/monthly_report_calculation_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/ubicaciones_mapa_service.h"
#include "services/workers/worker_keys_service.h"

#include <QDate>

namespace {

using accesstest::AccessTest;

// Seeds company E and signs in its owner, so that the lookups are made by someone with rights over
// the whole company.
class WorkerKeysTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        put("empresas/E", {{"nombre", "Talleres"}, {"superAdminUid", "owner"}, {"admins", QVariantList{"owner"}}});
        profile("owner", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        signIn("owner", "owner@x.com");
    }
};

// The keys of a worker: his document id, the account his document links
// and that account's e-mail, plus what the caller knows; each once.
TEST_F(WorkerKeysTest, EveryKeyTheClockMayHaveWrittenUnder)
{
    profile("acc1", {{"email", "ana@x.com"}});
    profile("acc2", {{"nombre", "Sin correo"}});
    struct Case {
        const char* name;
        QVariantMap worker;  // empty: no document
        // Keys the caller already knows. They go after those found, trimmed, and only if not yet
        // in the list.
        QStringList extra;
        QStringList keys;
        bool existe;
        bool activo;
    };
    const Case cases[] = {
        {"no account", {{"nombre", "Ana"}}, {}, {"w1"}, true, true},
        {"an account with an e-mail", {{"uid", "acc1"}, {"activo", true}}, {}, {"w1", "acc1", "ana@x.com"}, true, true},
        {"an account without one", {{"uid", "acc2"}}, {}, {"w1", "acc2"}, true, true},
        {"an e-mail typed as uid", {{"uid", " ana@x.com "}}, {}, {"w1", "ana@x.com"}, true, true},
        {"a blank uid", {{"uid", "  "}}, {}, {"w1"}, true, true},
        {"a uid that is no text", {{"uid", 42}}, {}, {"w1"}, true, true},
        {"inactive", {{"uid", "acc1"}, {"activo", false}}, {}, {"w1", "acc1", "ana@x.com"}, true, false},
        {"a record's own key, once",
         {{"uid", "acc1"}},
         {"acc1", " legacy "},
         {"w1", "acc1", "ana@x.com", "legacy"},
         true,
         true},
        {"no document", {}, {"acc9"}, {"w1", "acc9"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one document path, so the document of the row before has to be removed or it
        // would be read as this worker's.
        if (c.worker.isEmpty())
            run(db_->doc("empresas/E/trabajadores/w1").remove());
        else
            put("empresas/E/trabajadores/w1", c.worker);
        WorkerKeysService resolver;
        const WorkerKeysService::Keys keys = run(resolver.deTrabajador("E", "w1", c.extra));
        EXPECT_EQ(keys.claves, c.keys);
        EXPECT_EQ(keys.existe, c.existe);
        EXPECT_EQ(keys.activo, c.activo);
    }

    // Signed in as the linked account, its address is his key only once
    // verified, whatever his profile says.
    put("empresas/E/trabajadores/w1", {{"uid", "acc1"}});
    for (const bool verified : {true, false}) {
        SCOPED_TRACE(verified ? "his verified address" : "his address not verified");
        signIn("acc1", "ana@x.com", verified);
        WorkerKeysService resolver;
        const QStringList expected = verified ? QStringList{"w1", "acc1", "ana@x.com"} : QStringList{"w1", "acc1"};
        EXPECT_EQ(run(resolver.deTrabajador("E", "w1")).claves, expected);
    }
}

// A worker's positions and records are found by the maps and the report
// whichever of his keys the clock wrote them under; another worker's are not.
TEST_F(WorkerKeysTest, MapsAndTheReportFindEventsUnderEveryKey)
{
    profile("acc1", {{"email", "ana@x.com"}});
    put("empresas/E/trabajadores/w1", {{"nombre", "Ana"}, {"uid", "acc1"}, {"activo", true}});
    put("empresas/E/trabajadores/w2", {{"nombre", "Luis"}, {"uid", "acc2"}, {"activo", true}});
    // Today's date puts the events inside the current pay period used for the report further down.
    const QString dia = QDate::currentDate().toString(Qt::ISODate);
    const struct {
        const char* id;
        // The first three keys lead to Ana. acc2 is the account linked to Luis, so his event must
        // be missing from every result.
        const char* key;
    } events[] = {{"porDocumento", "w1"}, {"porCuenta", "acc1"}, {"porCorreo", "ana@x.com"}, {"deOtro", "acc2"}};
    int hora = 8;
    for (const auto& e : events) {
        // Pads the hour to two digits, giving 08:00:00 to 11:00:00, so that each event has its own
        // time.
        const QString h = QStringLiteral("%1:00:00").arg(hora++, 2, 10, QLatin1Char('0'));
        put(QStringLiteral("empresas/E/ubicaciones/") + e.id, {{"workerUid", e.key},
                                                               {"registroId", e.id},
                                                               {"fecha", dia},
                                                               {"hora", h},
                                                               {"tipo", "INICIO"},
                                                               {"latitud", 40.4},
                                                               {"longitud", -3.7}});
        put(QStringLiteral("empresas/E/registros/") + e.id, {{"workerUid", e.key},
                                                             {"fecha", dia},
                                                             {"horaEntrada", h},
                                                             {"horaSalida", "23:00:00"},
                                                             {"estado", "aprobado"}});
    }
    const QStringList ana{"porDocumento", "porCuenta", "porCorreo"};
    // Sorts the ids because the test is about which events are found, not about the order in which
    // they arrive.
    const auto ids = [](const QList<QVariantMap>& positions) {
        QStringList out;
        for (const QVariantMap& p : positions)
            out << p.value("id").toString();
        out.sort();
        return out;
    };
    QStringList sorted = ana;
    sorted.sort();

    // The day map, opened with any one of her keys.
    for (const char* key : {"w1", "acc1", ""})
        EXPECT_EQ(ids(run(UbicacionesMapaService::deTrabajador("E", "w1", key, dia))), sorted) << key;
    // The company map filtered to her.
    EXPECT_EQ(ids(run(UbicacionesMapaService::deEmpresaFiltradas("E", "w1", QDate(), "todos"))), sorted);

    // Her report, from the worker list (her document's uid) and from her
    // own home (nothing but her id).
    const PayrollPeriod period = PayrollCycleService::currentPeriod(std::nullopt, QDateTime::currentDateTime());
    MonthlyReportCalculationService calc(db_);
    // With the account given or left out, the rows must be the same: the report has to find the
    // link by itself when it knows only w1.
    for (const std::optional<QString>& uid : {std::optional<QString>("acc1"), std::optional<QString>()}) {
        const WorkerMonthlyReportResult r = run(calc.calculateWorkerReport(std::nullopt, "E", period, "w1", uid));
        QStringList rows;
        for (const ReportRecordRow& row : r.registros)
            rows << row.value("id").toString();
        rows.sort();
        EXPECT_EQ(rows, sorted);
    }
}

}  // namespace
