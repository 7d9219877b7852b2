// The company settings operations: what they load, what a full save writes
// and in which order it touches the logo files, the access-code reservation
// (also between two running programs), the report settings and the hub's
// counters.

#include "errors/app_exception.h"
#include "services/company/empresa_settings_service.h"
#include "session/auth_provider.h"

#include "platform/registry/service_locator.h"
#include "platform/storage/local_file_storage.h"
#include "platform/store/database.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

namespace {

using testsupport::run;

// The local storage, with uploads that fail on demand and a log of calls.
class FlakyStorage final : public platform::FileStorage {
public:
    explicit FlakyStorage(QString root) : inner(std::move(root)) {}
    // Public so that World::storedLogo can store files directly, past both the call log and the
    // failUploads switch.
    platform::LocalFileStorage inner;
    bool failUploads = false;
    QStringList calls;

    // A plain function that hands on the inner task, not a coroutine, so the log entry is made and
    // the error is thrown at the call itself, before anything is awaited.
    QCoro::Task<platform::StoredFileInfo> upload(QString path, QByteArray bytes, QString type,
                                                 platform::FileMetadataEntries meta) override
    {
        // Logged before the failure check, so an upload that is made to fail still shows up in the
        // log.
        calls.append(QStringLiteral("upload ") + path);
        if (failUploads)
            throw platform::StorageError(QStringLiteral("io-error"), QStringLiteral("connection lost"));
        return inner.upload(path, bytes, type, meta);
    }
    QCoro::Task<QString> downloadUrl(QString path) override
    {
        return inner.downloadUrl(path);
    }
    QCoro::Task<platform::StoredFileInfo> metadata(QString path) override
    {
        return inner.metadata(path);
    }
    QCoro::Task<QByteArray> read(QString path) override
    {
        return inner.read(path);
    }
    QCoro::Task<platform::StorageListResult> listAll(QString folder) override
    {
        return inner.listAll(folder);
    }
    QCoro::Task<> remove(QString path) override
    {
        calls.append(QStringLiteral("remove ") + path);
        return inner.remove(path);
    }
};

// The surroundings a service call needs: a database, fake accounts and the flaky storage,
// registered as services for as long as the object lives. Services built inside a test find them
// through that registration, while the test itself reads and writes the same objects directly.
class World {
public:
    // With no argument the database is a new file in the temporary folder. The child process test
    // passes in a database it opened from its parent's path, so that two programs work on the same
    // data.
    explicit World(std::shared_ptr<cloud::Database> db = nullptr)
    {
        AuthProvider::resetForTesting();
        db_ = db ? db : cloud::Database::openFile(dir_.filePath(QStringLiteral("kalvento.db")));
        scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
        storage_ = std::make_shared<FlakyStorage>(dir_.filePath(QStringLiteral("storage")));
        scopedStorage_ = std::make_unique<platform::ScopedService<platform::FileStorage>>(storage_);
    }
    ~World()
    {
        // The registrations go before the objects they point to, in the reverse of the order in
        // which the constructor made them.
        scopedStorage_.reset();
        scopedAccounts_.reset();
        scopedDb_.reset();
        AuthProvider::resetForTesting();
    }
    // Changes the user inside the accounts object that is already registered, so a test can switch
    // users midway without building a new World.
    void signIn(const QString& uid)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.com");
        u.emailVerified = true;
        accounts_->user = u;
    }
    void put(const QString& path, const QVariantMap& data)
    {
        run(db_->doc(path).set(data));
    }
    QVariantMap read(const QString& path)
    {
        return run(db_->doc(path).get()).data();
    }
    bool exists(const QString& path)
    {
        return run(db_->doc(path).get()).exists();
    }
    // Writes a small PNG to act as the file a user picked. It lies beside the storage folder, not
    // in it, so files() doesn't list it.
    QString picture(const QString& name)
    {
        const QString path = dir_.filePath(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(path, "PNG");
        return path;
    }
    // Gives the stored files as paths relative to the storage root, in the form storage calls use.
    // They are sorted because QDirIterator promises no order; a root that doesn't exist gives an
    // empty list.
    QStringList files()
    {
        QStringList out;
        const QString root = dir_.filePath(QStringLiteral("storage"));
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
    // A file stored for the company as an earlier save would have left it.
    QString storedLogo(const QString& name)
    {
        const QString path = QStringLiteral("empresas/A/") + name;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Goes through the inner storage, so the preparation neither appears in the call log nor
        // fails when failUploads is set. The company document isn't changed to match the file.
        run(storage_->inner.upload(path, bytes, QStringLiteral("image/png"), {}));
        return path;
    }
    FlakyStorage& storage()
    {
        return *storage_;
    }
    std::shared_ptr<cloud::Database> db()
    {
        return db_;
    }
    QString dir() const
    {
        return dir_.path();
    }

private:
    // Declared first so that it is destroyed last: the folder is deleted after the members below
    // have let go of the database and the storage inside it.
    QTemporaryDir dir_;
    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<testsupport::FakeAccounts> accounts_ = std::make_shared<testsupport::FakeAccounts>();
    std::shared_ptr<FlakyStorage> storage_;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
    std::unique_ptr<platform::ScopedService<platform::FileStorage>> scopedStorage_;
};

// Starts each test with company A, owned by the signed-in "owner" and with "sup" as a mere
// administrator, and company B, owned by "other". GoogleTest builds a new fixture for each test,
// so folder, database and call log are never shared between tests.
class EmpresaSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        w.put("empresas/A", {{"nombre", "Acme"},
                             {"emailAdmin", "jefe@acme.com"},
                             {"codigo", "ACM1234"},
                             {"superAdminUid", "owner"},
                             {"admins", QVariantList{"owner", "sup"}},
                             {"logoLightUrl", "file:old-light"}});
        // B's code stands in its own document alone, with no entry under codigosEmpresa. The test
        // for codes already held uses this to show that such a code counts as taken too.
        w.put("empresas/B", {{"nombre", "Beta"}, {"codigo", "BETA0001"}, {"superAdminUid", "other"}});
        w.put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
        w.put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        w.signIn(QStringLiteral("owner"));
    }

