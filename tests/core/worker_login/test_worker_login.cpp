/*
 * Tests a worker's way into the app against an in-memory database: finding the company, listing
 * its workers, checking a PIN, resolving supervisor rights, saving the session and using
 * biometrics. The fixture registers a manual clock, in-memory preferences, the database and a fake
 * account service, and keeps pointers to them so that a test can move time or change the signed-in
 * account underneath the services. AuthProvider holds static state and is reset around each test.
 * Calls on login_ can depend on earlier ones: tocarPerfil() needs a fresh, successful
 * verificarPin() for the same company.
 */
#include "services/auth_service.h"
#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"
#include "services/worker_company_search_service.h"
#include "services/worker_login_service.h"
#include "session/auth_provider.h"

#include "errors/app_exception.h"
#include "platform/accounts/account_service.h"
#include "platform/biometrics/biometric_authenticator.h"
#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// An account service whose signed-in user is whatever the test puts in the user field. The sign-in
// calls return an empty credential and leave that field alone, so tests change accounts through
// the fixture's signIn().
class FakeAccounts final : public platform::AccountService {
public:
    // Empty means nobody is signed in, which is how each test starts.
    std::optional<platform::AccountUser> user;

    std::optional<platform::AccountUser> currentUser() const override
    {
        return user;
    }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override
    {
        co_return {};
    }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override
    {
        co_return {};
    }
    QCoro::Task<> reload() override
    {
        co_return;
    }
    QCoro::Task<QString> getIdToken(bool) override
    {
        co_return QString();
    }
    QCoro::Task<> signOut() override
    {
        // Later calls to currentUser() then report nobody.
        user.reset();
        co_return;
    }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}
};

// Claims a supported device and answers each prompt with the value of passes, so a test can play
// both the accepted and the refused check.
class FakeBiometrics final : public platform::BiometricAuthenticator {
public:
    bool passes = true;
    // Counts the prompts, refused ones included, so a test can show that an earlier condition
    // stopped the flow before the device was asked.
    int asked = 0;
    QCoro::Task<bool> canCheckBiometrics() override
    {
        co_return true;
    }
    QCoro::Task<bool> isDeviceSupported() override
    {
        co_return true;
    }
    QCoro::Task<bool> authenticate(QString, platform::BiometricAuthOptions) override
    {
        ++asked;
        co_return passes;
    }
};

// GoogleTest builds a new fixture object for each test, so documents, preferences and PIN failures
// do not carry over. Only static state could, which is why AuthProvider is reset.
class WorkerLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static fields outlive the fixture: esAdmin set to true by one test would otherwise
        // still be true in the next.
        AuthProvider::resetForTesting();
    }
    void TearDown() override
    {
        // Repeated at the end for the sake of tests outside this fixture that run later in the
        // same program.
        AuthProvider::resetForTesting();
    }

    void put(const QString& path, const QVariantMap& data)
    {
        // Runs the coroutine to its end, so the document is stored before the test goes on.
        testsupport::run(db_->doc(path).set(data));
    }
    QVariantMap read(const QString& path)
    {
        return testsupport::run(db_->doc(path).get()).data();
    }
    bool exists(const QString& path)
    {
        return testsupport::run(db_->doc(path).get()).exists();
    }
    // Stores a company with the lowercase name that the prefix search relies on: "Panadería Sol"
    // is also kept as "panadería sol". The three fixed fields are inserted last and so win over
    // the same keys in extra. A company stored without "activo" counts as active in these tests.
    void empresa(const QString& id, const QString& nombre, const QString& codigo, QVariantMap extra = {})
    {
        extra.insert(QStringLiteral("nombre"), nombre);
        extra.insert(QStringLiteral("nombreLowercase"), nombre.toLower());
        extra.insert(QStringLiteral("codigo"), codigo);
        put(QStringLiteral("empresas/") + id, extra);
    }
    // Replaces the current account directly, with no credential involved. The e-mail is empty
    // unless given, so most tests identify the account by uid alone.
    void signIn(const QString& uid, const QString& email = {}, bool verified = true)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = email;
        u.emailVerified = verified;
        accounts_->user = u;
    }
    // Keeps the order of the list, so comparing the result also checks the sorting.
    QStringList names(const QList<EmpresaModel>& list)
    {
        QStringList out;
        for (const auto& e : list)
            out.append(e.nombre);
        return out;
    }

    // Time stands still until a test calls advanceMs(), so the PIN lock can be tested without
    // waiting.
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(QDateTime(QDate(2026, 3, 4), QTime(8, 0), QTimeZone::utc()));
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    // Members are built in the order written and destroyed in reverse. The scopes must follow the
    // objects they register and come before the services, which are handed only db_ and rely on
    // registration for the clock, the preferences and the accounts.
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    platform::ScopedService<platform::PreferencesStore> prefsScope_{prefs_};
    platform::ScopedService<cloud::Database> dbScope_{db_};
    platform::ScopedService<platform::AccountService> accountsScope_{accounts_};
    WorkerCompanySearchService search_{db_};
    WorkerLoginService login_{db_};
};

