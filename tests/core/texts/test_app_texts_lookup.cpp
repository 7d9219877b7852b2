/*
 * Checks the text catalogue through its accessors, which take a language code first and then the
 * values to insert, and return a QString that is compared with a UTF-8 literal decoded by s(). The
 * first group of tests covers which language a code selects and when English is used instead. The
 * second covers how integers, strings and errors are written into a text, and when an optional
 * clause is left out. The tests share no state, so their order does not matter.
 */
#include "texts/app_texts.h"
#include "utf8_text.h"

#include "errors/app_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(AppTextsLookup, ExactCodeGivesItsOwnText)
{
    EXPECT_EQ(AppTexts::guardarCambios("es"), s("Guardar cambios"));
    EXPECT_EQ(AppTexts::guardarCambios("en"), s("Save changes"));
    // Texts the catalogue fixes for other languages.
    EXPECT_EQ(AppTexts::email("de"), s("E-MAIL"));
    EXPECT_EQ(AppTexts::superAdminTexto("ja"), s("スーパー管理者"));
    EXPECT_EQ(AppTexts::horaAbreviada("hu"), s("ó"));
    EXPECT_EQ(AppTexts::sesionNoDisponibleTitulo("de"), s("Sitzung nicht verfügbar"));
}

TEST(AppTextsLookup, CodesOutsideTheCatalogueGetEnglish)
{
    // Codes are compared exactly: capitals, regions and anything unknown fall back.
    for (const char* code : {"xx", "", "ES", "es-ES", "es_ES", "En", " en", "e", "ca", "esp"}) {
        // Names the code in a failure message; the ten codes fail at the same lines, so nothing
        // else would tell them apart.
        SCOPED_TRACE(code);
        EXPECT_EQ(AppTexts::guardarCambios(code), s("Save changes"));
        // A plain text, a list and a text with a parameter are each looked up, because the
        // fallback has to hold for all three kinds.
        EXPECT_EQ(AppTexts::noVesEmpresaPasos(code),
                  QStringList({"Contact your administrator", "Check internet connection", "Restart the app"}));
        // The fallback still inserts the value: "es_ES" with 2 reads "2 record(s) approved in
        // bulk".
        EXPECT_EQ(AppTexts::registrosAprobadosEnBloque(code, 2), s("2 record(s) approved in bulk"));
    }
}

TEST(AppTextsLookup, KeysWithoutALanguageShowEnglishThere)
{
    // The workspace's company and access words have a text in every language.
    EXPECT_EQ(AppTexts::accesoTotal("sk"), s("plný prístup"));
    EXPECT_EQ(AppTexts::accesoTotal("hu"), s("teljes hozzáférés"));
    EXPECT_EQ(AppTexts::empresaSingular("sk"), s("spoločnosť"));
    EXPECT_EQ(AppTexts::empresaSingular("hu"), s("cég"));
    EXPECT_EQ(AppTexts::accesoTotal("es"), s("acceso total"));
    // Looping over languageCodes() covers a language added later as well. Translating this key
    // into another language makes the loop fail until the expected text below is changed.
    for (const QString& code : AppTexts::languageCodes()) {
        const QString expected = code == "es" ? s("Salida registrada correctamente a las 08:05.")
                                              : s("Clock-out recorded successfully at 08:05.");
        EXPECT_EQ(AppTexts::salidaRegistradaCorrectamenteHora(code, "08:05"), expected) << code.toStdString();
    }
}

TEST(AppTextsLookup, LanguageCodesInCatalogueOrder)
{
    // The order is part of the contract: languageIndex() is the position in this list, so es is 0
    // and hu, the last of twelve, is 11. A language inserted in the middle would shift the indexes
    // after it.
    EXPECT_EQ(AppTexts::languageCodes(),
              QStringList({"es", "en", "fr", "de", "pt", "it", "ru", "zh", "ar", "ja", "sk", "hu"}));
    EXPECT_EQ(AppTexts::languageIndex("es"), 0);
    EXPECT_EQ(AppTexts::languageIndex("hu"), 11);
    // -1 means the code is not in the catalogue; capitals and regions are not normalised before
    // the search.
    EXPECT_EQ(AppTexts::languageIndex("EN"), -1);
    EXPECT_EQ(AppTexts::languageIndex("en-GB"), -1);
}

TEST(AppTextsParameters, IntegersAreWrittenInPlainDigits)
{
    EXPECT_EQ(AppTexts::registrosAprobadosEnBloque("es", 0), s("0 registro(s) aprobados en bloque"));
    // Zero and negative counts are written as they are, with no clamping and no special wording.
    EXPECT_EQ(AppTexts::registrosAprobadosEnBloque("es", -3), s("-3 registro(s) aprobados en bloque"));
    // No group separators are added: 1234567 does not become 1,234,567.
    EXPECT_EQ(AppTexts::registrosAprobadosEnBloque("en", 1234567), s("1234567 record(s) approved in bulk"));
    EXPECT_EQ(AppTexts::diaNumero("es", 5), s("Día 5"));
    // Only the day is an integer. The hour and the zone are strings, so "9:05" gets no leading
    // zero.
    EXPECT_EQ(AppTexts::cicloDesdeDia("en", 1, "9:05", "Europe/Madrid"), s("Cycle from day 1 · 9:05 · Europe/Madrid"));
}

