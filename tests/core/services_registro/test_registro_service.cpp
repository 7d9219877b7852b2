/*
 * Checks the field maps written when a time record is created, approved, rejected or edited, and
 * then the bulk approval of a worker's pending records. The map tests compare keys, order and
 * value types without a store. The bulk tests use an in-memory store with a company E1 owned by
 * "boss", and take the approver from the registered account or the worker session. Bulk approval
 * works in two steps, a query for candidates and a commit that checks them again, and the tests
 * also call these steps one at a time to change records in between or to make the query fail.
 */
#include "support/ids.h"
#include "errors/app_exception.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "services/registro_service.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"

#include <qcoro/qcorotask.h>

#include <QVariantMap>

#include <gtest/gtest.h>

// Opens the two halves of the bulk approval to the tests: finding the candidates, and approving
// those that still qualify. Only references travel between them, so the second half has to read
// each record's current state itself.
struct RegistroServiceTestAccess {
    // The end date comes before the start date here, as in the service. Both are strings, so the
    // compiler would not notice a swap.
    static QCoro::Task<QList<cloud::DocumentReference>> pendientes(RegistroService& s, QString empresaId,
                                                                   QString fechaFin, QString fechaInicio,
                                                                   QStringList keys)
    {
        return s.pendientesDelTrabajador(testsupport::empresaId(empresaId), fechaFin, fechaInicio, keys);
    }
    static QCoro::Task<int> aprobarSiSiguen(RegistroService& s, QString aprobadoPor,
                                            QList<cloud::DocumentReference> candidatos, QStringList keys)
    {
        return s.aprobarSiSiguenPendientes(aprobadoPor, candidatos, keys);
    }
};

