// Categories, company-wide record cleanups and company deletion.

#include "access_fixture.h"

#include "errors/app_exception.h"
#include "models/categoria_empresa.h"
#include "services/admin_audit_service.h"
#include "services/company/categoria_service.h"
#include "services/company/empresa_deletion_service.h"
#include "services/company/empresa_record_cleanup_service.h"
#include "services/empresa_creation_service.h"

#include "platform/storage/local_file_storage.h"
#include "texts/app_texts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace accesstest;

namespace {

// Keeps the given order, which matters to metadataRepairs: an entry without an order value takes
// one from its place in the list.
QList<CategoriaEmpresa> cats(const QList<QPair<QString, QVariantMap>>& in)
{
    QList<CategoriaEmpresa> out;
    for (const auto& [id, data] : in)
        out.append({id, data});
    return out;
}

// Reduces a list to its ids so that a whole sequence can be compared in one expectation.
QStringList ids(const QList<CategoriaEmpresa>& list)
{
    QStringList out;
    for (const auto& c : list)
        out.append(c.id);
    return out;
}

// Pins down how a category's loosely typed map is read: which of two field names wins, what stands
// in for a missing value and how colours turn into text and back.
TEST(CategoriaEmpresaFormat, OrderActivityAndColour)
{
    struct OrderCase {
        QVariantMap data;
        int position;
        qint64 expected;
    };
    // sortOrder outranks orden, and with neither the position times 1000 is used, so position 2
    // gives 2000. Fractions are cut toward zero: -2500.9 becomes -2500, where rounding down would
    // give -2501. The text "3000" is passed over and orden's 7000 is taken instead.
    const OrderCase orders[] = {
        {{}, 2, 2000},
        {{{"orden", 5000}}, 0, 5000},
        {{{"sortOrder", 2500.9}}, 0, 2500},
        {{{"sortOrder", -2500.9}}, 0, -2500},
        {{{"sortOrder", "3000"}, {"orden", 7000}}, 0, 7000},  // a text is no order value
        {{{"sortOrder", 10}, {"orden", 7000}}, 0, 10},
    };
    for (const auto& c : orders)
        EXPECT_EQ(CategoriaEmpresa::sortOrderFor(c.data, c.position), c.expected);

    // A category with no flag counts as active. When both flags are present isActive decides, and
    // activo is consulted only in its absence.
    EXPECT_TRUE(CategoriaEmpresa::isActive({}));
    EXPECT_TRUE(CategoriaEmpresa::isActive({{"isActive", true}, {"activo", false}}));
    EXPECT_FALSE(CategoriaEmpresa::isActive({{"activo", false}}));

    // Two different defaults are at work: text that is not valid hex gives 0xFF6D39D9, while a
    // category with no colour at all gives 0xFF7C3AED.
    EXPECT_EQ(CategoriaEmpresa::colorFromHex("#12345Z"), 0xFF6D39D9u);
    EXPECT_EQ(CategoriaEmpresa::colorOf({}), 0xFF7C3AEDu);
    // Eight digits are read with the alpha first, so 80 ends up in the top byte.
    EXPECT_EQ(CategoriaEmpresa::colorFromHex("#80ff0000"), 0x80FF0000u);
    // Writing drops the alpha and uses capitals, so 0x80FF00aa does not survive a round trip: it
    // comes back without its 80.
    EXPECT_EQ(CategoriaEmpresa::toHex(0x80FF00aa), "#FF00AA");
    EXPECT_EQ(CategoriaEmpresa::toHex(0xFF6D39D9), "#6D39D9");
    // Small values are padded to six digits; without the padding this would be "#1", which is no
    // longer a colour.
    EXPECT_EQ(CategoriaEmpresa::toHex(0xFF000001), "#000001");

    const QStringList& presets = CategoriaEmpresa::presets();
    ASSERT_EQ(presets.size(), 15);
    EXPECT_EQ(presets.first(), "#7C3AED");
    EXPECT_EQ(presets.last(), "#059669");
    // The fallback must stay distinguishable from a colour somebody picked, so it may not equal a
    // preset, the leading #7C3AED included.
    EXPECT_FALSE(presets.contains(CategoriaEmpresa::toHex(CategoriaEmpresa::kFallbackColor)));

    // A null string and an absent value both select the top-level collection; a company id selects
    // the one nested under that company.
    EXPECT_EQ(CategoriaEmpresa::categoriasPath(QString()), "categorias");
    EXPECT_EQ(CategoriaEmpresa::categoriasPath(std::nullopt), "categorias");
    EXPECT_EQ(CategoriaEmpresa::categoriasPath(QString("E")), "empresas/E/categorias");
}

TEST(CategoriaEmpresaFormat, TiesByLowerCasedNameInCharacterCodes)
{
    // "Último" leads because its order is 0. The other four tie at 1000 and compare as alba,
    // bruno, zeta, ámbar: lowering the case puts Zeta after bruno, and á has a higher character
    // code than z, so ámbar comes last. A locale-aware comparison would move it up beside alba.
    const auto sorted = CategoriaEmpresa::sorted(cats({{"b", {{"nombre", "Bruno"}, {"sortOrder", 1000}}},
                                                       {"amb", {{"nombre", "ámbar"}, {"sortOrder", 1000}}},
                                                       {"a", {{"nombre", "alba"}, {"sortOrder", 1000}}},
                                                       {"z", {{"nombre", "Zeta"}, {"sortOrder", 1000}}},
                                                       {"first", {{"nombre", "Último"}, {"sortOrder", 0}}}}));
    EXPECT_EQ(ids(sorted), (QStringList{"first", "a", "b", "z", "amb"}));
}

TEST(CategoriaEmpresaFormat, RepairWritesOnlyDisagreeingKeys)
{
    // None of the three has any metadata, so each gets all four keys, with orders 0, 1000 and 2000
    // from its index. Repair therefore counts from 0, whereas newly created categories start at
    // 1000.
    const auto fresh = CategoriaEmpresa::metadataRepairs(
        cats({{"A", {{"nombre", "A"}}}, {"B", {{"nombre", "B"}}}, {"C", {{"nombre", "C"}}}}));
    ASSERT_EQ(fresh.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fresh[i].second.value("sortOrder").toLongLong(), i * 1000);
        EXPECT_EQ(fresh[i].second.value("orden").toLongLong(), i * 1000);
        EXPECT_TRUE(fresh[i].second.value("isActive").toBool());
        EXPECT_TRUE(fresh[i].second.value("activo").toBool());
    }
    // "ok" yields no repair, although one order is a double and the other an integer, because they
    // agree as numbers. In "twin" isActive wins and activo is corrected. "orden" has its 5000
    // copied to sortOrder. "frac" is cut to 2500, which then differs from the stored 2500.9, so
    // both order keys are written.
    const auto mixed = CategoriaEmpresa::metadataRepairs(cats({
        {"ok", {{"isActive", true}, {"activo", true}, {"sortOrder", 1000.0}, {"orden", 1000}}},
        {"twin", {{"isActive", true}, {"activo", false}, {"sortOrder", 0}, {"orden", 0}}},
        {"orden", {{"isActive", true}, {"activo", true}, {"orden", 5000}}},
        {"frac", {{"isActive", true}, {"activo", true}, {"sortOrder", 2500.9}}},
    }));
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed[0].first, "twin");
    // Comparing the whole map also proves that keys which already agree are left out of the write.
    EXPECT_EQ(mixed[0].second, (QVariantMap{{"activo", true}}));
    EXPECT_EQ(mixed[1].second, (QVariantMap{{"sortOrder", qint64(5000)}}));
    EXPECT_EQ(mixed[2].second, (QVariantMap{{"sortOrder", qint64(2500)}, {"orden", qint64(2500)}}));
}

