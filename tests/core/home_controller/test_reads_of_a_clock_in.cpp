#include "home_fixture.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/home_screen_controller.h"
#include "session/auth_provider.h"
#include "utils/identity_types.h"

#include "platform/accounts/account_service.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/resource_path.h"
#include "support/async_test.h"
#include "support/held_backend.h"
#include "support/ids.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>

#include <memory>

namespace {

// How often each text was checked as a path segment while counting.
QHash<QString, int>& segmentChecks()
{
    static QHash<QString, int> counts;
    return counts;
}

void countSegmentCheck(const QString& segment)
{
    ++segmentChecks()[segment];
}

// Counts the segment checks made while it lives.
class CountingSegmentChecks {
public:
    CountingSegmentChecks()
    {
        segmentChecks().clear();
        cloud::paths::observeSegmentChecks(&countSegmentCheck);
    }
    ~CountingSegmentChecks() { cloud::paths::observeSegmentChecks(nullptr); }
    CountingSegmentChecks(const CountingSegmentChecks&) = delete;
    CountingSegmentChecks& operator=(const CountingSegmentChecks&) = delete;
};

// The documents read more than once among `asked` (the store's calls).
QStringList readTwice(const QStringList& asked)
{
    QStringList twice;
    for (const QString& call : asked) {
        if (call.startsWith(QLatin1String("get ")) && asked.count(call) > 1 && !twice.contains(call))
            twice.append(call);
    }
    return twice;
}

// A clock-in and the rights questions of one operation, counted at the store
// the program really uses (the embedded engine, every call recorded).
class ReadsOfAnOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        put(QStringLiteral("empresas/e1"), {{QStringLiteral("nombre"), QStringLiteral("Acme")},
                                             {QStringLiteral("ownerUid"), QStringLiteral("jefa")}});
        put(QStringLiteral("empresas/e1/trabajadores/w1"),
            {{QStringLiteral("nombre"), QStringLiteral("Ana")}, {QStringLiteral("activo"), true}});
        // An administrator by his own profile's list.
        put(QStringLiteral("users/admin/perfil/data"),
            {{QStringLiteral("empresasAdmin"), QStringList{QStringLiteral("e1")}}});
    }
    void TearDown() override { AuthProvider::resetForTesting(); }

    void put(const QString& path, const QVariantMap& data) { testsupport::run(db_->doc(path).set(data)); }
    void signIn(const QString& uid)
    {
        platform::AccountUser user;
        user.uid = uid;
        accounts_->user = user;
    }
    // The store's calls from `from` on.
    QStringList callsSince(qsizetype from) const { return backend_->asked().mid(from); }

    std::shared_ptr<testsupport::HeldBackend> backend_ = std::make_shared<testsupport::HeldBackend>();
    std::shared_ptr<cloud::Database> db_ = cloud::Database::create(backend_);
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(
        hometest::madrid(2026, 3, 4, 9, 0).toUTC(), QTimeZone(QByteArrayLiteral("Europe/Madrid")));
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<platform::FakeConnectivity> connectivity_ = std::make_shared<platform::FakeConnectivity>();
    std::shared_ptr<hometest::FakeAccounts> accounts_ = std::make_shared<hometest::FakeAccounts>();
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    platform::ScopedService<platform::PreferencesStore> prefsScope_{prefs_};
    platform::ScopedService<cloud::Database> dbScope_{db_};
    platform::ScopedService<platform::AccountService> accountsScope_{accounts_};
    HomeScreenController controller_{db_, connectivity_};
};

// The worker's clock-in from his PIN session: every id is checked once (the
// company's and the worker's where the test made them, before the event; the
// session's and the new record's inside it), and no document is read twice,
// the rights included.
TEST_F(ReadsOfAnOperationTest, AClockInChecksEachIdOnceAndReadsEachDocumentOnce)
{
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");
    const CompanyId empresa = testsupport::empresaId(QStringLiteral("e1"));
    const WorkerId worker = testsupport::workerId(QStringLiteral("w1"));

    const qsizetype before = backend_->asked().size();
    HomeRegistroEntradaResult entrada;
    {
        const CountingSegmentChecks counting;
        entrada = testsupport::run(controller_.registrarEntrada(empresa, false, std::nullopt, worker));
    }
    const QStringList calls = callsSince(before);
    ASSERT_FALSE(entrada.registro.id.isEmpty());
    for (auto it = segmentChecks().cbegin(); it != segmentChecks().cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " checked " << it.value() << " times";
    EXPECT_EQ(segmentChecks().value(QStringLiteral("e1")), 0) << "the company's id was made by its caller";
    EXPECT_EQ(segmentChecks().value(entrada.registro.id), 1) << "the new record's id is made once";
    EXPECT_TRUE(readTwice(calls).isEmpty()) << readTwice(calls).join(u'\n').toStdString() << "\nall:\n"
                                            << calls.join(u'\n').toStdString();
    EXPECT_EQ(calls.count(QStringLiteral("get empresas/e1")), 1) << calls.join(u'\n').toStdString();
}

// An operation gathers the facts once; every further question of it is
// answered from them and reaches the store no more, and a worker document one
// question needs is read once however often it is asked.
TEST_F(ReadsOfAnOperationTest, FurtherQuestionsOfAnOperationReadNothing)
{
    signIn(QStringLiteral("admin"));
    const CompanyId empresa = testsupport::empresaId(QStringLiteral("e1"));
    const WorkerId worker = testsupport::workerId(QStringLiteral("w1"));

    const qsizetype before = backend_->asked().size();
    AccessPolicy::Facts facts = testsupport::run(AccessPolicy::in(empresa));
    const QStringList gathered = callsSince(before);
    EXPECT_TRUE(gathered.contains(QStringLiteral("get empresas/e1"))) << gathered.join(u'\n').toStdString();
    EXPECT_TRUE(readTwice(gathered).isEmpty()) << gathered.join(u'\n').toStdString();

    const qsizetype asked = backend_->asked().size();
    EXPECT_TRUE(facts.rights().canEditWorkers);
    EXPECT_EQ(facts.require(&CompanyPermissions::canEditWorkers), QStringLiteral("admin"));
    EXPECT_EQ(facts.requireIdentity(), QStringLiteral("admin"));
    EXPECT_FALSE(facts.isOwner());
    EXPECT_THROW(facts.requireOwner(), AppException);
    EXPECT_EQ(backend_->asked().size(), asked) << callsSince(asked).join(u'\n').toStdString();

    // The worker's document, once for any number of questions about him.
    EXPECT_FALSE(testsupport::run(facts.isWorkerHimself(worker)));
    EXPECT_EQ(testsupport::run(facts.requireSelfOr(worker, &CompanyPermissions::canViewRecords)),
              QStringLiteral("admin"));
    EXPECT_FALSE(testsupport::run(facts.isWorkerHimself(worker)));
    EXPECT_EQ(callsSince(asked), QStringList{QStringLiteral("get empresas/e1/trabajadores/w1")});
}

}  // namespace