// A company is suggested when the typed text begins its lowercase name or its code. Results are
// sorted by lowercase name, and inactive companies are left out even when both their name and code
// match.
TEST_F(WorkerLoginTest, SuggestionsByNamePrefixAndCodeEightAtMostActiveOnly)
{
    empresa("a", "Panadería Sol", "PAN1001");
    empresa("b", "panadería luna", "LUN2002");
    empresa("c", "Pan Cerrado", "PAN3003", {{QStringLiteral("activo"), false}});
    empresa("d", "Zeta", "PAN4004");  // found by code only
    empresa("e", "Otra", "OTR5005");
    // The name is a number, so this document cannot be read as a company although its lowercase
    // name and code both match "pa". It has to be skipped without losing the other suggestions.
    put(QStringLiteral("empresas/roto"), {{QStringLiteral("nombre"), 42},
                                          {QStringLiteral("nombreLowercase"), QStringLiteral("pan roto")},
                                          {QStringLiteral("codigo"), QStringLiteral("PANX")}});
    // One letter suggests nothing and two are enough. "  pa " is trimmed and finds two companies
    // by name and Zeta by its code PAN4004. "PANADERÍA S" shows that accented capitals are lowered
    // too, and "pan4" can match only a code.
    const struct {
        const char* typed;
        QStringList expected;
    } cases[] = {
        {"p", {}},
        {"  pa ", {"panadería luna", "Panadería Sol", "Zeta"}},
        {"PANADERÍA S", {"Panadería Sol"}},
        {"pan4", {"Zeta"}},
        {"xyz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(names(testsupport::run(search_.buscarSugerencias(QString::fromUtf8(c.typed))).toVector().toList()),
                  c.expected);
    }

    // Names run against the ids: m0 is "Mar l" and m11 is "Mar a". A result left in order of
    // insertion would therefore fail the sorting check below. Twelve matches also exceed the limit
    // of eight.
    for (int i = 0; i < 12; ++i)
        empresa(QStringLiteral("m%1").arg(i), QStringLiteral("Mar %1").arg(QChar('a' + 11 - i)),
                QStringLiteral("MAR%1").arg(i));
    const auto muchas = testsupport::run(search_.buscarSugerencias(QStringLiteral("mar")));
    EXPECT_EQ(muchas.size(), 8);
    EXPECT_TRUE(std::is_sorted(muchas.begin(), muchas.end(), [](const EmpresaModel& x, const EmpresaModel& y) {
        return x.nombre.toLower() < y.nombre.toLower();
    }));
}