    // A valid update that repeats A's stored name, email and code, with default report settings
    // and no logo change. Tests alter the fields they are about, so a refusal can be traced to
    // those.
    EmpresaSettingsUpdate update()
    {
        EmpresaSettingsUpdate u;
        u.nombre = QStringLiteral("Acme");
        u.emailAdmin = QStringLiteral("jefe@acme.com");
        u.codigo = QStringLiteral("ACM1234");
        return u;
    }

    // Runs a save expected to fail and gives the error.
    AppException failingSave(const EmpresaSettingsUpdate& u)
    {
        try {
            run(EmpresaSettingsService().guardar(QStringLiteral("A"), u));
        } catch (const AppException& e) {
            return e;
        }
        // ADD_FAILURE marks the test as failed but lets it run on, and the empty exception gives
        // the caller something to compare. An exception of another type isn't caught here and ends
        // the test.
        ADD_FAILURE() << "save went through";
        return AppException({});
    }

    World w;
};

TEST_F(EmpresaSettingsTest, LoadReadsStoredValuesAndDefaultsForMissingOnes)
{
    // The extra keys are laid over the fixture's company document, and expected is what the report
    // part of the load must then equal.
    struct Case {
        const char* name;
        QVariantMap extra;
        ReportSettings expected;
    };
    ReportSettings defaults;
    // Start day 40 is cut to 31, the highest day, while the unknown zone "Mars/Base" falls back to
    // the default zone; day 0 ends as the default day. Odd stored values of the right kind are
    // thus repaired on load instead of failing it.
    ReportSettings clampedHigh = defaults;
    clampedHigh.diaEnvio = 31;
    ReportSettings english = defaults;
    english.idiomaReportes = QStringLiteral("en");
    // The matching case stores "en" under reportLanguage and "es" under idiomaReportes and expects
    // "en": the older key counts when the newer one is missing, as the case before it shows.
    ReportSettings full;
    full.nombreAdmin = QStringLiteral("Norma");
    full.envioAutomatico = true;
    full.diaEnvio = 15;
    full.horaEnvio = 8;
    full.minutoEnvio = 5;
    full.timezone = QStringLiteral("Asia/Tokyo");
    full.idiomaReportes = QStringLiteral("en");
    const Case cases[] = {
        {"nothing stored", {}, defaults},
        {"day 40 and an unknown zone",
         {{"payrollCycle", QVariantMap{{"startDay", 40}, {"timezone", "Mars/Base"}}}},
         clampedHigh},
        {"day 0", {{"payrollCycle", QVariantMap{{"startDay", 0}}}}, defaults},
        {"old language key", {{"idiomaReportes", "en"}}, english},
        {"everything",
         {{"nombreAdmin", "Norma"},
          {"reportLanguage", "en"},
          {"idiomaReportes", "es"},
          {"payrollCycle", QVariantMap{{"startDay", 15},
                                       {"reportHour", 8},
                                       {"reportMinute", 5},
                                       {"enabled", true},
                                       {"timezone", "Asia/Tokyo"}}}},
         full},
    };
    for (const Case& c : cases) {
        QVariantMap doc = w.read(QStringLiteral("empresas/A"));
        doc.insert(c.extra);
        w.put(QStringLiteral("empresas/A"), doc);
        const auto loaded = run(EmpresaSettingsService().cargar(QStringLiteral("A")));
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(loaded->report, c.expected) << c.name;
        EXPECT_EQ(loaded->codigo, QStringLiteral("ACM1234")) << c.name;
        // Takes this case's keys out again so that the next one starts from the fixture's
        // document. This relies on set replacing the stored map, not merging into it.
        for (const QString& key : c.extra.keys())
            doc.remove(key);
        w.put(QStringLiteral("empresas/A"), doc);
    }
    // Written and then deleted, so the load meets an id with no document behind it. It must throw
    // instead of returning an empty result.
    w.put("empresas/Z", {{"superAdminUid", "owner"}});
    run(w.db()->doc(QStringLiteral("empresas/Z")).remove());
    EXPECT_THROW(run(EmpresaSettingsService().cargar(QStringLiteral("Z"))), AppException);  // no company, no rights
}

