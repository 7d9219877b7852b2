/*
 * Runs MonthlyReportCalculationService against an in-memory store and checks the monthly report of
 * one worker. The cases write company, worker and record documents, call calc() for March 2025,
 * and then look at the rows and totals of the result. Records pass through several filters on the
 * way: worker, period, internal-record rules and readability. Those that remain become rows, but
 * pending and rejected ones add no hours. The stored documents are the only input besides the
 * arguments, so they must be written before calc() is called.
 */
#include "errors/app_exception.h"
#include "platform/store/database.h"
#include "services/payroll/monthly_report_calculation_service.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so every case starts with its own empty store
// plus what SetUp writes.
class MonthlyCalculation : public ::testing::Test {
protected:
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    // Must stay declared after db_: members are initialised in declaration order, and the service
    // is built from db_.
    MonthlyReportCalculationService service_{db_};
    // Both dates belong to the period: a record of 31 March is reported and one of 1 April is not.
    const PayrollPeriod march_{QDate(2025, 3, 1), QDate(2025, 3, 31), PayrollCycleConfig{}};

    void put(const QString& path, const QVariantMap& data)
    {
        testsupport::run(db_->doc(path).set(data));
    }
    // Fills in a key only if the case left it out, so a case can still pass a blank horaEntrada or
    // another worker. Without a default entry time, records would be taken for internal ones and
    // disappear from the report.
    void record(const QString& id, QVariantMap data)
    {
        if (!data.contains("workerUid"))
            data["workerUid"] = "w1";
        if (!data.contains("horaEntrada"))
            data["horaEntrada"] = "08:00";
        if (!data.contains("estado"))
            data["estado"] = "aprobado";
        put("empresas/c1/registros/" + id, data);
    }
    // An empty map as company means that company data was supplied; std::nullopt makes the service
    // look for the company document itself.
    WorkerMonthlyReportResult calc(std::optional<QVariantMap> company = QVariantMap{}, QString worker = "w1",
                                   std::optional<QString> uid = QString("u1"))
    {
        return testsupport::run(service_.calculateWorkerReport(company, "c1", march_, worker, uid));
    }
    // The result refers into r, so r has to outlive it; do not pass a temporary. An unknown id is
    // reported as a failure and yields a static empty row, which lets the remaining checks run.
    const ReportRecordRow& row(const WorkerMonthlyReportResult& r, const QString& id)
    {
        for (const ReportRecordRow& row : r.registros)
            if (row["id"] == id)
                return row;
        static ReportRecordRow none;
        ADD_FAILURE() << "no row " << id.toStdString();
        return none;
    }

    void SetUp() override
    {
        put("empresas/c1", {{"nombre", "Norte"}});
        put("empresas/c1/trabajadores/w1", {{"nombre", "Ana"}, {"uid", "u1"}, {"categoria", "Peón"}});
    }
};

// Hours are billed in half-hour steps: 3.2 becomes 3.5, 3.1 falls to 3.0, 40 minutes bill a full
// hour and 39 minutes half of one. A mere 0.1 still bills 0.5. A minimum of 4 raises 3.2 to 4.0,
// but a minimum of 3 leaves the rounded 3.5. In r03 the minimum equals the rounded amount and
// still counts as applied. Zero hours stay zero whatever the minimum.
TEST_F(MonthlyCalculation, BillingRoundingAndMinimums)
{
    struct Case {
        const char* id;
        double hours;
        QVariant minimum;
        double billed;
        int applied;
    } cases[] = {
        {"r01", 3.2, {}, 3.5, 0},       {"r02", 3.2, 4, 4.0, 1},        {"r03", 3.2, 3.5, 3.5, 1},
        {"r04", 3.2, 3, 3.5, 0},        {"r05", 0.1, {}, 0.5, 0},       {"r06", 3.1, {}, 3.0, 0},
        {"r07", 40.0 / 60, {}, 1.0, 0}, {"r08", 39.0 / 60, {}, 0.5, 0}, {"r09", 0, 4, 0.0, 0},
    };
    for (const Case& c : cases) {
        QVariantMap data{{"fecha", "2025-03-05"}, {"horasReales", c.hours}};
        if (c.minimum.isValid())
            data["horaMinima"] = c.minimum;
        record(c.id, data);
    }
    const WorkerMonthlyReportResult r = calc();
    double billed = 0;
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(row(r, c.id)["horasTrabajadas"].toDouble(), c.billed) << c.id;
        EXPECT_EQ(row(r, c.id)["minimoAplicado"].toInt(), c.applied) << c.id;
        billed += c.billed;
    }
    // The total is the sum of the amounts already rounded per record, 19.5 here, not a rounding of
    // the summed hours.
    EXPECT_DOUBLE_EQ(r.totalHorasTrabajadas, billed);
    EXPECT_EQ(r.registros.first().size(), 18);
}

