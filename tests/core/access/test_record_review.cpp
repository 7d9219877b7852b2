// One record through approve, reject, correct and bulk approval: what each
// step stores, what it keeps, and that a failing store leaves it as it was.

#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/records/registro_review_service.h"
#include "services/registro_service.h"

#include <string_view>

using namespace accesstest;

namespace {

TEST(RecordTimes, ValidationTable)
{
    struct Case {
        const char* typed;
        const char* stored;  // nullptr: refused
    };
    // Hours and minutes may have a single digit and the seconds may be left out, but the stored
    // form is padded and has all three parts. Surrounding spaces are dropped. Parts out of range,
    // a sign, a letter, a three-digit hour and anything other than two or three parts are refused.
    const Case cases[] = {
        {"8:00", "08:00:00"}, {"08:05:09", "08:05:09"}, {" 23:59:59 ", "23:59:59"}, {"0:0", "00:00:00"},
        {"24:00", nullptr},   {"12:60", nullptr},       {"12:30:60", nullptr},      {"-1:00", nullptr},
        {"8", nullptr},       {"8:00:00:00", nullptr},  {"ocho", nullptr},          {"", nullptr},
        {"8:3a", nullptr},    {"123:00", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = RegistroService::normalizarHora(QString::fromUtf8(c.typed));
        // The failure message may dereference got, because it is evaluated only when the check
        // fails, which means that a value is there.
        if (c.stored)
            EXPECT_EQ(got.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.stored)) << c.typed;
        else
            EXPECT_FALSE(got) << c.typed << " gave " << got->toStdString();
    }
}

TEST(RecordTimes, WorkedHoursInWholeMinutes)
{
    EXPECT_DOUBLE_EQ(*RegistroService::calcularHorasReales("8:00", "16:30"), 8.5);
    // 119 seconds contain one whole minute, so the result is 1/60 of an hour and the other 59
    // seconds are dropped.
    EXPECT_DOUBLE_EQ(*RegistroService::calcularHorasReales("8:00:00", "8:01:59"), 1.0 / 60);
    // The end must be later than the start. Equal or reversed times give no value, so a shift
    // across midnight is not computed, and neither is one with an unreadable time such as 25:00.
    EXPECT_FALSE(RegistroService::calcularHorasReales("9:00", "9:00"));
    EXPECT_FALSE(RegistroService::calcularHorasReales("17:00", "9:00"));
    EXPECT_FALSE(RegistroService::calcularHorasReales("9:00", "25:00"));
    // The minimum is a floor: 2 hours under a minimum of 4 are billed as 4 and flagged, while 5
    // hours are above it and carry no flag.
    const auto horas = RegistroService::horasFacturables(2.0, 4.0);
    EXPECT_DOUBLE_EQ(horas.horasTrabajadas, 4.0);
    EXPECT_TRUE(horas.minimoAplicado);
    EXPECT_FALSE(RegistroService::horasFacturables(5.0, 4.0).minimoAplicado);
}

// A record of an inactive worker still shows that worker (and his minimum);
// only a record matching nobody is an administrator's.
TEST(RecordOwner, ActiveFirstThenInactiveThenNobody)
{
    const auto worker = [](const char* id, const char* uid, bool activo, double minimo) {
        TrabajadorModel t;
        t.id = QString::fromLatin1(id);
        t.uid = QString::fromLatin1(uid);
        t.activo = activo;
        t.minimoHoras = minimo;
        return t;
    };
    // "old" and "new" share a uid and the inactive one comes first, so taking the first match for
    // that uid would return the wrong worker.
    const QList<TrabajadorModel> ws{worker("old", "ana@x.com", false, 6), worker("w2", "", true, 0),
                                    worker("new", "ana@x.com", true, 2)};
    // A document id names one worker directly, so the inactive one is found even though an active
    // worker has the same uid.
    EXPECT_EQ(RegistroReviewService::trabajadorDe("old", ws)->minimoHoras, 6);
    EXPECT_FALSE(RegistroReviewService::trabajadorDe("old", ws)->activo);
    EXPECT_EQ(RegistroReviewService::trabajadorDe("ana@x.com", ws)->id, "new");
    EXPECT_EQ(RegistroReviewService::trabajadorDe("w2", ws)->id, "w2");
    EXPECT_EQ(RegistroReviewService::trabajadorDe("admin-uid", ws), nullptr);
    // "w2" has an empty uid, and an empty key must not match it.
    EXPECT_EQ(RegistroReviewService::trabajadorDe("", ws), nullptr);
}

// The index a long list looks its records' workers up in answers as the
// one-by-one lookup does, key for key.
TEST(RecordOwner, TheIndexAnswersAsTheLookupForEveryKey)
{
    const auto worker = [](const char* id, const char* uid, bool activo) {
        TrabajadorModel t;
        t.id = QString::fromLatin1(id);
        t.uid = QString::fromLatin1(uid);
        t.activo = activo;
        return t;
    };
    // The list holds keys that clash: one uid shared by an inactive and an active worker, one
    // shared by two inactive workers, and "w2", which is one worker's id and another's uid. "w5"
    // has spaces around both its id and its uid.
    const QList<TrabajadorModel> ws{worker("old", "ana@x.com", false), worker("w2", "", true),
                                    worker("new", "ana@x.com", true),  worker("gone", "luis", false),
                                    worker("gone2", "luis", false),    worker(" w5 ", " pepe@x.com ", true),
                                    worker("w6", "w2", true)};
    const auto index = RegistroReviewService::trabajadoresPorClave(ws);
    for (const char* key : {"old", "ana@x.com", "new", "w2", "luis", "gone", "gone2", "w5", "pepe@x.com", " w5 ", "w6",
                            "admin-uid", ""}) {
        const QString k = QString::fromLatin1(key);
        // This compares pointers, so both ways must reach the same element of ws and not just an
        // equal worker. A key absent from the index counts as nullptr.
        EXPECT_EQ(index.value(k, nullptr), RegistroReviewService::trabajadorDe(k, ws)) << key;
    }
    // Neither worker with this uid is active, so the earlier one in the list wins.
    EXPECT_EQ(index.value(QStringLiteral("luis"))->id, "gone");
    // A match on the document id comes before a match on the uid, which would have given "w6".
    EXPECT_EQ(index.value(QStringLiteral("w2"))->id, "w2");
}

// Starts each test with one pending four-hour record "r" that carries a note by the worker, and
// with the company's super administrator signed in. Tests that count records must include "r" in
// their totals.
class RecordReviewTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E", {{"superAdminUid", "boss"}});
        put("empresas/E/registros/r", {{"workerUid", "w1"},
                                       {"fecha", "2026-03-10"},
                                       {"estado", "pendiente"},
                                       {"horaEntrada", "08:00:00"},
                                       {"horaSalida", "12:00:00"},
                                       {"horasTrabajadas", 4.0},
                                       {"horasReales", 4.0},
                                       {"notas", "salí antes por médico"}});
        signIn("boss");
        service_.emplace(db_);
    }
    QVariantMap r()
    {
        return read("empresas/E/registros/r");
    }
    // Optional so that it can be built in SetUp, once the base fixture has been set up.
    std::optional<RegistroService> service_;
};

