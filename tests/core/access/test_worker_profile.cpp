// The worker's own PIN and photo changes across his company copies.

#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/pin_hasher.h"
#include "services/storage_service.h"
#include "services/worker_profile_service.h"

#include "platform/clock/clock.h"
#include "platform/storage/local_file_storage.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace accesstest;
using CambioPin = WorkerProfileService::CambioPin;

namespace {

// Local files whose removal fails a chosen number of times.
class FlakyStorage final : public platform::FileStorage {
public:
    explicit FlakyStorage(const QString& root) : inner_(std::make_shared<platform::LocalFileStorage>(root)) {}
    // Counts down, one per failing call, so a test sets it to the number of removals that should
    // throw before one reaches the disk. At 0 every removal goes through.
    int failingRemovals = 0;
    int removals = 0;

    QCoro::Task<platform::StoredFileInfo> upload(QString path, QByteArray bytes, QString contentType,
                                                 platform::FileMetadataEntries meta) override
    {
        return inner_->upload(path, bytes, contentType, meta);
    }
    QCoro::Task<QString> downloadUrl(QString path) override { return inner_->downloadUrl(path); }
    QCoro::Task<platform::StoredFileInfo> metadata(QString path) override { return inner_->metadata(path); }
    QCoro::Task<QByteArray> read(QString path) override { return inner_->read(path); }
    QCoro::Task<platform::StorageListResult> listAll(QString folder) override { return inner_->listAll(folder); }
    QCoro::Task<> remove(QString path) override
    {
        ++removals;
        // This is a plain function that returns a task, not a coroutine, so the exception leaves
        // the call itself and no task exists yet. A caller that writes co_await remove(...) inside
        // a try block catches it all the same.
        if (failingRemovals > 0) {
            --failingRemovals;
            throw std::runtime_error("storage unavailable");
        }
        return inner_->remove(path);
    }

private:
    std::shared_ptr<platform::LocalFileStorage> inner_;
};

// One worker, w1, with a copy in companies A, B and C. The three copies start with the same
// account and the same PIN hash, so a test can tell a change that reached all of them from one
// that reached only some.
class WorkerProfileTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        service_ = std::make_unique<WorkerProfileService>(db_, std::make_shared<PinAttemptService>(db_, QStringLiteral("d1")));
        // Static, so the hash is computed once for the whole run and the copies hold the very same
        // string.
        static const QString hash1234 = PinHasher::hash("1234");
        for (const char* e : {"A", "B", "C"}) {
            const QString id = QString::fromLatin1(e);
            put("empresas/" + id, {{"nombre", id}, {"superAdminUid", "boss"}});
            put("empresas/" + id + "/trabajadores/w1",
                {{"nombre", "Ana"}, {"uid", "acc"}, {"activo", true}, {"pin", hash1234}});
        }
        // The account signed in is the uid stored in the copies. The refusal test breaks exactly
        // this link for company B.
        signIn("acc", "ana@x.com");
    }

    // Gives the stored text as it is, hashed or plain, so callers choose between comparing strings
    // and verifying a PIN.
    QString pinOf(const QString& e) { return read("empresas/" + e + "/trabajadores/w1").value("pin").toString(); }

    // The current company is fixed to A; empresas lists the companies whose copies should change.
    WorkerProfileService::ResultadoCambioPin cambiar(const QStringList& empresas, const QString& actual,
                                                     const QString& nuevo)
    {
        return run(service_->cambiarPin("A", empresas, "w1", actual, nuevo));
    }

    // Time moves only when a test advances it, so retry waits cost no real time. The order of
    // these members matters: the clock must exist before the scope that registers it, and the
    // service, declared last, is destroyed while that clock is still registered.
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc()));
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    std::unique_ptr<WorkerProfileService> service_;
};

TEST_F(WorkerProfileTest, CompaniesCurrentFirstEachOnceNoBlanks)
{
    // B is current and moves to the front; then A is taken, the blank dropped, the second B
    // dropped, " C " trimmed to C and the second A dropped.
    EXPECT_EQ(WorkerProfileService::empresasDelTrabajador(QStringLiteral("B"), {"A", " ", "B", " C ", "A"}),
              QStringList({"B", "A", "C"}));
    EXPECT_EQ(WorkerProfileService::empresasDelTrabajador(std::nullopt, {}), QStringList());
}

TEST_F(WorkerProfileTest, PinChangeWritesOneHashIntoEveryCopyOrNone)
{
    // One copy failing to write: the batch leaves all three as they were.
    backend_->failCommit = [](const QList<cloud::WriteOp>& writes) {
        // Refuses a whole commit as soon as one of its writes touches C. A and B can keep the old
        // PIN only if their writes travel in that same commit; with one commit per company they
        // could already have changed.
        for (const auto& w : writes)
            if (w.path.startsWith(QLatin1String("empresas/C/trabajadores")))
                return true;
        return false;
    };
    EXPECT_THROW(cambiar({"A", "B", "C"}, "1234", "9876"), std::exception);
    for (const char* e : {"A", "B", "C"})
        EXPECT_TRUE(PinHasher::verify("1234", pinOf(e))) << e;

    backend_->failCommit = nullptr;
    const auto r = cambiar({"A", "B", "C"}, "1234", "9876");
    EXPECT_EQ(r.estado, CambioPin::cambiado);
    EXPECT_EQ(r.copias, 3);
    EXPECT_TRUE(PinHasher::isHashed(pinOf("A")));
    // Comparing the strings is stricter than verifying each copy: it asks for the same hash
    // everywhere, not just for hashes of the same PIN.
    EXPECT_EQ(pinOf("A"), pinOf("B"));
    EXPECT_EQ(pinOf("A"), pinOf("C"));
    EXPECT_TRUE(PinHasher::verify("9876", pinOf("C")));

    // A company without a copy is skipped; letters are a valid PIN too.
    run(db_->doc("empresas/B/trabajadores/w1").remove());
    // Three companies are asked for, but B's copy has just been removed, so copias is 2.
    const auto r2 = cambiar({"A", "B", "C"}, "9876", "abcd");
    EXPECT_EQ(r2.copias, 2);
    EXPECT_TRUE(PinHasher::verify("abcd", pinOf("C")));
}