TEST_F(EmpresaSettingsTest, LoadFailsOnAStoredValueOfTheWrongKind)
{
    // A radius stored as text can't be repaired the way an out-of-range day is, so the load ends
    // in a TypeError and not in an AppException or a silent default.
    w.put("empresas/A", {{"nombre", "Acme"}, {"superAdminUid", "owner"}, {"radio_km", "lejos"}});
    EXPECT_THROW(run(EmpresaSettingsService().cargar(QStringLiteral("A"))), TypeError);
}

TEST_F(EmpresaSettingsTest, OnlyTheOwnerOfThisCompanyReadsOrWritesItsSettings)
{
    const QVariantMap before = w.read(QStringLiteral("empresas/A"));
    // "sup" is in A's admins and has A in the profile's empresasAdmin, and "other" owns B. Neither
    // is A's superAdminUid, and that is what decides for all three operations tried here.
    for (const char* who : {"sup", "other"}) {
        w.signIn(QString::fromLatin1(who));
        const AppException e = failingSave(update());
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied")) << who;
        EXPECT_THROW(run(EmpresaSettingsService().cargar(QStringLiteral("A"))), AppException) << who;
        EXPECT_THROW(run(EmpresaSettingsService().guardarAjustesReporte(QStringLiteral("A"), {})), AppException) << who;
    }
    EXPECT_EQ(w.read(QStringLiteral("empresas/A")), before);
    // The owner of another company has no rights here, global role or not.
    w.signIn(QStringLiteral("other"));
    // "other" has no profile document in this fixture, so the right to load B has to come from the
    // superAdminUid in B itself.
    EXPECT_NO_THROW(run(EmpresaSettingsService().cargar(QStringLiteral("B"))));
}