// Here a match must be the whole code or the whole name, after trimming and ignoring capitals. The
// beginning "acm" finds nothing, and neither does an empty text.
TEST_F(WorkerLoginTest, ExactSearchByCodeThenNameNeverOpensADeactivatedCompany)
{
    empresa("a", "Acme", "ACM1234");
    // "acm1234" fits the code of company a and the name of company b. The code is tried first, so
    // a is the one found.
    empresa("b", "ACM1234", "OTRO");  // a name equal to another company's code
    empresa("c", "Cerrada", "CER0001", {{QStringLiteral("activo"), false}});
    const struct {
        const char* typed;
        const char* id;  // "" for none
    } cases[] = {
        {"acm1234", "a"}, {" acme ", "a"}, {"acm", ""}, {"cer0001", ""}, {"cerrada", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto found = testsupport::run(search_.buscarEmpresaExacta(QString::fromUtf8(c.typed)));
        // In Qt a null QString equals an empty one, so "" in the table matches a search that found
        // no company.
        EXPECT_EQ(found ? found->id : QString(), QString::fromLatin1(c.id));
    }
}

// The search button opens a company only by its whole code or its whole
// name; a beginning that the suggestions show is not opened, whether it
// suggests one company or several.
TEST_F(WorkerLoginTest, TheSearchButtonOpensOnlyAnExactCodeOrName)
{
    empresa("a", "Panadería Sol", "PAN1001");
    empresa("b", "Pastelería Luna", "PAS2002");
    empresa("c", "Pan Cerrado", "CER3003", {{QStringLiteral("activo"), false}});
    empresa("d", "Zeta", "ZET4004");
    // The cases separate suggesting from opening: "pana" and "pa" are beginnings that do have
    // suggestions, yet neither of them may open a company.
    const struct {
        const char* typed;
        const char* opens;  // "" for none
    } cases[] = {
        {"pana", ""},  // suggested alone, but only a beginning
        {" PANADERÍA SOL ", "a"},  // exact name
        {"zet4004", "d"},  // exact code
        {"pa", ""},  // suggests several
        {"pan cerrado", ""},  // a deactivated company does not open
        {"xyz", ""},
        {"z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto r = testsupport::run(search_.buscarEmpresa(QString::fromUtf8(c.typed)));
        // The company inside the result is optional and must be tested before its id is read.
        EXPECT_EQ(r.empresa ? r.empresa->id : QString(), QString::fromLatin1(c.opens));
    }
    // Confirms that "pana" has exactly one suggestion, so its empty result above comes from the
    // rule of exactness and not from a lack of matching data.
    EXPECT_EQ(testsupport::run(search_.buscarSugerencias(QStringLiteral("pana"))).size(), 1);
}

TEST_F(WorkerLoginTest, WorkerListCarriesNoPinAndSkipsUnreadableDocuments)
{
    // Each pair offers an unusable first choice: colorHex is only a blank and the light logo is
    // empty. The look has to pass over them and take primaryColor and the dark logo.
    empresa("e1", "Acme", "ACM1",
            {{QStringLiteral("colorHex"), QStringLiteral(" ")},
             {QStringLiteral("primaryColor"), QStringLiteral("#112233")},
             {QStringLiteral("logoLightUrl"), QString()},
             {QStringLiteral("logoDarkUrl"), QStringLiteral("https://x/logo.png")}});
    put("empresas/e1/trabajadores/w1", {{"nombre", "Ana"}, {"pin", PinHasher::hash("1234")}, {"activo", true}});
    // A numeric name makes this worker unreadable; it is dropped and the rest of the list still
    // loads.
    put("empresas/e1/trabajadores/w2", {{"nombre", 7}, {"pin", "1234"}, {"activo", true}});
    put("empresas/e1/trabajadores/w3", {{"nombre", "Baja"}, {"activo", false}});
    const auto list = testsupport::run(login_.cargarTrabajadores(QStringLiteral("e1")));
    // ASSERT and not EXPECT, because first() on an empty list is not allowed.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().nombre, QStringLiteral("Ana"));
    const EmpresaLoginLook look = testsupport::run(login_.cargarEmpresa(QStringLiteral("e1")));
    // The six digits carry no alpha, and the result is fully opaque: #112233 becomes 0xFF112233.
    EXPECT_EQ(look.color, QRgb(0xFF112233));
    EXPECT_EQ(look.logoUrl, QStringLiteral("https://x/logo.png"));

    empresa("e2", "Cerrada", "CER", {{QStringLiteral("activo"), false}});
    // The worker is active but the company is not, and the company decides: the list stays empty.
    put("empresas/e2/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
    EXPECT_TRUE(testsupport::run(login_.cargarTrabajadores(QStringLiteral("e2"))).isEmpty());
}

// Covers three outcomes of verificarPin(): a match, a mismatch returned as false, and a refusal
// thrown as permission-denied. An inactive worker, an inactive company and an unknown worker are
// refused with the same code.
TEST_F(WorkerLoginTest, PinCheckTable)
{
    empresa("e1", "Acme", "ACM1");
    empresa("cerrada", "Cerrada", "CER", {{QStringLiteral("activo"), false}});
    put("empresas/e1/trabajadores/hash", {{"pin", PinHasher::hash("1234")}, {"activo", true}});
    // A PIN kept as plain text is still accepted; the end of the test checks what its first
    // success does to the stored value.
    put("empresas/e1/trabajadores/plano", {{"pin", "4321"}, {"activo", true}});
    // An empty stored PIN must not match an empty typed one, or a worker without a PIN could be
    // entered with nothing typed.
    put("empresas/e1/trabajadores/vacio", {{"pin", ""}, {"activo", true}});
    // Seven digits stored in plain text do not match even when typed identically.
    put("empresas/e1/trabajadores/largo", {{"pin", "1234567"}, {"activo", true}});
    put("empresas/e1/trabajadores/baja", {{"pin", "1234"}, {"activo", false}});
    put("empresas/cerrada/trabajadores/w1", {{"pin", "1234"}, {"activo", true}});
    // " 1234" against the hash of "1234" gives 0: verificarPin() does not trim what was typed.
    const struct {
        const char* empresa;
        const char* worker;
        const char* pin;
        int expected;  // 1 match, 0 no match, -1 refused
    } cases[] = {
        {"e1", "hash", "1234", 1},  {"e1", "hash", "1235", 0},     {"e1", "hash", " 1234", 0},
        {"e1", "plano", "4321", 1}, {"e1", "vacio", "", 0},        {"e1", "largo", "1234567", 0},
        {"e1", "baja", "1234", -1}, {"cerrada", "w1", "1234", -1}, {"e1", "nadie", "1234", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.empresa, c.worker).toStdString());
        // Both ways out are checked against the same column. If a case expecting -1 returned
        // normally, 0 or 1 would be compared with -1 and the test would fail.
        try {
            const bool ok = testsupport::run(login_.verificarPin(
                QString::fromLatin1(c.empresa), QString::fromLatin1(c.worker), QString::fromLatin1(c.pin)));
            EXPECT_EQ(ok ? 1 : 0, c.expected);
        } catch (const AppException& e) {
            EXPECT_EQ(c.expected, -1) << e.message().toStdString();
            EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
        }
    }
    // The legacy plain PIN was replaced by its hash on its first success.
    const QString stored = read("empresas/e1/trabajadores/plano").value("pin").toString();
    EXPECT_TRUE(PinHasher::isHashed(stored));
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("4321"), stored));
    // The same PIN has to keep working through the service now that only its hash is stored.
    EXPECT_TRUE(testsupport::run(login_.verificarPin("e1", "plano", "4321")));
}