namespace {

// A value that is not a field marker gives a null pointer, so the pointer is tested before the
// kind is read.
bool isServerTimestamp(const QVariant& v)
{
    const cloud::FieldValue* f = cloud::FieldValue::from(v);
    return f && f->kind() == cloud::FieldValue::Kind::ServerTimestamp;
}

// Null, the server-timestamp marker, or an exact value of an exact kind.
enum class Kind { Null, Server, Text, Bool, Int, Double };
// Null and Server entries leave the value out, since their kind says everything that is checked.
struct Expected {
    const char* key;
    Kind kind;
    QVariant value = {};
};

// Compares a field list with the expected one, entry by entry. It returns void because ASSERT_EQ
// leaves the function with a plain return. The label tells which map failed.
void expectFields(const FieldList& actual, const std::vector<Expected>& expected, const char* label)
{
    QStringList keys;
    for (const Expected& e : expected)
        keys.append(QString::fromLatin1(e.key));
    // Keys must match in number and order. On a mismatch the function stops here, as comparing
    // values key by key would only add noise.
    ASSERT_EQ(actual.keys(), keys) << label;
    for (const Expected& e : expected) {
        const QVariant v = actual.value(e.key);
        switch (e.kind) {
        case Kind::Null:
            // An absent value gives an invalid QVariant, so isValid makes sure that null was
            // really put in the list.
            EXPECT_TRUE(cloud::isNullValue(v) && v.isValid()) << label << " " << e.key << " must be written as null";
            break;
        case Kind::Server:
            EXPECT_TRUE(isServerTimestamp(v)) << label << " " << e.key;
            break;
        case Kind::Text:
            EXPECT_EQ(v.typeId(), QMetaType::QString) << label << " " << e.key;
            EXPECT_EQ(v.toString(), e.value.toString()) << label << " " << e.key;
            break;
        case Kind::Bool:
            EXPECT_EQ(v.typeId(), QMetaType::Bool) << label << " " << e.key;
            EXPECT_EQ(v.toBool(), e.value.toBool()) << label << " " << e.key;
            break;
        case Kind::Int:
            // Comparing numbers alone would let 0 and 0.0 pass as equal, so the stored type is
            // checked first.
            EXPECT_EQ(cloud::valueType(v), cloud::ValueType::Integer) << label << " " << e.key;
            EXPECT_EQ(v.toLongLong(), e.value.toLongLong()) << label << " " << e.key;
            break;
        case Kind::Double:
            EXPECT_EQ(cloud::valueType(v), cloud::ValueType::Double) << label << " " << e.key;
            EXPECT_DOUBLE_EQ(v.toDouble(), e.value.toDouble()) << label << " " << e.key;
            break;
        }
    }
}

// The argument tells whether the worker was outside the zone. Inside, the record is approved at
// once by the zone rule; outside, it waits as pending. Both maps carry the same ten keys in the
// same order, with null where nothing applies yet.
TEST(RegistroStateMaps, InitialStateInsideAndOutsideTheZone)
{
    expectFields(RegistroService::buildEstadoInicialData(false),
                 {{"estado", Kind::Text, "aprobado"},
                  {"aprobadoPor", Kind::Text, "system_zone_rule"},
                  {"fechaAprobacion", Kind::Server},
                  {"aprobadoDesde", Kind::Text, "zone_rule"},
                  {"aprobacionMasiva", Kind::Bool, false},
                  {"rechazadoPor", Kind::Null},
                  {"fechaRechazo", Kind::Null},
                  {"editadoPor", Kind::Null},
                  {"fechaEdicion", Kind::Null},
                  {"motivoEdicion", Kind::Null}},
                 "in zone");
    expectFields(RegistroService::buildEstadoInicialData(true),
                 {{"estado", Kind::Text, "pendiente"},
                  {"aprobadoPor", Kind::Null},
                  {"fechaAprobacion", Kind::Null},
                  {"aprobadoDesde", Kind::Null},
                  {"aprobacionMasiva", Kind::Bool, false},
                  {"rechazadoPor", Kind::Null},
                  {"fechaRechazo", Kind::Null},
                  {"editadoPor", Kind::Null},
                  {"fechaEdicion", Kind::Null},
                  {"motivoEdicion", Kind::Null}},
                 "out of zone");
}

// The first argument ends up in accionManualDesde and the second in aprobadoDesde. The two texts
// differ here, so a swap would fail the test. The rejection fields are written as null, which
// clears an earlier rejection.
TEST(RegistroStateMaps, Approval)
{
    expectFields(RegistroService::buildAprobacionData("manual_record_action", "single_admin_action", "u1",
                                                      "pendiente", "Aprobar registro"),
                 {{"estadoAnterior", Kind::Text, "pendiente"},
                  {"estado", Kind::Text, "aprobado"},
                  {"aprobadoPor", Kind::Text, "u1"},
                  {"fechaAprobacion", Kind::Server},
                  {"aprobacionMasiva", Kind::Bool, false},
                  {"aprobadoDesde", Kind::Text, "single_admin_action"},
                  {"motivoCambioEstado", Kind::Text, "Aprobar registro"},
                  {"accionManualDesde", Kind::Text, "manual_record_action"},
                  {"rechazadoPor", Kind::Null},
                  {"fechaRechazo", Kind::Null}},
                 "approval");
    // The optional last argument marks a bulk approval. The call above leaves it out and gets
    // false.
    EXPECT_TRUE(RegistroService::buildAprobacionData("a", "b", "c", "d", "e", true).value("aprobacionMasiva").toBool());
}

// The reason is written twice, as notas and as motivoCambioEstado. The previous state here is
// "aprobado", so the approval fields have to be set to null or the record would keep its old
// approver.
TEST(RegistroStateMaps, RejectionWritesIntegerZeroHoursAndClearsApproval)
{
    expectFields(RegistroService::buildRechazoData("aprobado", "Fuera de horario", "admin"),
                 {{"estadoAnterior", Kind::Text, "aprobado"},
                  {"estado", Kind::Text, "rechazado"},
                  {"notas", Kind::Text, "Fuera de horario"},
                  {"horasTrabajadas", Kind::Int, 0},
                  {"horasReales", Kind::Int, 0},
                  {"rechazadoPor", Kind::Text, "admin"},
                  {"fechaRechazo", Kind::Server},
                  {"motivoCambioEstado", Kind::Text, "Fuera de horario"},
                  {"accionManualDesde", Kind::Text, "manual_record_action"},
                  {"aprobadoPor", Kind::Null},
                  {"fechaAprobacion", Kind::Null},
                  {"aprobacionMasiva", Kind::Bool, false},
                  {"aprobadoDesde", Kind::Null}},
                 "rejection");
}

// Times are stored as given: "8:0" is not padded to "08:00". Hours stay doubles even when whole,
// so 8.0 must not turn into an integer.
TEST(RegistroStateMaps, Edit)
{
    expectFields(RegistroService::buildEdicionData("u2", QStringLiteral("pendiente"), "8:0", "17:30", true, 8.0,
                                                   7.5, "Olvidó fichar"),
                 {{"estadoAnterior", Kind::Text, "pendiente"},
                  {"horaEntrada", Kind::Text, "8:0"},
                  {"horaSalida", Kind::Text, "17:30"},
                  {"horasTrabajadas", Kind::Double, 8.0},
                  {"horasReales", Kind::Double, 7.5},
                  {"minimoAplicado", Kind::Bool, true},
                  {"notas", Kind::Text, "Olvidó fichar"},
                  {"estado", Kind::Text, "editado"},
                  {"editadoPor", Kind::Text, "u2"},
                  {"fechaEdicion", Kind::Server},
                  {"motivoEdicion", Kind::Text, "Olvidó fichar"},
                  {"accionManualDesde", Kind::Text, "manual_time_edit"}},
                 "edit with note");
    // Without a previous state the key estadoAnterior is left out altogether, giving 11 keys
    // instead of 12. An empty note is stored as empty text in notas, but as null in motivoEdicion.
    expectFields(RegistroService::buildEdicionData("u2", std::nullopt, "08:00", "12:00", false, 4.0, 4.0, ""),
                 {{"horaEntrada", Kind::Text, "08:00"},
                  {"horaSalida", Kind::Text, "12:00"},
                  {"horasTrabajadas", Kind::Double, 4.0},
                  {"horasReales", Kind::Double, 4.0},
                  {"minimoAplicado", Kind::Bool, false},
                  {"notas", Kind::Text, ""},
                  {"estado", Kind::Text, "editado"},
                  {"editadoPor", Kind::Text, "u2"},
                  {"fechaEdicion", Kind::Server},
                  {"motivoEdicion", Kind::Null},
                  {"accionManualDesde", Kind::Text, "manual_time_edit"}},
                 "edit without note or previous state");
}

// --- Bulk approval against the embedded store -----------------------------------

class BulkApprovalTest : public ::testing::Test {
protected:
    // The approver "boss" owns E1; the services find the store and the
    // account where the program registers them.
    void SetUp() override
    {
        // The session is static and outlives a test, so each test starts by clearing it.
        AuthProvider::resetForTesting();
        db_ = cloud::Database::openInMemory();
        scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
        platform::AccountUser boss;
        boss.uid = "boss";
        // The locator and the fixture share this account object, so a test can change the
        // signed-in user later by assigning to it.
        accounts_->user = boss;
        testsupport::run(db_->doc("empresas/E1").set({{"nombre", "E1"}, {"superAdminUid", "boss"}}));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp.
        scopedAccounts_.reset();
        scopedDb_.reset();
    }

