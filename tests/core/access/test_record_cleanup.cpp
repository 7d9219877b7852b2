/*
 * Checks how one worker's records are counted and deleted within a company, along with the samples
 * that point to them and the audit entry a deletion leaves. Each fixture test signs in as the
 * company's super administrator, seeds the store directly, runs the service and compares the
 * totals it returns with what the store then holds. A record belongs to the worker if it carries
 * either the worker document id or the account uid, so some seeds mix both with an unrelated
 * worker. Read and commit counters and an injected commit failure in the backend expose the
 * batching, which totals alone would not show.
 */
#include "access_fixture.h"

#include "services/admin_audit_service.h"
#include "services/worker_record_cleanup_service.h"

using namespace accesstest;

namespace {

QDateTime day(int y, int m, int d, int h = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0));
}

class CleanupTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E", {{"superAdminUid", "boss"}});
        signIn("boss");
        cleanup_ = std::make_unique<WorkerRecordCleanupService>();
        audit_ = std::make_unique<AdminAuditService>();
    }

    // Records of worker document "w1" (account "acc1") and of someone else,
    // written in one batch per call.
    void seed(int count, const QString& prefix, const QString& workerUid, const QString& fecha, int samplesEach = 0)
    {
        cloud::WriteBatch batch = db_->batch();
        for (int i = 0; i < count; ++i) {
            // Padding to four digits keeps text order equal to numeric order (a0009 before a0010).
            // The prefix keeps the ids of separate calls apart; reusing one within a test would
            // write over the earlier records.
            const QString id = QStringLiteral("%1%2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
            batch.set(db_->doc("empresas/E/registros/" + id), {{"workerUid", workerUid}, {"fecha", fecha}});
            for (int s = 0; s < samplesEach; ++s)
                batch.set(db_->doc(QStringLiteral("empresas/E/ubicaciones/%1_%2").arg(id).arg(s)),
                          {{"registroId", id}});
        }
        testsupport::run(batch.commit());
    }

    // Counts the whole collection, whoever its documents belong to, so expected values include the
    // unrelated worker's seeds.
    int remaining(const QString& collection)
    {
        return int(testsupport::run(db_->collection("empresas/E/" + collection).count()));
    }

    QList<QVariantMap> history()
    {
        QList<QVariantMap> out;
        const cloud::QuerySnapshot snap = testsupport::run(db_->collection("empresas/E/historial_admin").get());
        for (const auto& doc : snap.docs())
            out.append(doc.data());
        return out;
    }

    // Held by pointer so that SetUp can build them after the sign-in; plain members would be
    // constructed before SetUp runs.
    std::unique_ptr<WorkerRecordCleanupService> cleanup_;
    std::unique_ptr<AdminAuditService> audit_;
};

TEST(CleanupHelpers, ChunksAndDates)
{
    QStringList ids;
    for (int i = 0; i < 23; ++i)
        ids.append(QString::number(i));
    // A chunk holds ten ids: 23 ids make two full chunks and a last one of three, and an empty
    // list makes no chunk at all.
    const auto chunks = WorkerRecordCleanupService::_chunkStrings(ids);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[2], (QStringList{"20", "21", "22"}));
    EXPECT_TRUE(WorkerRecordCleanupService::_chunkStrings({}).isEmpty());
    EXPECT_EQ(WorkerRecordCleanupService::_normalizeDate(day(2026, 3, 5, 17)).time(), QTime(0, 0));
}