// After kFreeFailures wrong PINs the next attempt is refused without a comparison until the delay
// has passed. Failures are counted per worker, and a success clears them.
TEST_F(WorkerLoginTest, RepeatedWrongPinsAreThrottledForThatWorkerOnly)
{
    empresa("e1", "Acme", "ACM1");
    put("empresas/e1/trabajadores/w1", {{"pin", PinHasher::hash("1234")}, {"activo", true}});
    put("empresas/e1/trabajadores/w2", {{"pin", PinHasher::hash("1234")}, {"activo", true}});
    // Each of these tries is still answered with false and not with an exception; the last one
    // starts the lock.
    for (int i = 0; i < PinAttemptService::kFreeFailures; ++i)
        EXPECT_FALSE(testsupport::run(login_.verificarPin("e1", "w1", "0000")));
    try {
        // The right PIN is used on purpose: a wrong one could not show whether the lock or the
        // comparison turned it down.
        testsupport::run(login_.verificarPin("e1", "w1", "1234"));
        FAIL() << "the right PIN was compared during the lock";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("resource-exhausted"));
    }
    // Same company and same PIN, but another worker, so the lock on w1 must not hold him up.
    EXPECT_TRUE(testsupport::run(login_.verificarPin("e1", "w2", "1234")));
    // One millisecond beyond the delay, so the test does not depend on what happens exactly at its
    // end.
    clock_->advanceMs(PinAttemptService::delayAfter(PinAttemptService::kFreeFailures).count() + 1);
    EXPECT_TRUE(testsupport::run(login_.verificarPin("e1", "w1", "1234")));
    // A success cleared the count.
    EXPECT_FALSE(testsupport::run(login_.verificarPin("e1", "w1", "0000")));
    // Had the earlier failures still counted, the wrong PIN just before would have started a new
    // lock and this call would throw.
    EXPECT_TRUE(testsupport::run(login_.verificarPin("e1", "w1", "1234")));
}