TEST_F(EmpresaSettingsTest, BadInputIsRefusedAndWritesNothing)
{
    struct Case {
        const char* name;
        QString email;
        QString codigo;
        // A text that is called with a language code, so the same case can be checked in whichever
        // language the test asks for.
        UserText message;
    };
    // The code "  ab " is measured after trimming: two characters are left, so the answer is that
    // it is too short, not that it has invalid characters. The slash, Ñ, underscore and hyphen
    // cases are long enough and fail on their characters.
    const Case cases[] = {
        {"no at sign", "jefe.acme.com", "ACM1234", EmpresaSettingsService::kEmailInvalido},
        {"two addresses", "a@acme.com, b@acme.com", "ACM1234", EmpresaSettingsService::kEmailInvalido},
        {"header injection", "a@acme.com\r\nBcc: x@evil.com", "ACM1234", EmpresaSettingsService::kEmailInvalido},
        {"blank", "   ", "ACM1234", EmpresaSettingsService::kEmailInvalido},
        {"code of two letters in blanks", "a@acme.com", "  ab ", EmpresaSettingsService::kCodigoCorto},
        {"code with a slash", "a@acme.com", "AB/CD", EmpresaSettingsService::kCodigoInvalido},
        // Letters A to Z and digits only, as creation makes them.
        {"code with Ñ", "a@acme.com", "MAÑANA1", EmpresaSettingsService::kCodigoInvalido},
        {"code with an underscore", "a@acme.com", "ACM_12", EmpresaSettingsService::kCodigoInvalido},
        {"code with a hyphen", "a@acme.com", "ACM-12", EmpresaSettingsService::kCodigoInvalido},
    };
    const QVariantMap before = w.read(QStringLiteral("empresas/A"));
    for (const Case& c : cases) {
        EmpresaSettingsUpdate u = update();
        u.emailAdmin = c.email;
        u.codigo = c.codigo;
        // Said in the user's language.
        EXPECT_EQ(failingSave(u).text(QStringLiteral("de")), c.message(QStringLiteral("de"))) << c.name;
    }
    // The whole document is compared, so a partial write by one of the refused saves would show up
    // here whichever key it touched.
    EXPECT_EQ(w.read(QStringLiteral("empresas/A")), before);
}

TEST_F(EmpresaSettingsTest, SaveStoresTrimmedValuesUpperCaseCodeAndReservesIt)
{
    // The blanks around name and code are dropped and the code is raised, so " nrt9 " becomes
    // "NRT9". The name also gets a lower-case copy, and the colour 0xFF112233 loses its alpha byte
    // and is stored as "#112233".
    EmpresaSettingsUpdate u = update();
    u.nombre = QStringLiteral("  Acme Norte ");
    u.codigo = QStringLiteral(" nrt9 ");
    u.color = 0xFF112233;
    u.report.diaEnvio = 5;
    const EmpresaSettings stored = run(EmpresaSettingsService().guardar(QStringLiteral("A"), u));
    EXPECT_EQ(stored.nombre, QStringLiteral("Acme Norte"));
    EXPECT_EQ(stored.codigo, QStringLiteral("NRT9"));
    const QVariantMap doc = w.read(QStringLiteral("empresas/A"));
    EXPECT_EQ(doc.value("nombreLowercase").toString(), QStringLiteral("acme norte"));
    EXPECT_EQ(doc.value("colorHex").toString(), QStringLiteral("#112233"));
    EXPECT_EQ(doc.value("diaEnvio").toInt(), 5);
    // The send day is stored twice, as diaEnvio and as startDay inside payrollCycle, and a save
    // has to keep the two equal.
    EXPECT_EQ(doc.value("payrollCycle").toMap().value("startDay").toInt(), 5);
    // The update names neither a new file nor a removal, so the stored logo address stays as it
    // was.
    EXPECT_EQ(doc.value("logoLightUrl").toString(), QStringLiteral("file:old-light"));
    // The reservation is a document whose id is the code itself in upper case and whose empresaId
    // names the holder, so two companies wanting one code meet at the same document.
    EXPECT_EQ(w.read(QStringLiteral("codigosEmpresa/NRT9")).value("empresaId").toString(), QStringLiteral("A"));

    // Moving to another code gives the old one back.
    u.codigo = QStringLiteral("NRT8");
    run(EmpresaSettingsService().guardar(QStringLiteral("A"), u));
    // A reservation left behind would keep NRT9 blocked for other companies although nobody uses
    // it any more.
    EXPECT_FALSE(w.exists(QStringLiteral("codigosEmpresa/NRT9")));
    EXPECT_TRUE(w.exists(QStringLiteral("codigosEmpresa/NRT8")));
}

