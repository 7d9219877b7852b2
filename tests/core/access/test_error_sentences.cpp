// What a person reads when a service refuses or fails: the catalogue's
// sentence in his language, with its values in place, and none of the
// words that are only for the log (a class name, a preference key, a store
// code). Each row drives a real service to its failure.

#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/admin_role_service.h"
#include "services/company/categoria_service.h"
#include "services/firestore_sync_service.h"
#include "services/pin_hasher.h"
#include "services/registro_service.h"
#include "services/zona_trabajo_service.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "support/failing_preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace accesstest {
namespace {

using RefusingDisk = testsupport::FailingDiskPreferences;

// Company A has "boss" as its super admin, an active worker and one pending record, so each case
// can aim at data that exists and fail only for the reason its name gives.
class ErrorSentencesTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        put("empresas/A", {{"nombre", "Acme"}, {"superAdminUid", "boss"}, {"activo", true}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
        put("empresas/A/registros/r1", {{"workerUid", "w1"},
                                        {"fecha", "2025-03-03"},
                                        {"horaEntrada", "08:00:00"},
                                        {"horaSalida", "16:00:00"},
                                        {"estado", "pendiente"}});
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        signIn("boss");
    }

    // The failure `call` raises, read by a screen in `lang`.
    static std::exception_ptr failureOf(const std::function<void()>& call)
    {
        // Catches any type at all and hands it back as a pointer, which keeps the exception alive
        // after the handler ends so that the caller can rethrow it and read it as often as needed.
        try {
            call();
        } catch (...) {
            return std::current_exception();
        }
        // An empty pointer means the call finished without raising anything; the loop below
        // reports that as "went through".
        return {};
    }
};

TEST_F(ErrorSentencesTest, ServicesFailuresReadInTheUsersLanguageWithoutInternalWords)
{
    // An expected text is a function of the language code, not a fixed string, so one row serves
    // every language. A plain catalogue entry is passed by address, a sentence with a value goes
    // through catalogueText, and the store failure builds its text in a lambda.
    const struct {
        const char* name;
        std::function<void()> call;
        UserText expected;
    } cases[] = {
        {"a stranger adds a category",
         [this] {
             // Replaces the boss session that the loop opened for this case; the loop signs the
             // boss in again before the next one.
             signIn("stranger");
             run(CategoriaService(QStringLiteral("A")).crear(QStringLiteral("Cocina"), 0xFF3B82F6));
         },
         &AppTexts::sinPermisoCategorias},
        {"a category without a name",
         [this] { run(CategoriaService(QStringLiteral("A")).crear(QStringLiteral("  "), 0xFF3B82F6)); },
         &AppTexts::nombreCategoriaObligatorio},
        {"a zone wider than the limit",
         [this] { run(ZonaTrabajoService::guardar(QStringLiteral("A"), QStringLiteral("Nave"), 40.4, -3.7, 900)); },
         catalogueText(&AppTexts::radioMaximoKm, qint64(ZonaTrabajoService::kRadioMaximoKm))},
        {"a zone of a company that is no id",
         [this] { run(ZonaTrabajoService::guardar(QString(), QStringLiteral("Nave"), 40.4, -3.7, 1)); },
         &AppTexts::empresaNoEncontrada},
        {"a correction that leaves before it enters",
         [this] {
             // An entry at 18:00 with an exit at 08:00 is refused, while the store case below
             // sends 08:00 to 17:00 so that valid hours get as far as the write.
             run(RegistroService().corregirHoras(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("18:00"),
                                                 QStringLiteral("08:00"), QString(), 0));
         },
         &AppTexts::revisaHoraEntradaSalida},
        {"a correction the store cannot write",
         [this] {
             // Makes every commit fail from here on, whatever it writes. The loop clears it again
             // before the next case.
             backend_->failCommit = [](const QList<cloud::WriteOp>&) { return true; };
             run(RegistroService().corregirHoras(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("08:00"),
                                                 QStringLiteral("17:00"), QString(), 0));
         },
         [](const QString& lang) { return storeErrorText(QStringLiteral("unavailable"), lang); }},
        {"a PIN of two digits", [] { PinHasher::hash(QStringLiteral("12")); }, &AppTexts::pinEntre4y6Caracteres},
        {"a promotion without an account",
         [this] { run(AdminRoleService().promoteToAdmin(QStringLiteral("A"), {}, {}, QString(), {})); },
         &AppTexts::noSePudoResolverCuentaUsuario},
        {"another account's profile",
         [this] { run(FirestoreSyncService::obtenerUsuario(QStringLiteral("someone-else"))); },
         &AppTexts::sinPermisoLeerPerfil},
        {"a logout the disk refuses",
         [this] {
             // The refusing disk stays installed until this lambda returns, so the whole logout
             // runs against it and the later checks do not.
             auto disk = std::make_shared<RefusingDisk>(true);
             platform::ScopedService<platform::PreferencesStore> installed(disk);
             run(AuthProvider::cerrarSesion());
         },
         &AppTexts::preferenciaNoGuardada},
    };
    // Words that belong to the log: class names, the preference keys the
    // logout writes, and the store's codes.
    QStringList internal = {"Exception",        "StoreError",  "TypeError",       "permission-denied", "not-found",
                            "invalid-argument", "unavailable", "unauthenticated", "resource-exhausted"};
    // The keys come from the service itself, so a preference added there is also looked for in the
    // sentences.
    internal += AuthProvider::preferenceKeys();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts signed in as the owner, on a store that writes.
        signIn("boss");
        // Without this reset the failing commit of one case would still be in place for the cases
        // after it.
        backend_->failCommit = nullptr;
        // The service runs once per case; the same exception is then read in every language, which
        // shows that the language is chosen when the text is shown and not when the failure is
        // raised.
        const std::exception_ptr failure = failureOf(c.call);
        // Has to be a fatal check, because rethrowing an empty pointer is undefined behaviour.
        ASSERT_TRUE(failure) << "went through";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            for (const QString& lang : AppTexts::languageCodes()) {
                SCOPED_TRACE(lang.toStdString());
                const QString shown = userErrorText(e, lang);
                EXPECT_EQ(shown, c.expected(lang));
                // A missing translation that fell back to Spanish would satisfy the comparison
                // above on both sides, so the other languages must also differ from the Spanish
                // text. Spanish itself is left out since it would be compared with itself.
                if (lang != QLatin1String("es")) {
                    EXPECT_NE(shown, c.expected(QStringLiteral("es")));
                }
                for (const QString& word : internal)
                    EXPECT_FALSE(shown.contains(word, Qt::CaseInsensitive)) << word.toStdString();
                // Inserted into a sentence of the screen, as the logout's toast does.
                EXPECT_EQ(AppTexts::errorCerrarSesion(lang, e), AppTexts::errorCerrarSesion(lang, c.expected(lang)));
            }
        }
    }
}