TEST_F(WorkerProfileTest, PinChangeRefusedAndRejectedWriteNothing)
{
    const QString before = pinOf("A");
    // Too short: not even checked.
    EXPECT_THROW(cambiar({"A"}, "1234", "123"), AppException);
    // A wrong current PIN comes back as a state in the result, while a PIN that is too short
    // throws. Callers have to handle both ways.
    EXPECT_EQ(cambiar({"A"}, "0000", "5555").estado, CambioPin::pinActualIncorrecto);
    EXPECT_EQ(pinOf("A"), before);

    // B's copy belongs to another account: nothing written anywhere.
    put("empresas/B/trabajadores/w1", {{"nombre", "Bea"}, {"uid", "someone"}, {"activo", true}, {"pin", "1234"}});
    // Caught by hand because the code of the exception matters, not only its type.
    try {
        cambiar({"A", "B"}, "1234", "5555");
        ADD_FAILURE() << "no refusal";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AccessPolicy::kPermissionDenied);
    }
    EXPECT_EQ(pinOf("A"), before);
    // B's PIN was stored as plain text and must come back in that form: the refused change has not
    // hashed it either.
    EXPECT_EQ(pinOf("B"), QStringLiteral("1234"));
}

TEST_F(WorkerProfileTest, PinChecksAreThrottled)
{
    for (int i = 0; i < PinAttemptService::kFreeFailures; ++i) {
        const auto r = cambiar({"A"}, "0000", "5555");
        ASSERT_EQ(r.estado, CambioPin::pinActualIncorrecto) << i;
        // Waiting out whatever delay the reply carries keeps each attempt in the loop from being
        // turned away as too early.
        clock_->advanceMs(r.intento.retryAfter.count());
    }
    // The sixth try, right PIN included, waits; the check itself and the
    // biometric switch's check count together.
    run(service_->verificarPin("A", "w1", "0000"));
    const auto r = cambiar({"A"}, "1234", "5555");
    EXPECT_EQ(r.estado, CambioPin::esperar);
    EXPECT_TRUE(PinHasher::verify("1234", pinOf("A")));
    // Moves the clock by exactly the announced wait, so the attempt must be accepted at that very
    // moment and not only after it.
    clock_->advanceMs(r.intento.retryAfter.count());
    EXPECT_EQ(cambiar({"A"}, "1234", "5555").estado, CambioPin::cambiado);
}

TEST_F(WorkerProfileTest, PhotoSyncAndDeletionAfterRetries)
{
    // Serves both as the root of the storage and as the place of the source picture. Declared
    // first, so the folder outlives the storage that works in it.
    QTemporaryDir dir;
    auto storage = std::make_shared<FlakyStorage>(dir.path());
    // The upload below is given no storage object; it has to find this one through the registry.
    platform::ScopedService<platform::FileStorage> scoped(storage);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = dir.filePath("p.png");
    image.save(file);
    const auto url = run(StorageService::subirFotoTrabajador("A", "w1", file));
    // Must stop the test here, because url is dereferenced below.
    ASSERT_TRUE(url);
    EXPECT_EQ(run(service_->sincronizarFoto({"A", "B", "C"}, "w1", url)), 3);
    for (const char* e : {"A", "B", "C"})
        EXPECT_EQ(read(QStringLiteral("empresas/%1/trabajadores/w1").arg(e)).value("fotoUrl").toString(), *url);

    // Removal failing every time: the URLs stay (the file is still there).
    storage->failingRemovals = WorkerProfileService::kIntentosBorrado;
    // As many failures are set as the service makes attempts, so no removal reaches the disk.
    // Giving up is reported as false, not thrown.
    EXPECT_FALSE(run(service_->eliminarFoto("A", {"A", "B", "C"}, "w1")));
    EXPECT_EQ(read("empresas/B/trabajadores/w1").value("fotoUrl").toString(), *url);

    // Failing once: retried, then every copy cleared.
    storage->failingRemovals = 1;
    EXPECT_TRUE(run(service_->eliminarFoto("A", {"A", "B", "C"}, "w1")));
    for (const char* e : {"A", "B", "C"}) {
        const QVariantMap data = read(QStringLiteral("empresas/%1/trabajadores/w1").arg(e));
        // The key stays in the document and only its value is emptied. The next check accepts an
        // invalid or null value and fails on a remaining URL.
        EXPECT_TRUE(data.contains("fotoUrl")) << e;
        EXPECT_FALSE(data.value("fotoUrl").isValid() && !data.value("fotoUrl").isNull()) << e;
    }
    // Looks at the storage itself, since cleared URLs alone would not show that the file is gone.
    EXPECT_TRUE(run(platform::FileStorage::instance().listAll("trabajadores/A/w1")).items.isEmpty());
}

}  // namespace