TEST_F(EmpresaSettingsTest, ACodeAnotherCompanyHoldsIsRefused)
{
    w.put("codigosEmpresa/RSV1", {{"empresaId", "B"}});
    const QVariantMap before = w.read(QStringLiteral("empresas/A"));
    // The two codes are held in different ways: BETA0001 stands in B's company document without a
    // reservation, RSV1 is a reservation that no company document mentions. The first is typed in
    // lower case, so it must be raised before it is compared.
    for (const char* code : {"beta0001", "RSV1"}) {
        EmpresaSettingsUpdate u = update();
        u.codigo = QString::fromLatin1(code);
        // A new logo goes along with each attempt so that the check on the storage folder below
        // means something: a refused save has a file it could have left there.
        u.light.localPath = w.picture(QStringLiteral("nuevo.png"));
        const AppException e = failingSave(u);
        EXPECT_EQ(e.message(), EmpresaSettingsService::kCodigoEnUso(QStringLiteral("es"))) << code;
    }
    EXPECT_EQ(w.read(QStringLiteral("empresas/A")), before);
    // No logo file was left behind by the refused attempts.
    EXPECT_TRUE(w.files().isEmpty()) << w.files().join(' ').toStdString();
}

TEST_F(EmpresaSettingsTest, NewLogoIsStoredUnderANewNameBeforeTheDocumentAndTheOldFileGoesAfter)
{
    const QString old = w.storedLogo(QStringLiteral("logo_light.png"));
    EmpresaSettingsUpdate u = update();
    u.light.localPath = w.picture(QStringLiteral("nuevo.png"));
    const EmpresaSettings stored = run(EmpresaSettingsService().guardar(QStringLiteral("A"), u));

    const QStringList files = w.files();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    // The new file gets a name of its own instead of overwriting the old one. Until the document
    // is switched over, the old logo therefore stays intact.
    EXPECT_NE(files.first(), old);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("empresas/A/logo_light.")));
    ASSERT_TRUE(stored.logoLightUrl);
    EXPECT_NE(*stored.logoLightUrl, QStringLiteral("file:old-light"));
    // Upload first, removal of the old file last.
    const QStringList calls = w.storage().calls;
    // Stops the test here if the log is too short, since first() and last() may not be called on
    // an empty list. The log holds uploads and removals but no document writes; the tests on
    // failed uploads and refused removals show how the files relate to those.
    ASSERT_GE(calls.size(), 2);
    EXPECT_TRUE(calls.first().startsWith(QStringLiteral("upload ")));
    EXPECT_EQ(calls.last(), QStringLiteral("remove ") + old);
}

TEST_F(EmpresaSettingsTest, FailedUploadKeepsTheOldLogoAndSaysSo)
{
    const QString old = w.storedLogo(QStringLiteral("logo_light.png"));
    const QVariantMap before = w.read(QStringLiteral("empresas/A"));
    w.storage().failUploads = true;
    EmpresaSettingsUpdate u = update();
    // The name changes as well, so if the document were written in spite of the failed upload, the
    // comparison with the earlier state would notice it.
    u.nombre = QStringLiteral("Otro nombre");
    u.light.localPath = w.picture(QStringLiteral("nuevo.png"));
    EXPECT_EQ(failingSave(u).message(), EmpresaSettingsService::kLogoNoSubido(QStringLiteral("es")));
    EXPECT_EQ(w.read(QStringLiteral("empresas/A")), before);
    // The old file is still the one file in storage: its removal belongs to the end of a save that
    // worked.
    EXPECT_EQ(w.files(), QStringList{old});
}