// The log keeps what the screen leaves out: which preference could not be
// written.
TEST_F(ErrorSentencesTest, TheLogKeepsThePreferenceTheDiskRefused)
{
    // Gives the session a value whose survival can be checked after the refused logout.
    AuthProvider::workerId = QStringLiteral("w1");
    auto disk = std::make_shared<RefusingDisk>(true);
    platform::ScopedService<platform::PreferencesStore> installed(disk);
    try {
        run(AuthProvider::cerrarSesion());
        // Reached only if the logout raises nothing; FAIL also leaves the test function at once.
        FAIL() << "the logout went through";
    } catch (const AppException& e) {
        // The two texts of one exception are checked apart: message() holds the catalogue's
        // Spanish sentence, what() the detail for the log.
        EXPECT_EQ(e.message(), AppTexts::preferenciaNoGuardada(QStringLiteral("es")));
        // One key found in what() is enough, so the test does not depend on which preference the
        // logout writes first.
        bool named = false;
        for (const QString& key : AuthProvider::preferenceKeys())
            named = named || QString::fromUtf8(e.what()).contains(key);
        EXPECT_TRUE(named) << e.what();
        // A logout that could not be stored must not clear the session in memory either.
        EXPECT_TRUE(AuthProvider::workerId.has_value()) << "the session stays";
    }
}

}  // namespace
}  // namespace accesstest
