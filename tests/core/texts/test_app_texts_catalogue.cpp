/*
 * Checks the translated texts of AppTexts, both by rules that run over whole sets of languages and
 * by comparison with wording spelled out here. The broad tests walk appTextsSamples(), where a
 * sample carries a key, the arguments it was built with and a call that turns a language code into
 * a list of texts. The narrower tests call the AppTexts functions directly with chosen arguments.
 * The tests share no changing state and can run in any order. A new key is covered by the broad
 * tests once it has a sample.
 */
#include "texts/app_texts.h"
#include "texts/app_texts_samples.h"
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Adds two codes to the catalogue's own list, so that loops over the result also exercise the
// answer to a code such as "xx". Tests about the wording of real translations loop over
// AppTexts::languageCodes() instead.
QStringList allCodes()
{
    return AppTexts::languageCodes() + QStringList{"xx", ""};
}

// Every key in every language: a non-empty text with each argument in place
// and no placeholder left unfilled.
TEST(AppTextsCatalogue, EveryKeyResolvesInEveryLanguage)
{
    // Without this floor, an empty or badly cut sample list would let the loops below run few or
    // no checks and still pass. The comparison is strict: 500 samples fail, 501 pass.
    ASSERT_GT(appTextsSamples().size(), 500u);
    for (const AppTextsSample& sample : appTextsSamples()) {
        for (const QString& code : allCodes()) {
            const QStringList texts = sample.call(code);
            // An empty list would skip the inner loop and pass unnoticed. Being an ASSERT, it ends
            // the test at the first such key and code, while the EXPECT checks below go on and
            // report each bad text.
            ASSERT_FALSE(texts.isEmpty()) << sample.key << " " << code.toStdString();
            for (const QString& text : texts) {
                SCOPED_TRACE(std::string(sample.key) + " [" + code.toStdString() + "] " + text.toStdString());
                EXPECT_FALSE(text.trimmed().isEmpty());
                // A single brace of either kind fails, so neither a translation nor a sample
                // argument may contain one as ordinary text.
                EXPECT_FALSE(text.contains('{') || text.contains('}'));
                // Exactly one occurrence is wanted: zero means the argument was dropped, two that
                // it was repeated. The count is by substring, so sample arguments must be
                // distinctive: an argument "5" in "5 of 15" would count as 2.
                for (const QString& argument : sample.arguments)
                    EXPECT_EQ(text.count(argument), 1) << argument.toStdString();
            }
        }
    }
}

// Leading symbols and the product word survive translation.
TEST(AppTextsCatalogue, SymbolsAndProductNameKeptInEveryLanguage)
{
    // The space after the symbol belongs to the prefix, so a translation that keeps the emoji but
    // loses the space fails as well.
    const QStringList symbols = {s("💡 "), s("⚠️ "), s("❌ "), s("✅ "), s("🔘 "), s("⚪ ")};
    for (const AppTextsSample& sample : appTextsSamples()) {
        const QStringList es = sample.call("es");
        const QStringList en = sample.call("en");
        // Texts are paired by position, with Spanish setting the number. A sample therefore has to
        // return at least as many texts in the other languages as in Spanish, in the same order.
        for (qsizetype i = 0; i < es.size(); ++i) {
            QString symbol;
            // No entry is a prefix of another, so at most one matches. When none does, symbol
            // stays empty and the prefix check below is skipped for this text.
            for (const QString& candidate : symbols) {
                if (es[i].startsWith(candidate))
                    symbol = candidate;
            }
            // The name is required elsewhere only when both Spanish and English carry it. The text
            // of activarBiometriaRazon has "Kalvento" in Spanish but not in English, so it is
            // exempt here and gets its own check in the last test.
            const bool product = es[i].contains("Kalvento") && en[i].contains("Kalvento");
            for (const QString& code : AppTexts::languageCodes()) {
                const QString text = sample.call(code).at(i);
                SCOPED_TRACE(std::string(sample.key) + " [" + code.toStdString() + "] " + text.toStdString());
                if (!symbol.isEmpty()) {
                    EXPECT_TRUE(text.startsWith(symbol));
                }
                if (product) {
                    EXPECT_TRUE(text.contains("Kalvento"));
                }
            }
        }
    }
}