TEST_F(EmpresaSettingsTest, RemovedLogoLeavesStorageOnlyAfterTheDocumentChanged)
{
    const QString old = w.storedLogo(QStringLiteral("logo_light.png"));
    EmpresaSettingsUpdate u = update();
    u.light.eliminar = true;

    // The write is refused (the new code is taken): the file stays.
    w.put("codigosEmpresa/TOMADO", {{"empresaId", "B"}});
    // The removal is combined with a code that B has reserved, which makes the save fail at a
    // point where deleting the file too early would leave a document pointing to nothing.
    u.codigo = QStringLiteral("TOMADO");
    EXPECT_EQ(failingSave(u).message(), EmpresaSettingsService::kCodigoEnUso(QStringLiteral("es")));
    EXPECT_EQ(w.files(), QStringList{old});
    EXPECT_EQ(w.read(QStringLiteral("empresas/A")).value("logoLightUrl").toString(), QStringLiteral("file:old-light"));

    // Back to A's own code, which isn't refused to the company that holds it, so the same removal
    // now goes through.
    u.codigo = QStringLiteral("ACM1234");
    run(EmpresaSettingsService().guardar(QStringLiteral("A"), u));
    // The key disappears from the document altogether; it isn't kept with a null or empty value.
    EXPECT_FALSE(w.read(QStringLiteral("empresas/A")).contains("logoLightUrl"));
    EXPECT_TRUE(w.files().isEmpty());
}

TEST_F(EmpresaSettingsTest, ReportSettingsWriteTheEightKeysAtOnce)
{
    ReportSettings r;
    r.nombreAdmin = QString();
    r.envioAutomatico = true;
    r.diaEnvio = 20;
    r.horaEnvio = 7;
    r.minutoEnvio = 30;
    r.timezone = QStringLiteral("Europe/Madrid");
    r.idiomaReportes = QStringLiteral("en");
    run(EmpresaSettingsService().guardarAjustesReporte(QStringLiteral("A"), r));
    const QVariantMap doc = w.read(QStringLiteral("empresas/A"));
    // An empty administrator name is stored as an empty string, so clearing the field replaces an
    // earlier name.
    EXPECT_EQ(doc.value("nombreAdmin"), QVariant(QString()));
    EXPECT_EQ(doc.value("reportLanguage").toString(), QStringLiteral("en"));
    // The older language key is written along with the newer one, so a reader of either gets the
    // same language.
    EXPECT_EQ(doc.value("idiomaReportes").toString(), QStringLiteral("en"));
    EXPECT_TRUE(doc.value("envioAutomatico").toBool());
    EXPECT_EQ(doc.value("horaEnvio").toInt(), 7);
    EXPECT_EQ(doc.value("minutoEnvio").toInt(), 30);
    EXPECT_EQ(doc.value("payrollCycle").toMap(), r.payrollCycleMap());
    // Loading gives back exactly what was saved, which ties the write to the reading rules tested
    // above.
    EXPECT_EQ(run(EmpresaSettingsService().cargar(QStringLiteral("A")))->report, r);

    ReportSettings bad = r;
    // An unknown zone is refused on saving, whereas loading replaces it with the default. The
    // document must stay as the good save left it.
    bad.timezone = QStringLiteral("Nowhere/City");
    EXPECT_THROW(run(EmpresaSettingsService().guardarAjustesReporte(QStringLiteral("A"), bad)), AppException);
    EXPECT_EQ(w.read(QStringLiteral("empresas/A")), doc);
}