// Two companies with different owners: boss owns E, and other owns F but has no profile here. sup
// is an administrator of both and owner of neither, which lets the tests separate managing a
// company from merely belonging to it. Tests start signed in as boss.
class CompanyAdminTest : public AccessTest {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the base has to be called explicitly, and
        // before the first document is put.
        AccessTest::SetUp();
        put("empresas/E", {{"nombre", "Eme"}, {"superAdminUid", "boss"}, {"admins", QVariantList{"boss", "sup"}}});
        put("empresas/F", {{"nombre", "Efe"}, {"superAdminUid", "other"}});
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        profile("sup", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
        signIn("boss");
    }

    int count(const QString& path)
    {
        return int(run(db_->collection(path).count()));
    }
    // Many documents, written in batches the store accepts.
    void seed(int n, const std::function<void(cloud::WriteBatch&, int)>& put)
    {
        // With n = 850 the ranges are 0 to 399, 400 to 799 and 800 to 849. The limit counts
        // indexes, not writes: a callback that sets two documents for one index makes the batch
        // larger than 400.
        for (int from = 0; from < n; from += 400) {
            cloud::WriteBatch batch = db_->batch();
            for (int i = from; i < std::min(n, from + 400); ++i)
                put(batch, i);
            run(batch.commit());
        }
    }
    // The query asks for no order, so picking an entry by its index is meaningful only while the
    // history holds a single one.
    QList<QVariantMap> history(const QString& empresa = "E")
    {
        QList<QVariantMap> out;
        const cloud::QuerySnapshot snap = run(db_->collection("empresas/" + empresa + "/historial_admin").get());
        for (const auto& doc : snap.docs())
            out.append(doc.data());
        return out;
    }
};