    // Writes one record with only the fields the approval depends on, plus an entry time. The
    // state is free text, so tests can also store spellings that must not match.
    void put(const QString& id, const QString& worker, const QString& fecha, const QString& estado)
    {
        QVariantMap data = {{"fecha", fecha}, {"estado", estado}, {"horaEntrada", "08:00:00"}};
        // A null string leaves the field out entirely, which is how a record without a worker is
        // made.
        if (!worker.isNull())
            data["workerUid"] = worker;
        testsupport::run(db_->doc("empresas/E1/registros/" + id).set(data));
    }

    QVariantMap read(const QString& id)
    {
        return testsupport::run(db_->doc("empresas/E1/registros/" + id).get()).data();
    }

    // Takes the dates in calendar order and swaps them for the service, which wants the end date
    // first. The result is the number of records approved.
    int approve(const QString& desde, const QString& hasta, const QStringList& keys)
    {
        // No approver is passed in. The service works it out from the registered account or the
        // session, which is why the tests expect "boss".
        RegistroService service(db_);
        return testsupport::run(service.aprobarPendientesPorTrabajador("E1", hasta, desde, keys));
    }

    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<testsupport::FakeAccounts> accounts_ = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
};

// Both ends of the range count: "a" lies on the first day and "c" on the last. Dates in
// year-month-day form sort as text just as they do in the calendar. Worker keys and states match
// exactly, so "W1" and "Pendiente" are left out.
TEST_F(BulkApprovalTest, ApprovesOnlyThisWorkersPendingRecordsInRange)
{
    put("a", "w1", "2026-03-01", "pendiente");
    put("b", "u1", "2026-03-15", "pendiente");  // the worker's account uid
    put("c", "w1", "2026-03-31", "pendiente");
    put("d", "w2", "2026-03-10", "pendiente");        // another worker
    put("e", "W1", "2026-03-10", "pendiente");        // differs only in case
    put("f", "w1", "2026-03-10", "rechazado");        // not pending
    put("g", "w1", "2026-03-10", "Pendiente");
    put("h", QString(), "2026-03-10", "pendiente");   // no worker
    put("i", "w1", "2026-04-01", "pendiente");        // outside the range
    put("j", "w1", "2026-02-28", "pendiente");

    EXPECT_EQ(approve("2026-03-01", "2026-03-31", {"w1", "u1"}), 3);

    for (const char* id : {"a", "b", "c"}) {
        const QVariantMap r = read(id);
        EXPECT_EQ(r["estado"], "aprobado") << id;
        EXPECT_EQ(r["estadoAnterior"], "pendiente") << id;
        EXPECT_EQ(r["aprobadoPor"], "boss") << id;
        EXPECT_EQ(r["aprobacionMasiva"], true) << id;
        EXPECT_EQ(r["aprobadoDesde"], "bulk_worker_action") << id;
        EXPECT_EQ(r["accionManualDesde"], "bulk_worker_action") << id;
        EXPECT_EQ(r["motivoCambioEstado"], QString::fromUtf8("Aprobación masiva")) << id;
        // The approval map carries a server-timestamp marker. Once stored, it must read back as a
        // real timestamp.
        EXPECT_EQ(r["fechaAprobacion"].typeId(), qMetaTypeId<cloud::Timestamp>()) << id;
        EXPECT_TRUE(cloud::isNullValue(r["rechazadoPor"]) && r.contains("rechazadoPor")) << id;
    }
    // The approval writes aprobadoPor, so its absence shows that the record was not approved by
    // this call.
    for (const char* id : {"d", "e", "f", "g", "h", "i", "j"})
        EXPECT_FALSE(read(id).contains("aprobadoPor")) << id << " must stay untouched";
    EXPECT_EQ(read("f")["estado"], "rechazado");
}

// A range whose two ends are the same day is valid and covers that day, not an empty span.
TEST_F(BulkApprovalTest, OneDayUsesThatDayOnly)
{
    put("a", "w1", "2026-03-10", "pendiente");
    put("b", "w1", "2026-03-11", "pendiente");
    EXPECT_EQ(approve("2026-03-10", "2026-03-10", {"w1"}), 1);
    EXPECT_EQ(read("a")["estado"], "aprobado");
    EXPECT_EQ(read("b")["estado"], "pendiente");
}

TEST_F(BulkApprovalTest, NothingToDoReturnsZeroWithoutTouchingTheStore)
{
    put("a", "w1", "2026-03-10", "aprobado");
    put("b", "w9", "2026-03-10", "pendiente");
    // No worker: nothing matches, nothing is written.
    EXPECT_EQ(approve("2026-03-01", "2026-03-31", {}), 0);
    EXPECT_EQ(read("b")["estado"], "pendiente");

    // With keys but no pending record: the query runs, no commit follows.
    EXPECT_EQ(approve("2026-03-01", "2026-03-31", {"w1"}), 0);
    EXPECT_EQ(read("a")["estado"], "aprobado");
}

// Four records are pending when the query runs. Before the commit, one is rejected, one edited and
// one deleted, so only "c" may be approved and the count must be 1.
TEST_F(BulkApprovalTest, RecordChangedAfterTheQueryIsLeftAlone)
{
    put("a", "w1", "2026-03-10", "pendiente");
    put("b", "w1", "2026-03-11", "pendiente");
    put("c", "w1", "2026-03-12", "pendiente");
    put("d", "w1", "2026-03-13", "pendiente");

    RegistroService service(db_);
    const auto candidatos = testsupport::run(
        RegistroServiceTestAccess::pendientes(service, "E1", "2026-03-31", "2026-03-01", {"w1"}));
    // Makes sure that all four were candidates. Otherwise the records left alone below would prove
    // nothing about the second check.
    ASSERT_EQ(candidatos.size(), 4);
    testsupport::run(db_->doc("empresas/E1/registros/d").remove());  // deleted meanwhile: not recreated

    // Another administrator rejects one record and edits another before the
    // approval commits.
    testsupport::run(db_->doc("empresas/E1/registros/a")
                         .update(RegistroService::buildRechazoData("pendiente", "No", "other").toMap()));
    testsupport::run(db_->doc("empresas/E1/registros/b")
                         .update(RegistroService::buildEdicionData("other", QStringLiteral("pendiente"), "08:00",
                                                                   "12:00", false, 4.0, 4.0, "")
                                     .toMap()));
    // The worker keys are passed again, along with the references found earlier.
    const int approved = testsupport::run(RegistroServiceTestAccess::aprobarSiSiguen(service, "boss", candidatos, {"w1"}));

    EXPECT_EQ(approved, 1);
    EXPECT_EQ(read("a")["estado"], "rechazado");
    EXPECT_EQ(read("a")["rechazadoPor"], "other");
    EXPECT_EQ(read("b")["estado"], "editado");
    EXPECT_FALSE(read("b").contains("aprobadoPor"));
    EXPECT_EQ(read("c")["estado"], "aprobado");
    // An approval written without first checking that the record exists could bring "d" back as a
    // document holding only approval fields.
    EXPECT_FALSE(testsupport::run(db_->doc("empresas/E1/registros/d").get()).exists());
}

TEST_F(BulkApprovalTest, ManyRecordsAreSplitAcrossCommits)
{
    // Two full chunks and a remainder of 37, whatever the chunk size is. With a chunk of 100, for
    // example, this would be 237 records in three parts.
    const int total = RegistroService::kBulkChunkSize * 2 + 37;
    cloud::WriteBatch batch = db_->batch();
    int inBatch = 0;
    for (int i = 0; i < total; ++i) {
        batch.set(db_->doc(QStringLiteral("empresas/E1/registros/r%1").arg(i)),
                  {{"fecha", "2026-03-05"}, {"estado", "pendiente"}, {"workerUid", "w1"}});
        // The setup writes in batches of its own, of 400 records, and starts a new batch after
        // each commit.
        if (++inBatch == 400) {
            testsupport::run(batch.commit());
            batch = db_->batch();
            inBatch = 0;
        }
    }
    // Writes what is left after the last full batch of 400.
    testsupport::run(batch.commit());

    // The count must add up over all the chunks, not report just the last one.
    EXPECT_EQ(approve("2026-03-01", "2026-03-31", {"w1"}), total);
    const qint64 left = testsupport::run(db_->collection("empresas/E1/registros")
                                             .whereEqualTo("estado", "pendiente")
                                             .count());
    EXPECT_EQ(left, 0);
}

TEST_F(BulkApprovalTest, FailingQueryReachesTheCaller)
{
    put("a", "w1", "2026-03-10", "pendiente");
    RegistroService service(db_);
    // Calling the query step directly makes the injected failure meet the query itself, not some
    // other store access of the full approval.
    db_->failNextOperations(QString::fromLatin1(cloud::errc::Unavailable));
    EXPECT_THROW(testsupport::run(RegistroServiceTestAccess::pendientes(service, "E1", "2026-03-31", "2026-03-01",
                                                                        {"w1"})),
                 cloud::StoreError);
    // This read works without clearing the failure first, as the query has already used it up.
    EXPECT_EQ(read("a")["estado"], "pendiente");
}

// Who approves is the acting identity, and only with the bulk right: a
// supervisor (approves one by one) or nobody is refused before anything is
// written. A supervisor's worker session on this device approves as
// "worker:{id}" only with an owner's right, which it never has.
TEST_F(BulkApprovalTest, RefusedWithoutTheBulkRightAndNothingWritten)
{
    put("a", "w1", "2026-03-10", "pendiente");
    // Replaces the company document from SetUp: "boss" stays the owner, while "sup" and worker w7
    // are added as administrators without owning it.
    testsupport::run(db_->doc("empresas/E1").set({{"nombre", "E1"}, {"superAdminUid", "boss"},
                                                 {"admins", QVariantList{"sup"}}, {"adminWorkerIds", QVariantList{"w7"}}}));
    testsupport::run(db_->doc("empresas/E1/trabajadores/w7").set({{"nombre", "Supervisor"}, {"activo", true}}));

    platform::AccountUser sup;
    sup.uid = "sup";
    // Each case sets up one identity: an account, none at all, or a worker session without an
    // account.
    const struct {
        const char* label;
        std::optional<platform::AccountUser> account;
        bool workerSession;
    } cases[] = {{"supervisor account", sup, false}, {"nobody", std::nullopt, false}, {"supervisor worker session", std::nullopt, true}};
    for (const auto& c : cases) {
        accounts_->user = c.account;
        // Clears the session left by the previous case, so it has to come before the worker
        // session is filled in.
        AuthProvider::resetForTesting();
        if (c.workerSession) {
            AuthProvider::workerId = QStringLiteral("w7");
            AuthProvider::empresaId = QStringLiteral("E1");
            // Even with the administrator flag set, the session must be refused.
            AuthProvider::esAdmin = true;
        }
        try {
            approve("2026-03-01", "2026-03-31", {"w1"});
            // Records the failure without leaving the test, so the remaining cases and the final
            // reset still run.
            ADD_FAILURE() << c.label << " was allowed";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), "permission-denied") << c.label;
        }
        // The refusal must come before the write: an exception thrown after a commit would leave
        // the record approved.
        EXPECT_EQ(read("a")["estado"], "pendiente") << c.label;
    }
    // The last case leaves w7 signed in, and tests outside this fixture do not go through its
    // SetUp.
    AuthProvider::resetForTesting();
}

}  // namespace