TEST_F(EmpresaSettingsTest, OfferedZonesIncludeTheStoredOneInItsSortedPlace)
{
    ReportSettings r;
    r.timezone = QStringLiteral("Asia/Tokyo");
    // Asia/Tokyo isn't one of the ten standard zones, so it makes an eleventh. It lands at index 7
    // with UTC still last, which shows it is sorted in and not appended.
    const QStringList zones = r.zonasOfrecidas();
    EXPECT_EQ(zones.size(), 11);
    EXPECT_EQ(zones.first(), QStringLiteral("America/Argentina/Buenos_Aires"));
    EXPECT_EQ(zones.last(), QStringLiteral("UTC"));
    EXPECT_EQ(zones.indexOf(QStringLiteral("Asia/Tokyo")), 7);
    // The default zone is already among the ten, so it isn't listed a second time.
    EXPECT_EQ(ReportSettings().zonasOfrecidas().size(), 10);
}

TEST_F(EmpresaSettingsTest, HubCountersCountDistinctAdministratorsAndNeedAViewRight)
{
    // In admins, "owner" and " owner " are the same person after trimming and the empty entry is
    // dropped, which leaves two. In adminWorkerIds the blank entry is dropped and "sup" counts
    // apart from the user "sup", as worker:sup, which makes three.
    w.put("empresas/A", {{"nombre", "Acme"},
                         {"superAdminUid", "owner"},
                         {"colorHex", "#12ab34"},
                         {"admins", QVariantList{"owner", " owner ", "sup", ""}},
                         {"adminWorkerIds", QVariantList{"sup", "  "}}});
    w.put("empresas/A/trabajadores/t1", {{"activo", true}});
    w.put("empresas/A/trabajadores/t2", {{"activo", false}});
    w.put("empresas/A/registros/r1", {{"estado", "pendiente"}});
    w.put("empresas/A/registros/r2", {{"estado", "aprobado"}});
    const EmpresaHubStats stats = run(EmpresaSettingsService().cargarEstadisticas(QStringLiteral("A")));
    EXPECT_EQ(stats.admins, 3);  // owner, sup and worker:sup
    EXPECT_EQ(stats.trabajadoresActivos, 1);
    EXPECT_EQ(stats.categoriasActivas, 0);
    EXPECT_EQ(stats.registrosPendientes, 1);
    // The stored "#12ab34" has no alpha part, so the colour is read as fully opaque, with 0xFF in
    // front.
    EXPECT_EQ(stats.color, std::optional<QRgb>(0xFF12AB34));

    // This user is neither A's owner nor in one of its administrator lists and has no profile, so
    // even the counters are closed to them.
    w.signIn(QStringLiteral("stranger"));
    EXPECT_THROW(run(EmpresaSettingsService().cargarEstadisticas(QStringLiteral("A"))), AppException);
}