TEST(AppTextsParameters, EachLanguagePlacesItsParameters)
{
    // Counts before dates in the call, dates first in the text.
    EXPECT_EQ(AppTexts::registrosPeriodoEliminados("es", 4, 1, "01/02/2025", "28/02/2025"),
              s("Periodo limpiado (01/02/2025 - 28/02/2025). Eliminados: 4 registros y 1 ubicaciones."));
    EXPECT_EQ(AppTexts::cicloDesdeDia("ja", 5, "9:00", "Asia/Tokyo"), s("5日からのサイクル · 9:00 · Asia/Tokyo"));
    EXPECT_EQ(AppTexts::confirmarAprobacionPendientesMes("es", 3, "Ana", "Marzo 2025"),
              s("Se aprobarán 3 registro(s) pendiente(s) de Ana en Marzo 2025. ¿Quieres continuar?"));
    EXPECT_EQ(AppTexts::supervisorPendientePorTrabajador("en", "Luis"),
              s("Luis has been marked as a pending supervisor. It will activate on sign in."));
}

TEST(AppTextsParameters, TextValuesAreInsertedUnchanged)
{
    // A value that looks like a placeholder is not expanded again.
    EXPECT_EQ(AppTexts::activarATrabajador("es", "{nombre} {cantidad}"), s("¿Activar a {nombre} {cantidad}?"));
    // The C++ literal holds A "B" \n with a real backslash followed by the letter n. Neither the
    // quotes nor the backslash is escaped or interpreted on the way into the text.
    EXPECT_EQ(AppTexts::eliminarConfirmacion("en", "A \"B\" \\n"), s("Delete \"A \"B\" \\n\"?"));
    // An empty value leaves the blank before it in place; the result is not trimmed.
    EXPECT_EQ(AppTexts::categoriaEnEmpresa("es", ""), s("Categoría en "));
}

TEST(AppTextsParameters, ErrorsAreWrittenInTheirTextForm)
{
    // A service's failure in the text's language, another failure as a
    // sentence that something failed: never a class name or its own words.
    EXPECT_EQ(AppTexts::noSePudoAsignarSuperusuario(
                  "en", AppException(&AppTexts::sinPermisoAdministradores, "permission-denied")),
              s("Could not assign superuser: You do not have permission to manage administrators."));
    // Passing the runtime_error must read the same as passing the errorInesperado() sentence
    // itself, so "boom" cannot appear.
    EXPECT_EQ(AppTexts::noSePudoCancelarPromocion("de", std::runtime_error("boom")),
              AppTexts::noSePudoCancelarPromocion("de", AppTexts::errorInesperado("de")));
    // A QString given as the error is inserted as it stands.
    EXPECT_EQ(AppTexts::noSePudoQuitarSuperusuario("en", QStringLiteral("offline")),
              s("Could not remove superuser: offline"));
}

// One row: a language, the two counts, and the text expected from each of the two accessors for
// them.
struct ClauseCase {
    const char* lang;
    qint64 records;
    qint64 locations;
    const char* summary;   // seEliminaranRegistrosYUbicaciones
    const char* done;      // registrosTrabajadorEliminados with worker "Ana"
};

// The second count decides whether its clause is written. At 5 and 2 Spanish adds "y 2 ubicaciones
// asociadas"; at 0, and also at -1, the clause disappears together with its number.
TEST(AppTextsParameters, PositionClauseOnlyWhenPositionsWereFound)
{
    // The place of the clause differs by language: Japanese puts it in brackets before the full
    // stop, while Spanish puts it after the worker's name in the second text.
    const ClauseCase cases[] = {
        {"es", 5, 0, "Se eliminarán 5 registros.", "Eliminados 5 registros de Ana."},
        {"es", 5, 2, "Se eliminarán 5 registros y 2 ubicaciones asociadas.",
         "Eliminados 5 registros de Ana y 2 ubicaciones asociadas."},
        {"es", 1, -1, "Se eliminarán 1 registros.", "Eliminados 1 registros de Ana."},
        {"en", 0, 3, "0 records will be deleted and 3 linked locations.",
         "Deleted 0 records for Ana and 3 linked locations."},
        {"zh", 4, 2, "将删除 4 条记录和 2 个关联位置。", "已删除 Ana 的 4 条记录和 2 个关联位置。"},
        {"ja", 4, 2, "4 件の記録を削除します（関連位置 2 件）。", "Ana の 4 件の記録を削除しました（関連位置 2 件）。"},
        {"ja", 4, 0, "4 件の記録を削除します。", "Ana の 4 件の記録を削除しました。"},
        {"ru", 6, 1, "Будет удалено записей: 6 и связанных местоположений: 1.",
         "Удалено записей для Ana: 6 и связанных местоположений: 1."},
        {"hu", 3, 2, "3 rekord törlődik és 2 kapcsolódó hely.", "Ana 3 rekordja törölve és 2 kapcsolódó hely."},
        {"xx", 2, 0, "2 records will be deleted.", "Deleted 2 records for Ana."},
    };
    for (const ClauseCase& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.records) + "/" + std::to_string(c.locations));
        EXPECT_EQ(AppTexts::seEliminaranRegistrosYUbicaciones(c.lang, c.records, c.locations), s(c.summary));
        EXPECT_EQ(AppTexts::registrosTrabajadorEliminados(c.lang, c.records, c.locations, "Ana"), s(c.done));
    }
}

}  // namespace