TEST_F(RecordReviewTest, StateMachineThroughRejectApproveCorrect)
{
    // The reason is trimmed and stored in its own field, apart from the worker's note. The worked
    // hours drop to zero, so a later approval has to restore them.
    run(service_->rechazarRegistro("E", "r", "  fuera de zona "));
    QVariantMap d = r();
    EXPECT_EQ(d["estado"].toString(), "rechazado");
    EXPECT_EQ(d["estadoAnterior"].toString(), "pendiente");
    EXPECT_EQ(d["motivoCambioEstado"].toString(), "fuera de zona");
    EXPECT_EQ(d["notas"].toString(), "salí antes por médico") << "the worker's note survives a rejection";
    EXPECT_EQ(d["horasTrabajadas"].toDouble(), 0);
    EXPECT_EQ(d["rechazadoPor"].toString(), "boss");

    // Approving the rejected record gives its four hours back, with the
    // worker's minimum of 6.
    run(service_->aprobarRegistro("E", "r", "Aprobar registro", 6.0));
    // r() returns a copy of the record as stored at that moment, so d has to be read again after
    // each step.
    d = r();
    EXPECT_EQ(d["estado"].toString(), "aprobado");
    EXPECT_EQ(d["estadoAnterior"].toString(), "rechazado");
    EXPECT_DOUBLE_EQ(d["horasReales"].toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(d["horasTrabajadas"].toDouble(), 6.0);
    EXPECT_TRUE(d["minimoAplicado"].toBool());
    EXPECT_TRUE(cloud::isNullValue(d["rechazadoPor"]));
    EXPECT_EQ(d["aprobadoPor"].toString(), "boss");

    // Approving an approved record leaves its hours alone.
    put("empresas/E/registros/r",
        {{"estado", "aprobado"}, {"horasTrabajadas", 3.5}, {"horaEntrada", "08:00"}, {"horaSalida", "09:00"}});
    // The times span one hour, so a recalculation would show up as 1.0 in place of 3.5.
    run(service_->aprobarRegistro("E", "r", "ok"));
    EXPECT_DOUBLE_EQ(r()["horasTrabajadas"].toDouble(), 3.5);

    // From 07:05:00 to 15:35:20 is 8 h 30 min 20 s; the seconds beyond the last whole minute are
    // dropped, which leaves 510 minutes, or 8.5 hours. A minimum of 0 adds nothing.
    const auto horas = run(service_->corregirHoras("E", "r", " 7:5 ", "15:35:20", " olvidó fichar ", 0));
    d = r();
    EXPECT_EQ(d["estado"].toString(), "editado");
    EXPECT_EQ(d["estadoAnterior"].toString(), "aprobado");
    EXPECT_EQ(d["horaEntrada"].toString(), "07:05:00");
    EXPECT_EQ(d["horaSalida"].toString(), "15:35:20");
    EXPECT_DOUBLE_EQ(d["horasReales"].toDouble(), 8.5);
    EXPECT_DOUBLE_EQ(d["horasTrabajadas"].toDouble(), horas.horasTrabajadas);
    // Unlike a rejection reason, the text given with a correction goes into the note field,
    // trimmed.
    EXPECT_EQ(d["notas"].toString(), "olvidó fichar");
    EXPECT_EQ(d["editadoPor"].toString(), "boss");
}

// All the attempts share one record, and a single comparison at the end covers them. Among the
// refused times, 9:00 to 9:00:30 is in the right order but contains no whole minute, so it is
// refused like a reversed pair.
TEST_F(RecordReviewTest, RefusalsAndFailuresWriteNothing)
{
    const QVariantMap before = r();
    // Runs one call and turns its outcome into a code, whether the service refused it or the store
    // failed. "none" means that nothing was thrown, so an unexpected success shows up as a
    // mismatch.
    const auto code = [&](auto task) {
        try {
            run(std::move(task));
        } catch (const AppException& e) {
            return e.code();
        } catch (const cloud::StoreError& e) {
            return e.code();
        }
        return QStringLiteral("none");
    };
    // Unreadable or reversed times.
    for (const auto& [in, out] : {std::pair{"25:00", "26:00"}, {"9:00", "8:59"}, {"9:00", "9:00:30"}, {"", "9:00"}})
        EXPECT_EQ(code(service_->corregirHoras("E", "r", in, out, {}, 0)), "invalid-argument") << in << "-" << out;
    EXPECT_EQ(code(service_->aprobarRegistro("E", "missing", "x")), "not-found");
    // A store that fails on commit.
    backend_->commitsBeforeFailure = 0;
    // The arguments of these three calls are valid, so each gets as far as the commit and fails
    // there.
    EXPECT_EQ(code(service_->aprobarRegistro("E", "r", "x")), "unavailable");
    EXPECT_EQ(code(service_->rechazarRegistro("E", "r", "x")), "unavailable");
    EXPECT_EQ(code(service_->corregirHoras("E", "r", "8:00", "9:00", {}, 0)), "unavailable");
    backend_->commitsBeforeFailure = -1;
    // Comparing the whole map also catches a field that was added or only partly updated.
    EXPECT_EQ(r(), before);
}

// The calendar's day counts: a busy day is counted on the store's own
// thread, a quiet one wherever the store likes, and either way each day's
// states are those the month's records give when read whole (an unknown
// state counts as pending), for every worker or for one.
TEST_F(RecordReviewTest, BusyAndQuietDaysAreCountedAsTheirRecordsRead)
{
    static const char* const kEstados[] = {"pendiente", "aprobado", "rechazado", "editado", "otro"};
    // Gives the state under which a record is expected to be counted. The string_view makes ==
    // compare the text; two const char pointers would compare addresses.
    const auto contado = [](const char* estado) {
        return QString::fromLatin1(std::string_view(estado) == "otro" ? "pendiente" : estado);
    };
    QHash<QString, QHash<QString, int>> todos;
    QHash<QString, QHash<QString, int>> deW1;
    // The record from SetUp is in the same month and belongs to w1, so both tallies start with it.
    ++todos["2026-03-10"]["pendiente"];
    ++deW1["2026-03-10"]["pendiente"];
    cloud::WriteBatch batch = db_->batch();
    // Writes a record and updates the expected tallies together, so they cannot drift apart.
    // Workers repeat every 3 records and states every 5, so each worker gets every state.
    const auto add = [&](const QString& id, const QString& fecha, int i) {
        const QString worker = i % 3 == 0 ? QStringLiteral("w1") : QStringLiteral("w2");
        batch.set(db_->doc(QStringLiteral("empresas/E/registros/") + id),
                  {{"workerUid", worker}, {"fecha", fecha}, {"estado", kEstados[i % 5]}});
        ++todos[fecha][contado(kEstados[i % 5])];
        if (worker == QLatin1String("w1"))
            ++deW1[fecha][contado(kEstados[i % 5])];
    };
    for (int i = 0; i < 250; ++i)
        add(QStringLiteral("b%1").arg(i), QStringLiteral("2026-03-12"), i);
    for (int i = 0; i < 7; ++i)
        add(QStringLiteral("q%1").arg(i), QStringLiteral("2026-03-20"), i);
    // Another month's record counts in neither.
    batch.set(db_->doc("empresas/E/registros/abril"), {{"workerUid", "w1"}, {"fecha", "2026-04-12"}});
    run(batch.commit());
    // The whole-month read is checked against the tallies first; the per-day results below are
    // then held to the same numbers.
    ASSERT_EQ(run(RegistroReviewService(db_).estadosDelMes("E", 2026, 3)), todos);

    struct Case {
        const char* name;
        QStringList keys;
        const QHash<QString, QHash<QString, int>>& expected;
        // On the 12th each of the five stored states occurs 50 times. A total of 250 less 50
        // approved, 50 rejected and 50 edited leaves 100 pending, which already includes the 50
        // unknown ones.
        int countsOfMany;  // the busy day's total and three states, when it is busy
    };
    const Case cases[] = {
        {"every worker: the 12th is busy", {}, todos, 4},
        {"w1 alone: 84 records on the 12th, a quiet day", {"w1"}, deW1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QString, QHash<QString, int>> got;
        int days = 0;
        RegistroReviewService::DiaListener onDia = [&](const QString& fecha, const QHash<QString, int>& estados) {
            ++days;
            // The tallies have no entry for a day without records, so storing an empty one here
            // would break the comparison.
            if (!estados.isEmpty())
                got.insert(fecha, estados);
            return true;
        };
        // The counter keeps running from one case to the next, so only the difference belongs to
        // this call.
        const int before = backend_->countsOfMany;
        run(RegistroReviewService(db_).estadosPorDia("E", 2026, 3, onDia, c.keys));
        // March has 31 days, and the listener is called for the empty ones too.
        EXPECT_EQ(days, 31);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(backend_->countsOfMany - before, c.countsOfMany);
    }
}

TEST_F(RecordReviewTest, SixHundredPendingApprovedInChunks)
{
    cloud::WriteBatch first = db_->batch();
    for (int i = 0; i < 300; ++i)
        first.set(db_->doc(QStringLiteral("empresas/E/registros/p%1").arg(i, 3, 10, QLatin1Char('0'))),
                  {{"workerUid", "w1"},
                   {"fecha", QStringLiteral("2026-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))},
                   {"estado", "pendiente"}});
    run(first.commit());
    cloud::WriteBatch batch = db_->batch();
    for (int i = 300; i < 600; ++i)
        batch.set(db_->doc(QStringLiteral("empresas/E/registros/p%1").arg(i, 3, 10, QLatin1Char('0'))),
                  {{"workerUid", "w1"},
                   {"fecha", QStringLiteral("2026-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))},
                   {"estado", "pendiente"}});
    batch.set(db_->doc("empresas/E/registros/otro"),
              {{"workerUid", "w2"}, {"fecha", "2026-03-10"}, {"estado", "pendiente"}});
    run(batch.commit());
    // Taken after both seed batches, so that only the approval's own commits are counted.
    const int commits = backend_->commits;
    // The 600 seeded records plus the one from SetUp make 601. The later date is passed first, and
    // the range must still cover the month.
    EXPECT_EQ(run(service_->aprobarPendientesPorTrabajador("E", "2026-03-31", "2026-03-01", {"w1"})), 601);
    // 601 records split into 400 and 201.
    EXPECT_EQ(backend_->commits - commits, 2) << "two chunks of at most 400";
    EXPECT_EQ(read("empresas/E/registros/p599")["aprobadoPor"].toString(), "boss");
    // This record is pending and inside the range, so the worker is all that keeps it out.
    EXPECT_EQ(read("empresas/E/registros/otro")["estado"].toString(), "pendiente");
}

}  // namespace