TEST(EmpresaLogoWorkingCopy, UsesAGeneratedNameInsideItsFolder)
{
    QTemporaryDir dir;
    const QString picked = dir.filePath(QStringLiteral("../../Acme ../logo.PNG"));
    const QString source = dir.filePath(QStringLiteral("elegido.PNG"));
    QImage(2, 2, QImage::Format_RGB32).save(source, "PNG");
    const QString folder = dir.filePath(QStringLiteral("logos"));
    // The path climbs out of the folder and leads to no file, so the result is empty and no copy
    // is made.
    EXPECT_FALSE(EmpresaSettingsService::copiaDeTrabajo(picked, folder));
    const auto copy = EmpresaSettingsService::copiaDeTrabajo(source, folder);
    ASSERT_TRUE(copy);
    // The test doesn't create the logos folder, so the call has to. The copy lies directly in it
    // under a name that isn't the picked one; just the extension is carried over, in lower case.
    EXPECT_EQ(QFileInfo(*copy).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(copy->endsWith(QStringLiteral(".png")));
    EXPECT_NE(QFileInfo(*copy).fileName(), QStringLiteral("elegido.PNG"));
    // Copying the same source again gives another name, so an earlier working copy isn't
    // overwritten.
    EXPECT_NE(EmpresaSettingsService::copiaDeTrabajo(source, folder), copy);
}

// Two running programs claim the same free code for two companies at once:
// exactly one gets it.
const char* const kChildDb = "KV_CODE_CHILD_DB";
// The parent passes the database path and the company id to its children through these two
// environment variables.
const char* const kChildEmpresa = "KV_CODE_CHILD_EMPRESA";

// One half of the test below. In an ordinary run the variable is unset and it skips itself;
// started by the parent, it saves a company with the contested code.
TEST(CodigoChildProcess, ClaimsWhenStartedAsAChild)
{
    const QString dbPath = qEnvironmentVariable(kChildDb);
    if (dbPath.isEmpty())
        GTEST_SKIP() << "only as the child of CodigoAcrossProcesses";
    // The database is the parent's, but World still makes its own storage folder and accounts, so
    // the two children share nothing except the database.
    World world(cloud::Database::openFile(dbPath));
    world.signIn(QStringLiteral("owner"));
    const QString empresa = qEnvironmentVariable(kChildEmpresa);
    EmpresaSettingsUpdate u;
    u.nombre = empresa;
    u.emailAdmin = QStringLiteral("jefe@acme.com");
    u.codigo = QStringLiteral("ZZZZ");
    try {
        run(EmpresaSettingsService().guardar(empresa, u));
    } catch (const AppException& e) {
        // Losing the race is a valid outcome for a child. Any other error fails this test, and the
        // parent sees that as a non-zero exit code.
        ASSERT_EQ(e.message(), EmpresaSettingsService::kCodigoEnUso(QStringLiteral("es")));
    }
}

TEST(CodigoAcrossProcesses, OnlyOneOfTwoProgramsGetsTheSameCode)
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("kalvento.db"));
    // The companies start with different codes, E1XX and E2XX, so neither holds ZZZZ before the
    // children run.
    auto db = cloud::Database::openFile(dbPath);
    for (const char* e : {"E1", "E2"})
        run(db->doc(QStringLiteral("empresas/") + QLatin1String(e))
                .set({{"nombre", e}, {"codigo", QString::fromLatin1(e) + "XX"}, {"superAdminUid", "owner"}}));

    std::unique_ptr<QProcess> children[2];
    const char* empresas[2] = {"E1", "E2"};
    for (int i = 0; i < 2; ++i) {
        children[i] = std::make_unique<QProcess>();
        // The environment set on a process replaces the inherited one, so the child's starts as a
        // copy of this program's and gets the two variables added.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildDb), dbPath);
        env.insert(QString::fromLatin1(kChildEmpresa), QString::fromLatin1(empresas[i]));
        children[i]->setProcessEnvironment(env);
        children[i]->setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same test program again. The filter is essential: without it each child
        // would also run this test and start children of its own. Both are started before either
        // is waited for, so that their saves can overlap.
        children[i]->start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--gtest_filter=CodigoChildProcess.ClaimsWhenStartedAsAChild")});
    }
    for (auto& child : children) {
        // A child that hangs fails the test after 60 seconds; leaving the function destroys the
        // QProcess objects, which kills whatever is still running.
        ASSERT_TRUE(child->waitForFinished(60'000));
        EXPECT_EQ(child->exitCode(), 0);
    }
    // Each comparison adds 0 or 1. A total of 0 would mean that both claims were refused, 2 that
    // both went through.
    int holders = 0;
    for (const char* e : empresas)
        holders += run(db->doc(QStringLiteral("empresas/") + QLatin1String(e)).get())
                       .value(QStringLiteral("codigo"))
                       .toString()
                   == QLatin1String("ZZZZ");
    EXPECT_EQ(holders, 1);
    const QString owner = run(db->doc(QStringLiteral("codigosEmpresa/ZZZZ")).get()).value("empresaId").toString();
    EXPECT_TRUE(owner == QLatin1String("E1") || owner == QLatin1String("E2"));
    // The reservation and the company document must name the same winner; a reservation for E1
    // with the code stored in E2 would fail here.
    EXPECT_EQ(run(db->doc(QStringLiteral("empresas/") + owner).get()).value("codigo").toString(),
              QStringLiteral("ZZZZ"));
}

}  // namespace