TEST_F(CompanyAdminTest, CategoriesCreateEditReorderAndNextOrder)
{
    CategoriaService service(QString("E"));
    // The name is trimmed before storing, and the first category of an empty collection receives
    // 1000. Both spellings of the order and of the active flag are written, so a reader of either
    // one sees the same value.
    const QString first = run(service.crear("  Camarero ", 0xFF6D39D9));
    QVariantMap stored = read("empresas/E/categorias/" + first);
    EXPECT_EQ(stored.value("nombre"), "Camarero");
    EXPECT_EQ(stored.value("color_hex"), "#6D39D9");
    EXPECT_EQ(stored.value("sortOrder").toLongLong(), 1000);
    EXPECT_EQ(stored.value("orden").toLongLong(), 1000);
    EXPECT_TRUE(stored.value("isActive").toBool() && stored.value("activo").toBool());

    // Written directly to get a category that is inactive and lacks isActive, a state that crear
    // does not produce.
    put("empresas/E/categorias/big", {{"nombre", "Big"}, {"sortOrder", 3000}, {"orden", 3000}, {"activo", false}});
    // The next order is the highest one plus 1000, here 3000 + 1000. The inactive category counts
    // too, and the gap up to 3000 is not filled.
    EXPECT_EQ(run(service.nextSortOrder()), 4000);
    const QString second = run(service.crear("Cocinero", 0x80FF0000));
    EXPECT_EQ(read("empresas/E/categorias/" + second).value("color_hex"), "#FF0000");

    // Editing changes the name and colour only.
    run(service.actualizar("big", "Grande", 0xFF22C55E));
    stored = read("empresas/E/categorias/big");
    EXPECT_EQ(stored.value("nombre"), "Grande");
    EXPECT_EQ(stored.value("sortOrder").toLongLong(), 3000);
    EXPECT_FALSE(stored.value("activo").toBool());
    // Editing an id that does not exist has to fail; if it created the document instead, a
    // category without order or flags would appear.
    EXPECT_THROW(run(service.actualizar("gone", "X", 0xFF000000)), std::exception);
    EXPECT_FALSE(exists("empresas/E/categorias/gone"));
    // The name is judged after trimming, so blanks alone are refused like an empty name.
    EXPECT_THROW(run(service.crear("   ", 0xFF000000)), AppException);

    // The first of three dragged to the end.
    run(service.saveOrder({second, "big", first}));
    // Orders are written anew from the position in the list, as 1000, 2000 and 3000, whatever the
    // categories held before. The three checks alternate between orden and sortOrder to cover both
    // spellings.
    EXPECT_EQ(read("empresas/E/categorias/" + second).value("orden").toLongLong(), 1000);
    EXPECT_EQ(read("empresas/E/categorias/big").value("sortOrder").toLongLong(), 2000);
    EXPECT_EQ(read("empresas/E/categorias/" + first).value("orden").toLongLong(), 3000);

    // Until now the category had only activo set to false. isActive has to be written as well,
    // since it is the flag that takes precedence on reading.
    run(service.setActiva("big", true));
    EXPECT_TRUE(read("empresas/E/categorias/big").value("isActive").toBool());
    run(service.eliminar("big"));
    EXPECT_FALSE(exists("empresas/E/categorias/big"));

    // All-negative or zero orders still start at 1000.
    CategoriaService other(QString("F"));
    // Adding 1000 to the highest order would give -4000 here, so the highest is never taken as
    // less than 0.
    put("empresas/F/categorias/n", {{"sortOrder", -5000}});
    EXPECT_EQ(run(other.nextSortOrder()), 1000);
}