TEST_F(CleanupTest, CountsByMonthRangeAndAllTimeAcrossBothIdentities)
{
    seed(3, "a", "w1", "2026-02-28", 2);
    seed(2, "b", "acc1", "2026-03-01", 1);
    seed(2, "c", "w1", "2026-03-31");
    seed(1, "d", "w1", "2026-04-01", 3);
    seed(4, "z", "other", "2026-03-15", 1);

    struct Case {
        const char* label;
        std::optional<QDateTime> start, end;
        int registros, ubicaciones;
    };
    // Both end dates are inclusive and the hour is ignored: "month" starts at 15:00 on 1 March yet
    // takes that day's two b records, plus the two c records of the 31st. "range" takes three a
    // and two b records, with 3*2 + 2*1 = 8 samples. "all" gives 3+2+2+1 = 8 records and 6+2+0+3 =
    // 11 samples.
    const Case cases[] = {
        {"month", day(2026, 3, 1, 15), day(2026, 3, 31, 23), 4, 2},
        {"range", day(2026, 2, 28), day(2026, 3, 1), 5, 8},
        {"all", std::nullopt, std::nullopt, 8, 11},
        {"nothing", day(2027, 1, 1), std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        const int reads = backend_->reads;
        const auto s = run(cleanup_->countWorkerRecords("E", "w1", QString("acc1"), c.start, c.end));
        EXPECT_EQ(s.registrosDeleted, c.registros) << c.label;
        EXPECT_EQ(s.ubicacionesDeleted, c.ubicaciones) << c.label;
        if (c.registros == 0) {
            EXPECT_EQ(backend_->reads, reads + 2) << "the right and the records; no sample count without records";
        }
    }
    // The worker's 8 records plus the 4 of the unrelated one.
    EXPECT_EQ(remaining("registros"), 12) << "counting deletes nothing";
}

TEST_F(CleanupTest, DeletesInPassesOf350WithSamplesFirst)
{
    seed(340, "a", "w1", "2026-03-02");
    seed(11, "b", "acc1", "2026-03-03", 1);  // 12 samples' chunk boundary crosses passes
    seed(2, "z", "other", "2026-03-03", 1);
    // Read after seeding, so that the seeds' own three commits stay out of the difference.
    const int commits = backend_->commits;
    const auto s = run(cleanup_->deleteWorkerRecords("E", "w1", QString("acc1"), std::nullopt, std::nullopt));
    EXPECT_EQ(s.registrosDeleted, 351);
    EXPECT_EQ(s.ubicacionesDeleted, 11);
    EXPECT_EQ(remaining("registros"), 2);
    EXPECT_EQ(remaining("ubicaciones"), 2);
    // Two record batches; the chunks without samples wrote nothing.
    const int sampleBatches = backend_->commits - commits - 2;
    // A chunk covers at most ten records, so the eleven that have a sample need at least two
    // chunks. How they fall across chunks depends on the order in which the records come, hence a
    // range and not one number.
    EXPECT_GE(sampleBatches, 2);
    EXPECT_LE(sampleBatches, 3);
}

TEST_F(CleanupTest, FailureHalfWayStillWritesTheAuditEntryWithWhatWasDeleted)
{
    seed(351, "a", "w1", "2026-03-10", 0);
    seed(1, "b", "w1", "2026-03-11", 1);
    int recordBatches = 0;
    // Installed after seeding because the seed batches also start with a record path and would
    // advance the counter. Batches that start elsewhere, such as those for samples, return false
    // before the increment, so it is the second batch of record deletions that fails.
    backend_->failCommit = [&](const QList<cloud::WriteOp>& writes) {
        if (writes.isEmpty() || !writes.first().path.contains("/registros/"))
            return false;
        return ++recordBatches == 2;
    };
    try {
        run(cleanup_->deleteWorkerRecordsWithAudit(*audit_, "E", "w1", QString("acc1"), "Ana", "customRange",
                                                   day(2026, 3, 1), day(2026, 3, 31)));
        FAIL() << "the second pass fails";
    } catch (const WorkerRecordCleanupError& e) {
        // The error carries the progress made: the first pass had committed its 350 records when
        // the second, with the two left over, failed.
        EXPECT_EQ(e.deleted().registrosDeleted, 350);
        EXPECT_EQ(e.code(), "unavailable");
    }
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("action").toString(), "cleanup_worker_records_range");
    EXPECT_EQ(entries[0].value("actorUid").toString(), "boss");
    const QVariantMap details = entries[0].value("details").toMap();
    // Of the 351 + 1 = 352 seeded records, those reported as deleted and those still stored must
    // add up, so the entry cannot include the failed pass.
    EXPECT_EQ(details.value("registrosDeleted").toInt() + remaining("registros"), 352);
    EXPECT_EQ(details.value("registrosDeleted").toInt(), 350);
    EXPECT_EQ(details.value("startDate").toString(), "2026-03-01");
    EXPECT_EQ(details.value("endDate").toString(), "2026-03-31");
    EXPECT_TRUE(details.value("error").toString().startsWith("unavailable"));
}

TEST_F(CleanupTest, SuccessfulCleanupAuditAndRefusal)
{
    seed(2, "a", "w1", "2026-03-10", 1);
    const auto s = run(cleanup_->deleteWorkerRecordsWithAudit(*audit_, "E", "w1", std::nullopt, "Ana", "all",
                                                              day(2026, 3, 1), std::nullopt));
    EXPECT_EQ(s.registrosDeleted, 2);
    const QVariantMap details = history().value(0).value("details").toMap();
    EXPECT_EQ(history().value(0).value("action").toString(), "cleanup_worker_records_all");
    // contains() tells a stored null from a missing key, for which value() would return an invalid
    // QVariant. The start date passed along with "all" is therefore not the one recorded.
    EXPECT_TRUE(cloud::isNullValue(details.value("startDate")) && details.contains("startDate"));
    EXPECT_TRUE(details.value("error").isNull());
    EXPECT_EQ(details.value("ubicacionesDeleted").toInt(), 2);

    // A supervisor without the settings right deletes nothing and logs nothing.
    seed(1, "b", "w1", "2026-03-10");
    // The profile and the sign-in stay as they were, so the refusal below comes from the company
    // document alone.
    put("empresas/E", {{"superAdminUid", "owner"}, {"admins", QVariantList{"boss"}}});
    try {
        run(cleanup_->deleteWorkerRecordsWithAudit(*audit_, "E", "w1", std::nullopt, "Ana", "all", std::nullopt,
                                                   std::nullopt));
        FAIL() << "refused";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), "permission-denied");
    }
    EXPECT_EQ(remaining("registros"), 1);
    // This is the entry of the successful cleanup above.
    EXPECT_EQ(history().size(), 1);

    // Counting is the same private read.
    EXPECT_THROW(run(cleanup_->countWorkerRecords("E", "w1", std::nullopt, std::nullopt, std::nullopt)), AppException);
}

}  // namespace