// A sample of Spanish and English texts compared word for word with the
// product's own wording.
TEST(AppTextsCatalogue, SpanishAndEnglishAsDefined)
{
    // A row holds finished strings rather than a function to call, because the functions take
    // different arguments: none, a name, a count with a name, or a text built by another call. The
    // trabajadorAlcance row does the last, passing the result of mesConValor, "Mes 03/2025" in
    // Spanish, as its scope.
    const struct {
        QString es;
        QString en;
        // Filled while the array is being built, so all the catalogue calls have finished before
        // the first comparison.
        QString actualEs;
        QString actualEn;
    } rows[] = {
        {s("Actualización obligatoria"), s("Required update"), AppTexts::actualizacionObligatoria("es"),
         AppTexts::actualizacionObligatoria("en")},
        {s("⚠️ Jornada activa"), s("⚠️ Active shift"), AppTexts::jornadaActiva("es"), AppTexts::jornadaActiva("en")},
        {s("¿Eliminar PERMANENTEMENTE a Ana?\n\nSe borrarán TODOS sus registros y ubicaciones.\nEsta acción NO SE PUEDE DESHACER."),
         s("Permanently delete Ana?\n\nALL records and locations will be deleted.\nThis action CANNOT BE UNDONE."),
         AppTexts::eliminarTrabajadorPermanentemente("es", "Ana"),
         AppTexts::eliminarTrabajadorPermanentemente("en", "Ana")},
        {s("En Ajustes Admin → Horas mínimas, puedes definir un mínimo de horas facturable por categoría. Si un trabajador trabaja menos del mínimo, se le facturará el mínimo establecido."),
         s("In Admin Settings → Minimum hours, you can define a minimum billable hours per category. If a worker works less than the minimum, they will be billed the established minimum."),
         AppTexts::horasMinimasDesc("es"), AppTexts::horasMinimasDesc("en")},
        {s("Se aprobarán 2 registro(s) pendiente(s) de Eva del día seleccionado. ¿Quieres continuar?"),
         s("2 pending record(s) for Eva on the selected day will be approved. Continue?"),
         AppTexts::confirmarAprobacionMasiva("es", 2, "Eva"), AppTexts::confirmarAprobacionMasiva("en", 2, "Eva")},
        {s("Tu sesión ha caducado. Reabre la app o inicia sesión de nuevo."),
         s("Your session has expired. Reopen the app or sign in again."), AppTexts::sesionReabrirAppOLoGin("es"),
         AppTexts::sesionReabrirAppOLoGin("en")},
        {s("Activa Face ID / Touch ID para entrar más rápido en Kalvento"), s("Activate Face ID / Touch ID to log in faster"),
         AppTexts::activarBiometriaRazon("es"), AppTexts::activarBiometriaRazon("en")},
        {s("¿Quieres quitar el acceso de Luis solo a esta empresa?"),
         s("Do you want to remove Luis’s access only to this company?"),
         AppTexts::quitarAccesoSuperusuarioPregunta("es", "Luis"), AppTexts::quitarAccesoSuperusuarioPregunta("en", "Luis")},
        {s("¿Reiniciar los registros de \"Acme\"?\n\nSe eliminarán todos los fichajes y ubicaciones asociados a esta empresa. Los trabajadores, categorías y ajustes se conservarán."),
         s("Reset the records for \"Acme\"?\n\nAll clock-ins and locations linked to this company will be deleted. Workers, categories and settings will be preserved."),
         AppTexts::limpiarRegistrosConfirmacion("es", "Acme"), AppTexts::limpiarRegistrosConfirmacion("en", "Acme")},
        {s("Trabajador: Ana\nAlcance: Mes 03/2025"), s("Worker: Ana\nScope: Month 03/2025"),
         AppTexts::trabajadorAlcance("es", "Ana", AppTexts::mesConValor("es", "03/2025")),
         AppTexts::trabajadorAlcance("en", "Ana", AppTexts::mesConValor("en", "03/2025"))},
        {s("Error al cambiar de empresa: datos incompletos"), s("Error changing company: datos incompletos"),
         AppTexts::errorCambiarEmpresa("es"), AppTexts::errorCambiarEmpresa("en")},
        {s("💡 Arrastra con un dedo para mover el mapa · Pellizca con dos dedos para zoom"),
         s("💡 Drag with one finger to move the map · Pinch with two fingers to zoom"), AppTexts::hintMoverMapa("es"),
         AppTexts::hintMoverMapa("en")},
        {s("Ej: Alicante, Orihuela, Valencia..."), s("Ex: Alicante, London, Paris..."), AppTexts::ejemploCiudad("es"),
         AppTexts::ejemploCiudad("en")},
        {s("¿No ves tu empresa?"), s("Don't see your company?"), AppTexts::noVesEmpresa("es"), AppTexts::noVesEmpresa("en")},
        {s("Autenticar"), s("Authenticate"), AppTexts::acceder("es"), AppTexts::acceder("en")},
        {s("⚠️ No hay zona definida. Los trabajadores no podrán validar su ubicación al fichar."),
         s("⚠️ No zone defined. Workers will not be able to validate their location when clocking in."),
         AppTexts::zonaNoDefinida("es"), AppTexts::zonaNoDefinida("en")},
        {s("Escribe \"Ana\" para confirmar el borrado total:"), s("Type \"Ana\" to confirm total deletion:"),
         AppTexts::escribeNombreParaConfirmarBorradoTotal("es", "Ana"),
         AppTexts::escribeNombreParaConfirmarBorradoTotal("en", "Ana")},
        {s("Titanium"), s("Titanium"), AppTexts::titaniumSkinName("es"), AppTexts::titaniumSkinName("en")},
    };
    // Both languages of a row are compared even if the first differs, and later rows still run.
    // Equality covers line breaks, quotes and punctuation, so a changed comma in the product's
    // wording has to be changed here too.
    for (const auto& row : rows) {
        EXPECT_EQ(row.actualEs, row.es);
        EXPECT_EQ(row.actualEn, row.en);
    }
    // The warning sign carries its emoji variation selector.
    EXPECT_EQ(AppTexts::jornadaActiva("es").left(3), s("\u26A0\uFE0F "));
    // Comparing whole lists fixes the number of steps and their order as well as their words.
    EXPECT_EQ(AppTexts::noVesEmpresaPasos("es"),
              QStringList({s("Contacta a tu administrador"), s("Verifica conexión a internet"), s("Reinicia la app")}));
}