TEST_F(CompanyAdminTest, CategoryRepairAndOrderOnlyForManagers)
{
    put("empresas/F/categorias/a", {{"nombre", "A"}});
    CategoriaService inF(QString("F"));
    // ensureMetadata works on the list it is handed, so the same unrepaired snapshot can be
    // offered first by sup and later by other.
    const QList<CategoriaEmpresa> delivered{{"a", read("empresas/F/categorias/a")}};
    // Taken after the setup writes, so that a later difference can only come from the calls under
    // test.
    const int commits = backend_->commits;
    // A supervisor of F sees the list but writes no repair, no order.
    signIn("sup");
    // A refused repair just answers false, while a refused explicit change throws. Whoever may
    // only look at the list thus gets no error from a repair attempt.
    EXPECT_FALSE(run(inF.ensureMetadata(delivered)));
    EXPECT_THROW(run(inF.saveOrder({"a"})), AppException);
    EXPECT_THROW(run(inF.crear("X", 0xFF000000)), AppException);
    // The top-level collection is the super administrator's alone: a
    // supervisor, or an account without a profile, writes nothing there.
    EXPECT_THROW(run(CategoriaService(QString()).crear("X", 0xFF000000)), AppException);
    EXPECT_FALSE(run(CategoriaService(std::nullopt).puedeGestionar()));
    signIn("other");
    // Owning F gives no right over the top-level collection: other is F's owner but has no profile
    // with the superAdmin role.
    EXPECT_THROW(run(CategoriaService(std::nullopt).setActiva("a", false)), AppException);
    // An equal counter shows that the refusals came before a commit was attempted, not merely that
    // the documents look unchanged.
    EXPECT_EQ(backend_->commits, commits);
    signIn("boss");
    EXPECT_TRUE(run(CategoriaService(std::nullopt).puedeGestionar()));
    const QString global = run(CategoriaService(std::nullopt).crear(" Global ", 0xFF000000));
    EXPECT_EQ(read("categorias/" + global).value("nombre"), "Global");
    // The service for the top level must not write into a company's own collection.
    EXPECT_FALSE(exists("empresas/F/categorias/" + global));

    // Ownership through superAdminUid is enough for the repair, even without a profile. The only
    // entry is at position 0, so its order becomes 0.
    signIn("other");
    EXPECT_TRUE(run(inF.ensureMetadata(delivered)));
    const QVariantMap fixed = read("empresas/F/categorias/a");
    EXPECT_EQ(fixed.value("orden").toLongLong(), 0);
    EXPECT_TRUE(fixed.value("activo").toBool());
}

