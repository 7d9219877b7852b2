/*
 * Checks that failures reach a person as sentences of the catalogue. storeErrorText() maps a store
 * code to a text, userErrorText() does so for an exception, and storeFailureText() gives a text
 * for the store error and no value for the other exceptions tried here. Repair notices become text
 * in the same way, with the file and the accounts inserted. The language passed in selects the
 * wording, and the rules meant for every language are checked in a loop over
 * AppTexts::languageCodes().
 */
#include "utils/store_failure_text.h"

#include "errors/app_exception.h"
#include "platform/mail/mail_message.h"
#include "platform/notices/repair_notices.h"
#include "platform/registry/on_demand_module.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"

#include <gtest/gtest.h>

#include <QSet>

#include <stdexcept>

namespace {

// A code added here must also be recognised by isStoreErrorCode() and have a text in each
// language, or the first test fails.
const char* const kStoreCodes[] = {"resource-exhausted",  "unavailable",     "permission-denied", "data-loss",
                                   "deadline-exceeded",   "aborted",         "not-found",         "already-exists",
                                   "invalid-argument",    "internal",        "unknown",           "cancelled",
                                   "failed-precondition", "unauthenticated", "out-of-range",      "unimplemented"};

// Every code a store or a data server gives is a sentence in every language,
// never the code itself; the failures a person can act on each have one of
// their own.
TEST(StoreFailureText, EveryCodeIsASentenceInEveryLanguage)
{
    for (const QString& lang : AppTexts::languageCodes()) {
        SCOPED_TRACE(lang.toStdString());
        for (const char* code : kStoreCodes) {
            const QString text = storeErrorText(QString::fromLatin1(code), lang);
            // A rough test for a sentence: an empty result or a bare word of up to ten characters
            // fails. The limit applies to the compact Chinese and Japanese texts too.
            EXPECT_GT(text.size(), 10) << code;
            EXPECT_FALSE(text.contains(QString::fromLatin1(code))) << code;
            EXPECT_TRUE(isStoreErrorCode(QString::fromLatin1(code))) << code;
        }
        // The set drops duplicates, so ten codes leave ten entries only if no two share a text.
        // The other six codes of the table are free to share one.
        QSet<QString> distinct;
        for (const char* code :
             {"resource-exhausted", "unavailable", "permission-denied", "data-loss", "deadline-exceeded", "aborted",
              "not-found", "already-exists", "invalid-argument", "internal"})
            distinct.insert(storeErrorText(QString::fromLatin1(code), lang));
        EXPECT_EQ(distinct.size(), 10);
        // A code that comes later (a new engine's) still reads as a sentence.
        EXPECT_EQ(storeErrorText(QStringLiteral("some-new-code"), lang),
                  storeErrorText(QStringLiteral("internal"), lang));
        // English is left out because it would be compared with itself; elsewhere a difference
        // shows that the text is translated and not the English fallback.
        if (lang != QLatin1String("en")) {
            EXPECT_NE(storeErrorText(QStringLiteral("unavailable"), lang),
                      storeErrorText(QStringLiteral("unavailable"), QStringLiteral("en")));
        }
    }
    // The whole code has to match: "internal-error" begins with the known code "internal" and is
    // still refused.
    EXPECT_FALSE(isStoreErrorCode(QStringLiteral("internal-error")));
    EXPECT_FALSE(isStoreErrorCode(QString()));
}

// Whatever failed, a person reads a sentence of the catalogue in his
// language; the failure's own words stay in the log.
TEST(StoreFailureText, EveryFailureIsACatalogueSentence)
{
    const QString lang = QStringLiteral("en");
    // Only the code picks the sentence; the second argument holds the engine's own words, which
    // must not be shown.
    const cloud::StoreError full(QStringLiteral("resource-exhausted"), QStringLiteral("database or disk is full"));
    EXPECT_EQ(userErrorText(full, lang), AppTexts::errorDatosDiscoLleno(lang));
    EXPECT_EQ(storeFailureText(full, lang), AppTexts::errorDatosDiscoLleno(lang));
    // A service's sentence in the language asked for, its details only in the log.
    const AppException service(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"),
                               QStringLiteral("empresas/X"));
    EXPECT_EQ(userErrorText(service, lang), AppTexts::empresaNoEncontrada(lang));
    // The exception keeps the accessor and not a finished text, so one object can be read in
    // English above and in Spanish here.
    EXPECT_EQ(userErrorText(service, QStringLiteral("es")), QStringLiteral("Empresa no encontrada"));
    // message() takes no language and gives the Spanish text.
    EXPECT_EQ(service.message(), QStringLiteral("Empresa no encontrada"));
    EXPECT_TRUE(QString::fromUtf8(service.what()).contains(QStringLiteral("empresas/X")));
    // "not-found" is also a store code, yet a service's exception has no store text: the type of
    // the exception decides, not its code.
    EXPECT_FALSE(storeFailureText(service, lang));
    // An exception_ptr keeps the real type of each failure; storing them as std::exception values
    // would cut them down to the base class.
    const struct {
        std::exception_ptr error;
        QString expected;
    } others[] = {
        {std::make_exception_ptr(std::runtime_error("socket closed")), AppTexts::errorInesperado(lang)},
        {std::make_exception_ptr(platform::MailError(QStringLiteral("535 authentication failed"))),
         AppTexts::correoNoEnviado(lang)},
        {std::make_exception_ptr(platform::ModuleUnavailable(QStringLiteral("No se pudo cargar"),
                                                             QStringLiteral("libkalvento_mail.so: not found"))),
         AppTexts::componenteNoDisponible(lang)},
    };
    for (const auto& c : others) {
        try {
            // Rethrowing is the way to get a reference to the stored exception, here through its
            // common base, as a caller's catch block would have it.
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(userErrorText(e, lang), c.expected) << e.what();
            EXPECT_FALSE(storeFailureText(e, lang));
        }
    }
}

TEST(StoreFailureText, RepairNoticesNameTheFileAndTheAccounts)
{
    using Kind = platform::RepairNotice::Kind;
    const QString file = QStringLiteral("/datos/kalvento.db-wal.set-aside-1");
    for (const QString& lang : AppTexts::languageCodes()) {
        SCOPED_TRACE(lang.toStdString());
        // The empty last field is the list of accounts, which this kind of notice does not need.
        const QString log = repairNoticeText({Kind::ForeignLogSetAside, file, {}}, lang);
        const QString prefs = repairNoticeText({Kind::PreferencesReset, file, {}}, lang);
        const QString some =
            repairNoticeText({Kind::AccountsReset, file, {"ana@empresa.com", "luis@empresa.com"}}, lang);
        // With no accounts listed the notice must still name the file.
        const QString all = repairNoticeText({Kind::AccountsReset, file, {}}, lang);
        for (const QString& text : {log, prefs, some, all})
            EXPECT_TRUE(text.contains(file)) << text.toStdString();
        EXPECT_TRUE(some.contains(QStringLiteral("ana@empresa.com"))
                    && some.contains(QStringLiteral("luis@empresa.com")))
            << some.toStdString();
        // Four different texts: one for each of the three kinds, and for AccountsReset a different
        // one with and without accounts.
        EXPECT_EQ(QSet<QString>({log, prefs, some, all}).size(), 4);
    }
}

}  // namespace
