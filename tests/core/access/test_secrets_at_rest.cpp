#include "access_fixture.h"

#include "services/pin_hasher.h"
#include "services/worker_login_service.h"
#include "services/workers/legacy_pin_migration.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace accesstest;

namespace {

class LegacyPinsTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        put("empresas/A", {{"nombre", "A"}});
        put("empresas/B", {{"nombre", "B"}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"pin", "1234"}});
        put("empresas/A/trabajadores/w2", {{"nombre", "Luis"}, {"pin", PinHasher::hash("5678")}});
        put("empresas/A/trabajadores/w3", {{"nombre", "Eva"}, {"pin", "246801"}});
        put("empresas/B/trabajadores/w1", {{"nombre", "Bea"}, {"pin", "1357"}});
        // No PIN can be this short: it is never compared, and stays.
        put("empresas/B/trabajadores/w9", {{"nombre", "Raro"}, {"pin", "12"}});
        // Not a worker document: a collection of that name elsewhere.
        put("users/u1/trabajadores/x", {{"pin", "9999"}});
    }
    QString pinOf(const QString& path)
    {
        return read(path).value("pin").toString();
    }
};

// Every plain PIN becomes its hash on the first start, one transaction per
// company; the PIN still opens the login; later starts write nothing.
TEST_F(LegacyPinsTest, PlainPinsAreHashedOnceOneTransactionPerCompany)
{
    const QString hashed = pinOf("empresas/A/trabajadores/w2");
    const int before = backend_->commits;
    LegacyPinMigration migration(db_);
    const auto r = run(migration.run());
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.companies, 2);
    EXPECT_EQ(r.pins, 3);
    EXPECT_EQ(backend_->commits, before + 3) << "A, B and the marker";

    const struct {
        const char* path;
        const char* pin;
    } hashedNow[] = {{"empresas/A/trabajadores/w1", "1234"},
                     {"empresas/A/trabajadores/w3", "246801"},
                     {"empresas/B/trabajadores/w1", "1357"}};
    for (const auto& h : hashedNow) {
        SCOPED_TRACE(h.path);
        EXPECT_TRUE(PinHasher::isHashed(pinOf(h.path)));
        EXPECT_TRUE(PinHasher::verify(h.pin, pinOf(h.path)));
    }
    EXPECT_EQ(pinOf("empresas/A/trabajadores/w2"), hashed) << "a hash is not hashed again";
    EXPECT_EQ(pinOf("empresas/B/trabajadores/w9"), "12");
    EXPECT_EQ(pinOf("users/u1/trabajadores/x"), "9999");
    WorkerLoginService login(db_);
    EXPECT_TRUE(run(login.verificarPin("A", "w1", "1234")));

    // A plain PIN written later (an import) waits for no second pass.
    put("empresas/A/trabajadores/w4", {{"pin", "4444"}});
    const int after = backend_->commits;
    EXPECT_TRUE(run(migration.run()).done);
    EXPECT_EQ(backend_->commits, after);
}

// A company whose transaction fails keeps its plain PINs, the others are
// hashed, and the next start tries again.
TEST_F(LegacyPinsTest, AFailedCompanyIsTriedAgainAtTheNextStart)
{
    backend_->failCommit = [](const QList<cloud::WriteOp>& writes) {
        return !writes.isEmpty() && writes.first().path.startsWith(QLatin1String("empresas/B/"));
    };
    LegacyPinMigration migration(db_);
    auto r = run(migration.run());
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.companies, 1);
    EXPECT_TRUE(PinHasher::isHashed(pinOf("empresas/A/trabajadores/w1")));
    EXPECT_EQ(pinOf("empresas/B/trabajadores/w1"), "1357");
    EXPECT_FALSE(exists(LegacyPinMigration::kMarker));

    backend_->failCommit = {};
    r = run(migration.run());
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.pins, 1);
    EXPECT_TRUE(PinHasher::verify("1357", pinOf("empresas/B/trabajadores/w1")));
}

// The operator's export holds PIN and password hashes: readable by its
// owner only, also when it replaces a file others could read.
TEST(StoreExport, WritesItsFileForItsOwnerOnly)
{
    const QString tool = QStringLiteral(KV_BINARY_DIR "/tools/store_tool/kalvento-store");
    ASSERT_TRUE(QFile::exists(tool)) << tool.toStdString();
    QTemporaryDir dir;
    const QString db = dir.filePath("kalvento.db");
    QProcess set;
    set.start(tool,
              {"--db", db, "set", "empresas/A/trabajadores/w1", R"({"pin": "$argon2id$v=19$m=19456,t=2,p=1$x$y"})"});
    ASSERT_TRUE(set.waitForFinished(60000));
    ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();

    const QString fresh = dir.filePath("fresh.json");
    const QString old = dir.filePath("old.json");
    QFile previous(old);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("{}");
    previous.close();
    ASSERT_TRUE(previous.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ReadOther));
    for (const QString& out : {fresh, old}) {
        SCOPED_TRACE(out.toStdString());
        QProcess exporter;
        exporter.start(tool, {"--db", db, "export", "--out", out});
        ASSERT_TRUE(exporter.waitForFinished(60000));
        ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile written(out);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("argon2id"));
    }
}

}  // namespace