TEST(RecordCleanupRules, InternalRecordTest)
{
    struct Case {
        QVariantMap data;
        bool internal;
    };
    // A true boolean isTestRecord or a sourceType of seed, trimmed and in either case, settles it
    // even with a worker present. Otherwise a worker's record is internal only if an admin created
    // it and it did not come from worker_clock. Without a worker, an admin role or a sourceType
    // that is present but empty is enough. The text "true" is not a boolean, so that record stays.
    const Case cases[] = {
        {{{"isTestRecord", true}, {"sourceType", "worker_clock"}, {"workerUid", "w"}}, true},
        {{{"workerUid", "w"}, {"sourceType", "  SEED "}}, true},
        {{{"createdByRole", "Admin"}}, true},
        {{{"createdByRole", "worker"}}, false},
        {{{"workerUid", "w"}, {"createdByRole", "admin"}, {"sourceType", "worker_clock"}}, false},
        {{{"workerUid", "w"}, {"createdByRole", "admin"}, {"sourceType", "manual"}}, true},
        {{{"workerUid", "w"}, {"sourceType", "manual"}}, false},
        {{{"sourceType", ""}}, true},
        {{{"workerUid", "  "}}, false},
        {{{"isTestRecord", "true"}, {"workerUid", "w"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmpresaRecordCleanupService::_esRegistroInternoEliminable(c.data), c.internal)
            << QVariant(c.data).toMap().keys().join(',').toStdString();
}

// Follows one cleanup from the preview count through the batched deletion to the history entry,
// and checks that all three report the same numbers.
TEST_F(CompanyAdminTest, PeriodCleanupInPassesWithAudit)
{
    seed(850, [&](cloud::WriteBatch& batch, int i) {
        batch.set(db_->doc(QStringLiteral("empresas/E/registros/r%1").arg(i)),
                  {{"fecha", "2026-03-10"}, {"workerUid", "w"}});
    });
    put("empresas/E/registros/out", {{"fecha", "2026-03-11"}});
    // Samples are chosen by their own date, not through their record: "in" goes although its
    // record does not exist, and "next" stays although r1 is deleted.
    put("empresas/E/ubicaciones/in", {{"fecha", "2026-03-10"}, {"registroId", "elsewhere"}});
    put("empresas/E/ubicaciones/next", {{"fecha", "2026-03-11"}, {"registroId", "r1"}});

    EmpresaRecordCleanupService service;
    AdminAuditService audit;
    // Both bounds are inclusive, so equal dates select exactly that day. Counting deletes nothing:
    // the cleanup below still finds all 850 records.
    const auto counted = run(service.contarPeriodo("E", "2026-03-10", "2026-03-10"));
    EXPECT_EQ(counted.registrosDeleted, 850);
    EXPECT_EQ(counted.ubicacionesDeleted, 1);

    const int commits = backend_->commits;
    const auto done = run(service.limpiarPeriodo(audit, "E", "2026-03-10", "2026-03-10"));
    EXPECT_EQ(done.registrosDeleted, 850);
    EXPECT_EQ(done.ubicacionesDeleted, 1);
    // 400 + 400 + 50 records, one batch of samples, one history entry.
    EXPECT_EQ(backend_->commits - commits, 5);
    // The one left is "out", dated a day after the end of the period.
    EXPECT_EQ(count("empresas/E/registros"), 1);
    EXPECT_TRUE(exists("empresas/E/ubicaciones/next"));
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("action"), "cleanup_records_by_period");
    EXPECT_EQ(entries[0].value("actorUid"), "boss");
    const QVariantMap details = entries[0].value("details").toMap();
    EXPECT_EQ(details.value("startDate"), "2026-03-10");
    EXPECT_EQ(details.value("registrosDeleted").toInt(), 850);
}

TEST_F(CompanyAdminTest, FailureMidwayIsAuditedWithWhatWasDeleted)
{
    // The first batch carries 403 writes, 400 records plus the three samples.
    seed(900, [&](cloud::WriteBatch& batch, int i) {
        batch.set(db_->doc(QStringLiteral("empresas/E/registros/r%1").arg(i)), {{"fecha", "2026-01-01"}});
        if (i < 3)
            batch.set(db_->doc(QStringLiteral("empresas/E/ubicaciones/u%1").arg(i)), {{"fecha", "2026-01-01"}});
    });

    EmpresaRecordCleanupService service;
    AdminAuditService audit;
    // Two record batches go through; the third fails; the history entry still lands.
    backend_->failCommit = [calls = 0](const QList<cloud::WriteOp>& writes) mutable {
        // The history write is let through before the counter moves, so only deletion commits are
        // counted. Failing it as well would leave nothing to check about the audit. The hook is
        // installed after seeding, whose commits would otherwise use up the count.
        for (const auto& w : writes)
            if (w.path.contains("historial_admin"))
                return false;
        return ++calls == 3;
    };
    // A plain EXPECT_THROW would not do, because the totals carried by the exception are checked
    // too.
    try {
        run(service.reiniciar(audit, "E"));
        FAIL() << "the failure must reach the caller";
    } catch (const WorkerRecordCleanupError& e) {
        // Two full batches of 400 succeeded before the third failed. The samples are still at 0
        // because records are deleted first.
        EXPECT_EQ(e.deleted().registrosDeleted, 800);
        EXPECT_EQ(e.deleted().ubicacionesDeleted, 0);
    }
    // Committed batches are not rolled back: 900 - 800 records remain.
    EXPECT_EQ(count("empresas/E/registros"), 100);
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("action"), "reset_company_records");
    EXPECT_EQ(entries[0].value("actorUid"), "boss");
    EXPECT_EQ(entries[0].value("details").toMap().value("registrosDeleted").toInt(), 800);
    // The entry keeps the action name of a successful run, so the error key is what marks it as
    // incomplete.
    EXPECT_TRUE(entries[0].value("details").toMap().contains("error"));

    // Running again removes the rest.
    backend_->failCommit = {};
    // The second run needs no memory of the first; it deletes what it finds, the last 100 records
    // and the three samples not reached before.
    const auto rest = run(service.reiniciar(audit, "E"));
    EXPECT_EQ(rest.registrosDeleted, 100);
    EXPECT_EQ(rest.ubicacionesDeleted, 3);
}

TEST_F(CompanyAdminTest, InternalCleanupTakesSamplesOfInternalRecordsOnly)
{
    // This record has a worker, yet the test mark alone makes it internal.
    put("empresas/E/registros/test", {{"isTestRecord", true}, {"workerUid", "w"}});
    put("empresas/E/registros/real", {{"workerUid", "w"}, {"sourceType", "worker_clock"}});
    // More samples for one record than one batch may hold.
    seed(520, [&](cloud::WriteBatch& batch, int i) {
        batch.set(db_->doc(QStringLiteral("empresas/E/ubicaciones/t%1").arg(i)), {{"registroId", "test"}});
    });
    // Samples carry no date here, only registroId, so this cleanup has to select them through the
    // record they belong to.
    put("empresas/E/ubicaciones/keep", {{"registroId", "real"}});

    EmpresaRecordCleanupService service;
    AdminAuditService audit;
    // The preview counts 520 samples for a single record, so neither counting nor deleting may
    // stop at the size of one batch.
    const auto counted = run(service.contarInternos("E"));
    EXPECT_EQ(counted.registrosDeleted, 1);
    EXPECT_EQ(counted.ubicacionesDeleted, 520);
    const auto done = run(service.limpiarInternos(audit, "E"));
    EXPECT_EQ(done.ubicacionesDeleted, 520);
    EXPECT_FALSE(exists("empresas/E/registros/test"));
    EXPECT_TRUE(exists("empresas/E/registros/real"));
    EXPECT_TRUE(exists("empresas/E/ubicaciones/keep"));
    EXPECT_EQ(history().value(0).value("action"), "cleanup_internal_records");
}

// Gives E and F identical contents in the store and in file storage, so that after E is deleted F
// shows whether anything too much was removed.
class DeletionTest : public CompanyAdminTest {
protected:
    void SetUp() override
    {
        CompanyAdminTest::SetUp();
        storage_ = std::make_shared<platform::LocalFileStorage>(dir_.filePath("storage"));
        // EmpresaDeletionService is built without a storage argument, so the temporary one is
        // installed as the current service for the length of the test.
        scopedStorage_ = std::make_unique<platform::ScopedService<platform::FileStorage>>(storage_);
        for (const char* e : {"E", "F"}) {
            const QString base = QStringLiteral("empresas/") + e;
            // The list comes from the service itself, so a subcollection added there is seeded and
            // checked here without changing the tests.
            for (const QString& sub : EmpresaDeletionService::subcollections())
                put(base + "/" + sub + "/d1", {{"x", 1}});
            // A company's files live under two roots, its own folder and the photos of its
            // workers; deletion has to clear both.
            place(base + "/logo_dark.png");
            place(QStringLiteral("trabajadores/%1/w1/foto.jpg").arg(e));
        }
        // With boss and sup in empresasAdmin, these two cover the other membership fields, so each
        // of the three has at least one profile naming E.
        profile("worker", {{"empresasTrabajo", QVariantList{"E", "F"}}});
        profile("su", {{"membershipCompanyIds", QVariantList{"E"}}});
        // E's code, a code it held before, and F's.
        put("codigosEmpresa/NORTE", {{"empresaId", "E"}});
        put("codigosEmpresa/VIEJO", {{"empresaId", "E"}});
        put("codigosEmpresa/SUR", {{"empresaId", "F"}});
    }
    void TearDown() override
    {
        // Released by hand so that the storage is uninstalled before the base fixture is torn
        // down; left to the destructor it would happen afterwards.
        scopedStorage_.reset();
        CompanyAdminTest::TearDown();
    }
    // Has to return void because ASSERT_TRUE leaves the function with a bare return. The folders
    // are made first, since opening a QFile does not create them.
    void place(const QString& path)
    {
        const QString file = dir_.filePath("storage/" + path);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }
    QStringList files()
    {
        QStringList out;
        QDirIterator it(dir_.filePath("storage"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(dir_.filePath("storage")).relativeFilePath(it.next()));
        // QDirIterator promises no order, so the list is sorted to compare reliably.
        out.sort();
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the storage that works inside it.
    QTemporaryDir dir_;
    std::shared_ptr<platform::LocalFileStorage> storage_;
    std::unique_ptr<platform::ScopedService<platform::FileStorage>> scopedStorage_;
};

TEST_F(DeletionTest, LeavesNothingBehind)
{
    const auto result = run(EmpresaDeletionService().eliminarEmpresa("E"));
    // The streamed text is evaluated only when the expectation fails, so first() is not called on
    // an empty list.
    EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.first()(QStringLiteral("es")).toStdString();
    EXPECT_FALSE(exists("empresas/E"));
    for (const QString& sub : EmpresaDeletionService::subcollections()) {
        EXPECT_EQ(count("empresas/E/" + sub), 0) << sub.toStdString();
        EXPECT_EQ(count("empresas/F/" + sub), 1) << sub.toStdString();
    }
    // A collection group query searches the profiles of all users at once, which also finds
    // members the company document does not name.
    for (const char* key : {"empresasAdmin", "empresasTrabajo", "membershipCompanyIds"})
        EXPECT_EQ(run(db_->collectionGroup("perfil").where(key, cloud::FilterOp::ArrayContains, "E").count()), 0)
            << key;
    // Only E is taken out of each list; membership of F has to survive.
    EXPECT_EQ(texts(profileOf("sup").value("empresasAdmin")), QStringList{"F"});
    EXPECT_EQ(texts(profileOf("worker").value("empresasTrabajo")), QStringList{"F"});
    // Comparing the complete listing catches a leftover file of E as well as a lost file of F.
    EXPECT_EQ(files(), (QStringList{"empresas/F/logo_dark.png", "trabajadores/F/w1/foto.jpg"}));
    EXPECT_TRUE(exists("empresas/F"));
    // Its codes are free for another company; F keeps its own.
    EXPECT_FALSE(exists("codigosEmpresa/NORTE"));
    EXPECT_FALSE(exists("codigosEmpresa/VIEJO"));
    EXPECT_TRUE(exists("codigosEmpresa/SUR"));
}

// The deleted company's access code is free again; another company's
// reservation, and one of the same code naming another company, stay.
TEST_F(DeletionTest, TheAccessCodeIsFreeAgainOnceTheCompanyIsGone)
{
    put("empresas/E", {{"nombre", "Eme"}, {"codigo", "EME1234"}, {"superAdminUid", "boss"}});
    put("codigosEmpresa/EME1234", {{"empresaId", "E"}});
    put("empresas/F", {{"nombre", "Efe"}, {"codigo", "EFE1234"}, {"superAdminUid", "other"}});
    put("codigosEmpresa/EFE1234", {{"empresaId", "F"}});
    EmpresaCreationService creation;
    EXPECT_FALSE(run(creation.codigoDisponible("EME1234")));

    run(EmpresaDeletionService().eliminarEmpresa("E"));
    EXPECT_FALSE(exists("codigosEmpresa/EME1234"));
    EXPECT_TRUE(run(creation.codigoDisponible("eme1234")));
    EXPECT_EQ(read("codigosEmpresa/EFE1234").value("empresaId").toString(), "F");
    EXPECT_FALSE(run(creation.codigoDisponible("EFE1234")));

    // A company whose stored code another company reserved leaves that
    // reservation alone.
    signIn("other");
    put("empresas/F", {{"nombre", "Efe"}, {"codigo", "EFE1234"}, {"superAdminUid", "other"}});
    // Now the reservation names G while F still stores the code. Deletion goes by the
    // reservation's empresaId, not by the codigo in the company document.
    put("codigosEmpresa/EFE1234", {{"empresaId", "G"}});
    put("empresas/G", {{"nombre", "Ge"}, {"codigo", "EFE1234"}});
    run(EmpresaDeletionService().eliminarEmpresa("F"));
    EXPECT_EQ(read("codigosEmpresa/EFE1234").value("empresaId").toString(), "G");
}

TEST_F(DeletionTest, OnlyAnOwnerAndFailuresAfterTheCompanyAreWarnings)
{
    // sup is listed among E's admins, but only the owner may delete. The refusal comes before the
    // first deletion, as the untouched subcollection shows.
    signIn("sup");
    EXPECT_THROW(run(EmpresaDeletionService().eliminarEmpresa("E")), AppException);
    EXPECT_TRUE(exists("empresas/E/trabajadores/d1"));

    signIn("boss");
    // Fails just the search across profiles, which runs once the company is gone. Throwing at that
    // point would report a failure for a company that no longer exists, so it becomes a warning.
    backend_->failQuery = [](const cloud::QuerySpec& q) { return q.collectionGroup; };
    const auto result = run(EmpresaDeletionService().eliminarEmpresa("E"));
    EXPECT_FALSE(exists("empresas/E"));
    ASSERT_EQ(result.warnings.size(), 1);
    // A warning is a function of the language, so its text is produced when it is shown.
    EXPECT_EQ(result.warnings.first()(QStringLiteral("en")), AppTexts::avisoEmpresaNoQuitadaDePerfiles("en"));
    // The failed profile step does not keep the files: neither root holds anything of E.
    EXPECT_TRUE(files().filter("/E/").isEmpty());

    // A failure before the company goes keeps the company.
    backend_->failQuery = {};
    signIn("other");
    // Each subcollection of F holds one document, so the commit that deletes its category has
    // exactly one write and is singled out by that.
    backend_->failCommit = [](const QList<cloud::WriteOp>& w) {
        return w.size() == 1 && w[0].path.contains("categorias");
    };
    EXPECT_THROW(run(EmpresaDeletionService().eliminarEmpresa("F")), std::exception);
    // The company document goes after its subcollections, so a failure on the way leaves it in
    // place and its owner can start the deletion again. What was already deleted, such as
    // trabajadores, is not restored.
    EXPECT_TRUE(exists("empresas/F"));
    EXPECT_FALSE(exists("empresas/F/trabajadores/d1"));
}

}  // namespace