// Covers texts, or parts of texts, that must not vary with the language, for the two extra codes
// too, followed by single values that could easily be mistaken for missing translations.
TEST(AppTextsCatalogue, TextsEqualAcrossLanguagesWhereFixed)
{
    for (const QString& code : allCodes()) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(AppTexts::descargaPDF(code), s("PDF"));
        EXPECT_EQ(AppTexts::titaniumSkinName(code), s("Titanium"));
        // Only the tail is fixed. The beginning is translated: "Error al cambiar de empresa" and
        // "Error changing company" both end in the same Spanish words.
        EXPECT_TRUE(AppTexts::errorCambiarEmpresa(code).endsWith(s(": datos incompletos")));
        EXPECT_TRUE(AppTexts::medidasRecomendadas(code).contains(s("400x400px")));
    }
    // Two similar keys with different Hungarian answers, "Auto" and "Automatikus", so one cannot
    // stand in for the other.
    EXPECT_EQ(AppTexts::modoAuto("hu"), s("Auto"));
    EXPECT_EQ(AppTexts::automatico("hu"), s("Automatikus"));
    EXPECT_EQ(AppTexts::ok("fr"), s("OK"));
    EXPECT_EQ(AppTexts::cuenta("it"), s("Account"));
}

// Each language keeps one form of address and one word for the recurring
// terms of the glossary in every text, the newest keys too.
TEST(AppTextsCatalogue, EachLanguageKeepsItsFormOfAddressAndTerms)
{
    // The word boundaries keep the German rule from refusing "individuell" because of the "du"
    // inside it. Case is ignored only within the (?i:) groups: "Eintrag" with a capital at the
    // start of a word is refused, while "Zeiteintrag" passes.
    const struct {
        const char* lang;
        const char* pattern;  // what the language's texts never say
    } rules[] = {
        // "Sie", never "du"; a record is a "Zeiteintrag", never a bare "Eintrag".
        {"de", R"(\b(?i:du|dich|dir|dein|deine|deinen|deinem|deiner|deines)\b|\bEintr(?:ag|äge))"},
        // "您", never "你".
        {"zh", "你"},
        // "você": the company is "a sua", never "a tua".
        {"pt", R"(\b(?i:tu|teu|tua|teus|tuas)\b)"},
        // A record is a "registrazione".
        {"it", R"(\b(?i:registro|registri)\b)"},
        // The super administrator is "المدير العام" on the chip, in the profile and in the rules.
        {"ar", "المشرف الرئيسي"},
    };
    for (const auto& rule : rules) {
        // With this option, \b treats accented and other non-ASCII letters as parts of a word.
        // Without it, a letter such as "ä" would count as a word break and could cause false
        // matches.
        const QRegularExpression refused(QString::fromUtf8(rule.pattern), QRegularExpression::UseUnicodePropertiesOption);
        // An invalid expression matches nothing, so without this stop a mistyped rule would pass
        // for all texts.
        ASSERT_TRUE(refused.isValid()) << rule.pattern;
        for (const AppTextsSample& sample : appTextsSamples()) {
            // The finished text is searched, arguments included, so a sample argument must not
            // itself contain a refused word.
            for (const QString& text : sample.call(QString::fromLatin1(rule.lang))) {
                EXPECT_FALSE(refused.match(text).hasMatch())
                    << rule.lang << " " << sample.key << ": " << text.toStdString();
            }
        }
    }
    // The workspace names the company and full access in Slovak and Hungarian too.
    for (const char* lang : {"sk", "hu"}) {
        // Equality with English would mean the text was left untranslated.
        EXPECT_NE(AppTexts::accesoTotal(lang), AppTexts::accesoTotal("en")) << lang;
        // Slovak grammar separates 1, 2 to 4, and 5 upwards; one count is taken from each group.
        for (qint64 n : {1, 2, 5})
            EXPECT_NE(AppTexts::empresasContadas(lang, n), AppTexts::empresasContadas("en", n)) << lang << n;
    }
}