TEST_F(MonthlyCalculation, StatesKeysDaysAndOrder)
{
    record("a", {{"fecha", "2025-03-02"}, {"horasReales", 8.0}, {"fueraDeZona", true}, {"sinUbicacion", true}});
    record("b", {{"fecha", "2025-03-31"}, {"horasReales", 4.0}, {"workerUid", "u1"}, {"estado", "editado"}});
    record("c", {{"fecha", "2025-03-31"}, {"horasReales", 3.0}});  // same day: one day
    record("d", {{"fecha", "2025-03-10"}, {"horasReales", 8.0}, {"estado", "pendiente"}, {"horaMinima", 8}});
    record("e", {{"fecha", "2025-03-11"}, {"horasReales", 8.0}, {"estado", "rechazado"}});
    record("f", {{"fecha", "2025-03-12"}, {"horasReales", 8.0}, {"workerUid", "other"}});  // another worker
    record("g", {{"fecha", "2025-03-13"}, {"horasReales", 8.0}, {"isTestRecord", true}});
    record("h", {{"fecha", "2025-03-14"}, {"horasReales", 8.0}, {"sourceType", "seed"}});
    record("i", {{"fecha", "2025-03-15"}, {"horasReales", 8.0}, {"horaEntrada", " "}});
    record("j", {{"fecha", "2025-04-01"}, {"horasReales", 8.0}});  // next period

    const WorkerMonthlyReportResult r = calc();
    EXPECT_EQ(r.workerName, "Ana");
    EXPECT_EQ(r.categoria, "Peón");
    QStringList ids;
    for (const ReportRecordRow& row : r.registros)
        ids << row["id"].toString();
    // Rows remain for a to e. Record f belongs to another worker, g, h and i are internal, and j
    // falls in April.
    EXPECT_EQ(ids.size(), 5);
    // Rows run from the newest day to the oldest.
    EXPECT_EQ(r.registros.first()["fecha"], "2025-03-31");
    EXPECT_EQ(r.registros.last()["fecha"], "2025-03-02");
    EXPECT_DOUBLE_EQ(r.totalHorasTrabajadas, 8 + 4 + 3);
    EXPECT_DOUBLE_EQ(r.totalHorasReales, 15);
    EXPECT_EQ(r.fueraZona, 1);
    EXPECT_EQ(r.pendientes, 1);
    EXPECT_EQ(r.rechazados, 1);
    // Records b and c share 31 March and a adds 2 March, which makes two days. The pending and
    // rejected days are not counted.
    EXPECT_EQ(r.diasTrabajados(), 2);
    // A record an event of which had no position says so in its row.
    EXPECT_EQ(row(r, "a")["sinUbicacion"].toInt(), 1);
    EXPECT_EQ(row(r, "b")["sinUbicacion"].toInt(), 0);
    // A pending record keeps its row with zero billed hours, yet the minimum is still marked as
    // applied: it is 8, equal to the hours worked.
    EXPECT_DOUBLE_EQ(row(r, "d")["horasTrabajadas"].toDouble(), 0);
    EXPECT_EQ(row(r, "d")["minimoAplicado"].toInt(), 1);
    const QVariantMap screen = r.toScreenReportMap();
    EXPECT_EQ(screen.size(), 12);
    EXPECT_EQ(screen["periodKey"], "2025-03-01_2025-03-31");
    EXPECT_EQ(screen["diasTrabajados"].toInt(), 2);
}

TEST_F(MonthlyCalculation, BadRecordsAreSkippedAndCounted)
{
    record("ok", {{"fecha", "2025-03-15"}, {"horasReales", 2.0}});
    record("badday", {{"fecha", "2025-03-15x"}, {"horasReales", 8.0}});
    record("badmin", {{"fecha", "2025-03-16"}, {"horasReales", 8.0}, {"horaMinima", "ocho"}});
    // An exit before the entry with nothing stored is a shift past midnight.
    record("night", {{"fecha", "2025-03-17"}, {"horaEntrada", "22:00"}, {"horaSalida", "02:00"}});
    record("negative", {{"fecha", "2025-03-18"}, {"horasReales", -5.0}, {"horaSalida", "garbage"}});
    const WorkerMonthlyReportResult r = calc();
    // The malformed day and the non-numeric minimum are the two unreadable ones. The record with
    // -5 hours is not among them: it reads as zero and keeps its row, so three rows remain.
    EXPECT_EQ(r.registrosIlegibles, 2);
    EXPECT_DOUBLE_EQ(r.totalHorasReales, 2.0 + 4.0);
    EXPECT_DOUBLE_EQ(r.totalHorasTrabajadas, 2.0 + 4.0);
    EXPECT_EQ(r.registros.size(), 3);
}

TEST_F(MonthlyCalculation, WorkerAndCompanyLookups)
{
    // By account uid when the id is not a worker document.
    record("x", {{"fecha", "2025-03-03"}, {"horasReales", 1.0}, {"workerUid", "u1"}});
    // Here the account uid is passed as the worker id. No worker document has that id, so w1 is
    // found through its uid field.
    EXPECT_EQ(calc(QVariantMap{}, "u1", QString("u1")).registros.size(), 1);

    EXPECT_THROW(calc(QVariantMap{}, "nobody", QString("nouid")), AppException);
    try {
        // Passes without throwing because SetUp stored empresas/c1. The exception is expected from
        // c2, which has a worker but no company document.
        calc(std::nullopt, "w1", QString("u1"));
        put("empresas/c2/trabajadores/w1", {{"nombre", "Ana"}});
        testsupport::run(service_.calculateWorkerReport(std::nullopt, "c2", march_, "w1", {}));
        FAIL() << "missing company";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), "Empresa no encontrada");
    }
    // Company data given: the company document is not needed.
    put("empresas/c3/trabajadores/w9", {{"nombre", "Bea"}});
    EXPECT_EQ(testsupport::run(service_.calculateWorkerReport(QVariantMap{}, "c3", march_, "w9", {})).workerName,
              "Bea");
}

}  // namespace
