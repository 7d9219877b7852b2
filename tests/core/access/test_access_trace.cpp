// Every read the access policy makes is traced under the operation that
// asked, whichever of its questions that operation used, so support can tell
// which screen or service made it.

#include "support/ids.h"
#include "access_fixture.h"

#include "support/async_test.h"

#include "services/access_policy.h"
#include "services/permission_service.h"
#include "session/auth_provider.h"

using namespace accesstest;

namespace {

// Stand-ins for the services that ask the policy.
struct NominaService {
    static QCoro::Task<QString> cerrarMes(QString empresa)
    {
        // The policy call is written straight in the body of cerrarMes, so its reads should carry
        // NominaService.cerrarMes. Moving the call into a helper would test something else, which
        // verFicha already covers.
        co_return co_await AccessPolicy::require(testsupport::empresaId(empresa), &CompanyPermissions::canEditRecords);
    }
    static QCoro::Task<bool> verFicha(QString empresa, QString worker)
    {
        // From inside a lambda the operation is still the enclosing one.
        auto ask = [](QString e, QString w) -> QCoro::Task<bool> {
            // The lambda takes both ids by value, so they are copied into its coroutine frame and
            // stay valid while the question is suspended.
            co_return co_await AccessPolicy::isWorkerHimself(testsupport::empresaId(e), testsupport::workerId(w));
        };
        co_return co_await ask(empresa, worker);
    }
    static QCoro::Task<CompanyPermissions> derechos(QString empresa)
    {
        co_return co_await AccessPolicy::rightsIn(testsupport::empresaId(empresa));
    }
    static QCoro::Task<QString> fichar(QString empresa)
    {
        co_return co_await AccessPolicy::requireIdentity(testsupport::empresaId(empresa));
    }
};

// Account u1 is written both as the owner of A and as the account of its worker w1. One sign-in
// can therefore ask every question in these tests, those about rights as well as those about the
// worker.
class AccessTraceTest : public AccessTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the documents and the sign-in below need the backend it
        // prepares.
        AccessTest::SetUp();
        // AuthProvider keeps its worker session in static fields that outlive a test, so they are
        // cleared on both sides of each one.
        AuthProvider::resetForTesting();
        put("empresas/A", {{"ownerUid", "u1"}, {"nombre", "A"}});
        put("empresas/A/trabajadores/w1", {{"activo", true}, {"uid", "u1"}});
        profile("u1", {{"rol", "worker"}});
        signIn("u1");
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
        AccessTest::TearDown();
    }

    // The operations named on the policy's GET lines, in order.
    static QStringList operations(const TraceCapture& trace)
    {
        QStringList out;
        // The operation is the last space-separated field of a line. "TRACE Firestore GET
        // empresas/A/trabajadores/w1 NominaService.fichar" gives "NominaService.fichar", and lines
        // of other kinds are skipped.
        for (const QString& line : trace.lines)
            if (line.startsWith(QStringLiteral("TRACE Firestore GET ")))
                out << line.section(QLatin1Char(' '), -1);
        return out;
    }
};

TEST_F(AccessTraceTest, EachReadIsTracedUnderTheOperationThatAsked)
{
    const struct {
        const char* operation;
        std::function<void()> ask;
    } cases[] = {
        {"NominaService.cerrarMes", [] { testsupport::run(NominaService::cerrarMes("A")); }},
        {"NominaService.verFicha", [] { testsupport::run(NominaService::verFicha("A", "w1")); }},
        {"NominaService.derechos", [] { testsupport::run(NominaService::derechos("A")); }},
        {"PermissionService.getCompanyPermissions",
         [] { testsupport::run(PermissionService::getCompanyPermissions("A")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // A new capture for each case keeps the lines of one operation out of the next one's
        // check.
        TraceCapture trace;
        c.ask();
        const QStringList seen = operations(trace);
        // Without this the loop below would pass for an operation that traced no read at all.
        ASSERT_FALSE(seen.isEmpty()) << trace.lines.join(" | ").toStdString();
        for (const QString& op : seen)
            EXPECT_EQ(op, QString::fromLatin1(c.operation)) << trace.lines.join(" | ").toStdString();
    }
}

TEST_F(AccessTraceTest, AWorkerSessionIsConfirmedUnderTheAskingOperation)
{
    signOut();
    // With no account signed in, the PIN session in these two fields is all that identifies the
    // worker, and the answer is then a worker actor rather than a uid.
    AuthProvider::empresaId = QStringLiteral("A");
    AuthProvider::workerId = QStringLiteral("w1");
    TraceCapture trace;
    EXPECT_EQ(run(NominaService::fichar("A")), AccessPolicy::workerActor("w1"));
    EXPECT_TRUE(trace.contains("TRACE Firestore GET empresas/A/trabajadores/w1 NominaService.fichar"))
        << trace.lines.join(" | ").toStdString();
}

}  // namespace