// Rules every language's wording has to follow.
TEST(AppTextsCatalogue, WordingRulesHoldInEveryLanguage)
{
    for (const QString& code : AppTexts::languageCodes()) {
        SCOPED_TRACE(code.toStdString());
        // Parameter order where the grammar moves them.
        const QString month = AppTexts::confirmarAprobacionPendientesMes(code, 90017, "<nombre>", "<mes>");
        const qsizetype n = month.indexOf("90017"), who = month.indexOf("<nombre>"), when = month.indexOf("<mes>");
        // Chinese and Hungarian put the name first, then the month, then the count.
        if (code == "zh" || code == "hu") {
            EXPECT_TRUE(who < when && when < n) << month.toStdString();
        } else if (code == "ja") {
            // Japanese starts with the month, then the name, and also ends with the count.
            EXPECT_TRUE(when < who && who < n) << month.toStdString();
        } else {
            EXPECT_TRUE(n < who && who < when) << month.toStdString();
        }
        const QString day = AppTexts::confirmarAprobacionMasiva(code, 90017, "<nombre>");
        const bool nameFirst = code == "zh" || code == "ja" || code == "hu";
        // Comparing with nameFirst checks both directions: Hungarian fails if the count leads, and
        // Spanish, as in "2 registro(s) pendiente(s) de Eva", fails if the name leads.
        EXPECT_EQ(day.indexOf("<nombre>") < day.indexOf("90017"), nameFirst) << day.toStdString();
        const QString cycle = AppTexts::cicloDesdeDia(code, 90017, "<time>", "<zone>");
        // Unlike the approval texts, this one keeps the order day, time, zone in all languages.
        EXPECT_TRUE(cycle.indexOf("90017") < cycle.indexOf("<time>") && cycle.indexOf("<time>") < cycle.indexOf("<zone>"));
        EXPECT_TRUE(cycle.contains(s(" · ")));

        // Three full stops, never the ellipsis character.
        for (const QString& text : {AppTexts::buscarEmpresa(code), AppTexts::eligeTuNombre(code)}) {
            EXPECT_TRUE(text.endsWith("...")) << text.toStdString();
            EXPECT_FALSE(text.contains(QChar(0x2026)));
        }
        EXPECT_TRUE(AppTexts::hintMoverMapa(code).contains(s(" · ")));
        // Scripts without capitals, such as Chinese or Arabic, are unchanged by toUpper and pass
        // as they are. A German "ß" would fail, since toUpper turns it into "SS".
        EXPECT_EQ(AppTexts::autentificacion(code), AppTexts::autentificacion(code).toUpper());
        EXPECT_EQ(AppTexts::ajustesMayus(code), AppTexts::ajustesMayus(code).toUpper());
        EXPECT_TRUE(AppTexts::recordatoriosKalvento(code).contains("Kalvento"));

    }
    // The session texts are written with their language's accents.
    const struct {
        const char* lang;
        const char* title;
        const char* message;
    } sessions[] = {
        {"es", "Sesión no disponible", "Tu sesión ha caducado. Reabre la app o inicia sesión de nuevo."},
        {"fr", "Session non disponible", "Votre session a expiré. Rouvrez l'app ou reconnectez-vous."},
        {"de", "Sitzung nicht verfügbar",
         "Ihre Sitzung ist abgelaufen. Starten Sie die App neu oder melden Sie sich erneut an."},
        {"pt", "Sessão indisponível", "A sua sessão expirou. Reabra a app ou inicie sessão novamente."},
        {"it", "Sessione non disponibile", "La tua sessione è scaduta. Riapri l'app o accedi di nuovo."},
        {"sk", "Relácia nie je dostupná", "Vaša relácia vypršala. Znova otvorte aplikáciu alebo sa znova prihláste."},
        {"hu", "Munkamenet nem elérhető", "A munkameneted lejárt. Nyisd meg újra az alkalmazást, vagy jelentkezz be ismét."},
    };
    // Whole strings are compared, so "Sesion" in place of "Sesión" fails. The language code is
    // printed to identify the row.
    for (const auto& c : sessions) {
        EXPECT_EQ(AppTexts::sesionNoDisponibleTitulo(c.lang), s(c.title)) << c.lang;
        EXPECT_EQ(AppTexts::sesionReabrirAppOLoGin(c.lang), s(c.message)) << c.lang;
    }
    // Only Spanish names the product in the biometric prompt.
    for (const QString& code : AppTexts::languageCodes()) {
        // Works both ways: Spanish has to contain the name and each other language has to leave it
        // out.
        EXPECT_EQ(AppTexts::activarBiometriaRazon(code).contains("Kalvento"), code == "es") << code.toStdString();
    }
}

}  // namespace