// Rights come from the company document: the signed-in uid must be in "admins" or equal
// "ownerUid", and the company must be active.
TEST_F(WorkerLoginTest, SupervisorContextNeedsASignedInOwnerOrAdminConfirmedByTheCompany)
{
    empresa("e1", "Acme", "ACM1",
            {{QStringLiteral("admins"), QVariantList{"adm"}}, {QStringLiteral("ownerUid"), QStringLiteral("own")}});
    empresa("e2", "Beta", "BET1", {{QStringLiteral("admins"), QVariantList{"adm"}}, {"activo", false}});
    // Device preferences alone never confirm.
    AuthProvider::workspaceAdminDisponible = true;
    // These flags stay true through the whole table, and the account "otro" is refused all the
    // same.
    AuthProvider::esAdmin = true;
    EXPECT_FALSE(testsupport::run(login_.supervisorConfirmado("e1")));
    // "adm" passes by the list and "own" by ownerUid. Company e2 lists "adm" but is inactive, and
    // "nada" does not exist, which gives false and not an exception.
    const struct {
        const char* uid;
        const char* empresa;
        bool expected;
    } cases[] = {
        {"adm", "e1", true}, {"own", "e1", true}, {"otro", "e1", false}, {"adm", "e2", false}, {"adm", "nada", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        signIn(QString::fromLatin1(c.uid));
        EXPECT_EQ(testsupport::run(login_.supervisorConfirmado(QString::fromLatin1(c.empresa))), c.expected);
    }
}

TEST_F(WorkerLoginTest, SupervisorStateOfTheSelectedWorker)
{
    using Hint = EstadoSupervisor::Hint;
    // The lists overlap on purpose: wa is only an admin, wb is both admin and pending, and wp is
    // only pending. The worker wm can be matched only through the e-mail list.
    empresa("e1", "Acme", "ACM1",
            {{"adminWorkerIds", QVariantList{"wa", "wb"}},
             {"pendingAdminWorkerIds", QVariantList{"wb", "wp"}},
             {"pendingAdminEmails", QVariantList{"mail@x.es"}}});
    const TrabajadorLoginEntry activo{"wa", "", "A", "", {}};
    const TrabajadorLoginEntry ambos{"wb", "", "B", "", {}};
    const TrabajadorLoginEntry pendiente{"wp", "", "P", "", {}};
    const TrabajadorLoginEntry porEmail{"wm", " Mail@X.es ", "M", "", {}};
    const TrabajadorLoginEntry nada{"wn", "", "N", "", {}};
    auto estado = [&](const TrabajadorLoginEntry& w) {
        return testsupport::run(login_.resolverEstadoSupervisor(QStringLiteral("e1"), w));
    };
    EXPECT_EQ(estado(activo), (EstadoSupervisor{true, false, Hint::activo}));
    // Being in both lists counts as active: the leftover pending entry is ignored.
    EXPECT_EQ(estado(ambos), (EstadoSupervisor{true, false, Hint::activo}));
    // With nobody signed in, a pending worker may still open the workspace; the flag and the hint
    // mark the promotion as not yet activated.
    EXPECT_EQ(estado(pendiente), (EstadoSupervisor{true, true, Hint::pendiente}));
    EXPECT_EQ(estado(porEmail), (EstadoSupervisor{true, true, Hint::pendiente}));
    EXPECT_EQ(estado(nada), (EstadoSupervisor{}));

    // Someone else's account on the device.
    signIn(QStringLiteral("otra"));
    // A different signed-in account takes everything from an active supervisor, down to the
    // default state.
    EXPECT_EQ(estado(activo), (EstadoSupervisor{}));
    // The pending promotion remains visible, but it cannot be used from this account, and the hint
    // says why.
    EXPECT_EQ(estado(pendiente), (EstadoSupervisor{false, true, Hint::pendienteOtraCuenta}));

    // The worker's own account, by verified e-mail, supervising by profile.
    signIn(QStringLiteral("cuentaM"), QStringLiteral("mail@x.es"));
    // The profile names e1 among the companies this account administers, while the company itself
    // lists the address only as pending.
    put("users/cuentaM/perfil/data", {{"rol", "owner"}, {"empresasAdmin", QVariantList{"e1"}}});
    EXPECT_EQ(estado(porEmail), (EstadoSupervisor{true, true, Hint::pendiente}));
    // The same address without verification is treated like somebody else's account, so the rights
    // just granted are gone.
    signIn(QStringLiteral("cuentaM"), QStringLiteral("mail@x.es"), false);
    EXPECT_EQ(estado(porEmail), (EstadoSupervisor{false, true, Hint::pendienteOtraCuenta}));
}

// "Activar supervisor": the worker's own account turns the pending
// promotion into supervisor rights; another account, or nobody, claims
// nothing and the promotion stays pending.
TEST_F(WorkerLoginTest, APendingPromotionIsActivatedOnlyByTheWorkersOwnAccount)
{
    empresa("e1", "Acme", "ACM1", {{"pendingAdminWorkerIds", QVariantList{"wp"}}});
    // The uid on the stored worker ties the promotion to the account "acc9".
    put("empresas/e1/trabajadores/wp", {{"uid", "acc9"}, {"activo", true}, {"nombre", "P"}});
    const TrabajadorLoginEntry worker{"wp", "acc9", "P", "", {}};
    // Reads the state anew at each call, so the checks before and after activation see what is
    // stored at that moment.
    const auto estado = [&] { return testsupport::run(login_.resolverEstadoSupervisor(QStringLiteral("e1"), worker)); };

    EXPECT_FALSE(testsupport::run(login_.activarPromocionPendiente("e1", worker))) << "nobody signed in";
    signIn(QStringLiteral("otra"));
    EXPECT_FALSE(testsupport::run(login_.activarPromocionPendiente("e1", worker))) << "somebody else's account";
    // The two refused attempts above must have left the promotion in place for its owner.
    EXPECT_TRUE(estado().hasPendingPromotion);

    signIn(QStringLiteral("acc9"), QStringLiteral("p@x.es"));
    // Signing in with the right account is not enough by itself; the promotion waits for the
    // explicit call below.
    EXPECT_TRUE(estado().hasPendingPromotion);
    EXPECT_TRUE(testsupport::run(login_.activarPromocionPendiente("e1", worker)));
    const EstadoSupervisor despues = estado();
    EXPECT_FALSE(despues.hasPendingPromotion);
    EXPECT_TRUE(despues.canOpenWorkspace);
    EXPECT_EQ(despues.hint, EstadoSupervisor::Hint::activo);
}

// tocarPerfil() adds the company to the signed-in account's profile, and returns true only when it
// wrote something. It needs a recent right PIN for that company and a stored worker that belongs
// to the account.
TEST_F(WorkerLoginTest, ProfileTouchOnlyForTheWorkersOwnAccount)
{
    empresa("e1", "Acme", "ACM1");
    empresa("e2", "Beta", "BET1");
    empresa("e3", "Gamma", "GAM1");
    // One hash serves all three companies, so the pin helper below works with the same "2468" in
    // each.
    const QString hash = PinHasher::hash("2468");
    put("empresas/e1/trabajadores/w1", {{"uid", "acc1"}, {"activo", true}, {"pin", hash}});
    // Here the uid field holds an e-mail address, so the account can be matched only by its
    // verified address.
    put("empresas/e2/trabajadores/w1", {{"uid", "ana@x.es"}, {"activo", true}, {"pin", hash}});
    // In e3 the worker w1 is somebody else.
    put("empresas/e3/trabajadores/w1", {{"uid", "otra"}, {"activo", true}, {"pin", hash}});
    const TrabajadorLoginEntry worker{"w1", "acc1", "Ana", "", {}};
    // Called before the attempts that should get past the PIN condition; where it is left out, the
    // missing PIN is what is being tested.
    const auto pin = [&](const char* empresa) {
        return testsupport::run(login_.verificarPin(QString::fromLatin1(empresa), "w1", "2468"));
    };
    // Nobody signed in, or another person's account: nothing written.
    ASSERT_TRUE(pin("e1"));
    EXPECT_FALSE(testsupport::run(login_.tocarPerfil("e1", worker)));
    signIn(QStringLiteral("jefe"), QStringLiteral("jefe@x.es"));
    put("users/jefe/perfil/data", {{"rol", "admin"}, {"empresasTrabajo", QVariantList{}}});
    ASSERT_TRUE(pin("e1"));
    EXPECT_FALSE(testsupport::run(login_.tocarPerfil("e1", TrabajadorLoginEntry{"w1", "jefe", "Ana", "", {}})))
        << "the entry's word is not taken: the stored worker is acc1's";
    // The refusal must also leave the other person's existing profile unchanged.
    EXPECT_TRUE(read("users/jefe/perfil/data").value("empresasTrabajo").toList().isEmpty());

    // The worker's own account, only right after his PIN: created once, then
    // left alone.
    signIn(QStringLiteral("acc1"), QStringLiteral("ana@x.es"));
    EXPECT_FALSE(testsupport::run(login_.tocarPerfil("e1", worker))) << "no PIN typed since";
    // The refused call must not leave an empty profile behind either.
    EXPECT_FALSE(exists("users/acc1/perfil/data"));
    ASSERT_TRUE(pin("e1"));
    EXPECT_FALSE(testsupport::run(login_.tocarPerfil("e2", worker))) << "the PIN was another company's";
    // Typed again because the attempt for e2 came in between; the test does not count on the
    // earlier PIN still being valid.
    ASSERT_TRUE(pin("e1"));
    EXPECT_TRUE(testsupport::run(login_.tocarPerfil("e1", worker)));
    const QVariantMap perfil = read("users/acc1/perfil/data");
    EXPECT_EQ(perfil.value("rol").toString(), QStringLiteral("worker"));
    EXPECT_EQ(perfil.value("empresasTrabajo").toList(), QVariantList{QStringLiteral("e1")});
    ASSERT_TRUE(pin("e1"));
    // e1 is already in the profile, so there is nothing to write and the result is false despite
    // the fresh PIN.
    EXPECT_FALSE(testsupport::run(login_.tocarPerfil("e1", worker)));
    // By the verified address the stored worker names.
    ASSERT_TRUE(pin("e2"));
    EXPECT_TRUE(testsupport::run(login_.tocarPerfil("e2", worker)));
    ASSERT_TRUE(pin("e3"));
    // The PIN is right and the worker id is the same, but the stored worker belongs to "otra", so
    // e3 is not added.
    EXPECT_FALSE(testsupport::run(login_.tocarPerfil("e3", worker)));
    // Two entries, e1 and e2: the repeated touch added no duplicate and the refused one added
    // nothing.
    EXPECT_EQ(read("users/acc1/perfil/data").value("empresasTrabajo").toList().size(), 2);
}

// The last argument of guardarSesion() chooses between remembering the worker and company on the
// device and forgetting them.
TEST_F(WorkerLoginTest, SessionSaveRemembersOrForgets)
{
    const TrabajadorLoginEntry worker{"w1", "", "Ana", "", {}};
    // An older company is stored first, to show that saving replaces it.
    prefs_->setString(QStringLiteral("ultimaEmpresaId"), QStringLiteral("otra"));
    testsupport::run(login_.guardarSesion("e1", worker, false, true));
    EXPECT_EQ(WorkerLoginService::trabajadorRecordado(), QStringLiteral("w1"));
    EXPECT_EQ(prefs_->getString(QStringLiteral("ultimaEmpresaId")), QStringLiteral("e1"));
    EXPECT_EQ(AuthProvider::workerId, QStringLiteral("w1"));
    // Forgetting removes what the previous call stored; merely not writing would leave w1 and e1
    // remembered.
    testsupport::run(login_.guardarSesion("e1", worker, false, false));
    EXPECT_FALSE(WorkerLoginService::trabajadorRecordado());
    EXPECT_FALSE(prefs_->contains(QStringLiteral("worker_recordado_id")));
    EXPECT_FALSE(prefs_->contains(QStringLiteral("ultimaEmpresaId")));
}

// Biometric login has to be switched on first, which takes the right PIN and then a passed device
// check. After that each login asks the device again.
TEST_F(WorkerLoginTest, BiometricsNeedTheHashedPinAndTheDevicesCheck)
{
    empresa("e1", "Acme", "ACM1");
    put("empresas/e1/trabajadores/w1", {{"pin", PinHasher::hash("1234")}, {"activo", true}});
    auto bio = std::make_shared<FakeBiometrics>();
    // AuthService receives its parts directly. They are the fixture's own objects, so it shares
    // preferences and database with login_, plus the fake device check.
    AuthService::Dependencies deps;
    deps.auth = accounts_;
    deps.biometrics = bio;
    deps.preferences = prefs_;
    deps.database = db_;
    AuthService auth(deps);
    using B = WorkerLoginService::Biometria;

    EXPECT_FALSE(testsupport::run(login_.loginBiometria(auth, "e1", "w1", "x")));  // not switched on: no prompt
    EXPECT_EQ(bio->asked, 0);
    EXPECT_EQ(testsupport::run(login_.activarBiometria(auth, "e1", "w1", "9999", "x")), B::pinIncorrecto);
    // Still no prompt: a wrong PIN ends the attempt before the device is asked.
    EXPECT_EQ(bio->asked, 0);
    bio->passes = false;
    // The blanks around the PIN are accepted here, whereas verificarPin() turns " 1234" down. The
    // PIN is right, so the refusal comes from the device alone.
    EXPECT_EQ(testsupport::run(login_.activarBiometria(auth, "e1", "w1", " 1234 ", "x")), B::cancelada);
    // A cancelled check must leave biometrics switched off.
    EXPECT_FALSE(WorkerLoginService::biometriaActiva("w1"));
    bio->passes = true;
    EXPECT_EQ(testsupport::run(login_.activarBiometria(auth, "e1", "w1", " 1234 ", "x")), B::activada);
    EXPECT_TRUE(WorkerLoginService::biometriaActiva("w1"));
    EXPECT_TRUE(testsupport::run(login_.loginBiometria(auth, "e1", "w1", "x")));
    bio->passes = false;
    // Being switched on does not replace the check: a refused prompt still denies the login.
    EXPECT_FALSE(testsupport::run(login_.loginBiometria(auth, "e1", "w1", "x")));
}

}  // namespace
