/*
 * Checks the AppTexts functions that choose their answer from a number, namely durations, weekday
 * letters and month names, together with two company card labels. Each test runs a table or list
 * of expected values for several languages, including codes the catalogue does not know, which get
 * English. Days and months outside their range are expected to give the nearest end and not to
 * wrap around. The tests are independent of one another.
 */
#include "texts/app_texts.h"
#include "utf8_text.h"

#include <gtest/gtest.h>

namespace {

// Hours and minutes are separate signed inputs, so a row can give them different signs.
struct DurationCase {
    const char* lang;
    qint64 hours;
    qint64 minutes;
    const char* expected;
};

// A part equal to zero is left out, and two zeros give zero minutes: 8 and 0 make "8h", 0 and 45
// make "45min", 0 and 0 make "0min". Nothing is carried between the parts, so 3 and -10 stay "3h
// -10min" and do not become 2h 50min.
TEST(AppTextsSpecial, HorasYMinutosLayouts)
{
    const DurationCase cases[] = {
        {"es", 0, 0, "0min"},
        {"es", 0, 45, "45min"},
        {"es", 8, 0, "8h"},
        {"es", 7, 30, "7h 30min"},
        {"en", 12, 5, "12h 5min"},
        {"zh", 1, 5, "1小时 5分钟"},
        {"hu", 2, 15, "2ó 15perc"},
        {"hu", 0, 0, "0perc"},
        {"ru", 3, 0, "3ч"},
        {"ar", 1, 1, "1س 1د"},
        {"ja", 0, 20, "20分"},
        // Negative values keep their sign in the same layouts.
        {"es", -2, 0, "-2h"},
        {"es", 0, -5, "-5min"},
        {"es", -1, -30, "-1h -30min"},
        {"es", 3, -10, "3h -10min"},
        // Codes outside the catalogue use the English units.
        {"ES", 1, 2, "1h 2min"},
        {"", 0, 0, "0min"},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.hours) + ":" + std::to_string(c.minutes));
        EXPECT_EQ(AppTexts::horasYMinutos(c.lang, c.hours, c.minutes), s(c.expected));
    }
}

// Days count from 1 for Monday to 7 for Sunday. Day 8 gives Sunday's letter, not Monday's, and 0
// gives Monday's.
TEST(AppTextsSpecial, WeekdayRowsAndBounds)
{
    const struct {
        const char* lang;
        const char* row;  // Monday to Sunday, one character each
    } rows[] = {
        {"es", "LMXJVSD"}, {"en", "MTWTFSS"}, {"fr", "LMMJVSD"}, {"de", "MDMDFSS"},
        {"pt", "STQQSSD"}, {"it", "LMMGVSD"}, {"ru", "ПВСЧПСВ"}, {"zh", "一二三四五六日"},
        {"ar", "نثرخجسح"}, {"ja", "月火水木金土日"}, {"sk", "PUSŠPSN"}, {"hu", "HKSCPSV"},
        {"xx", "MTWTFSS"}, {"es-ES", "MTWTFSS"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        const QString row = s(r.row);
        // The size counts UTF-16 units, and the slices below take one unit per day. The "Š" in the
        // Slovak row must therefore be a single composed character; as a letter plus a combining
        // mark it would make 8.
        ASSERT_EQ(row.size(), 7);
        for (int day = 1; day <= 7; ++day)
            EXPECT_EQ(AppTexts::weekdayNarrow(r.lang, day), row.mid(day - 1, 1)) << day;
        EXPECT_EQ(AppTexts::weekdayNarrow(r.lang, 0), row.left(1));
        EXPECT_EQ(AppTexts::weekdayNarrow(r.lang, -40), row.left(1));
        EXPECT_EQ(AppTexts::weekdayNarrow(r.lang, 8), row.right(1));
        EXPECT_EQ(AppTexts::weekdayNarrow(r.lang, 1000), row.right(1));
    }
    // Written out so that the numbering is also fixed without the row: 3 is Wednesday, and 9 falls
    // back to Sunday.
    EXPECT_EQ(AppTexts::weekdayNarrow("es", 3), s("X"));
    EXPECT_EQ(AppTexts::weekdayNarrow("es", 9), s("D"));
}

// Chinese is missing from this table because its list and its monthName differ; the next test
// covers it.
TEST(AppTextsSpecial, MonthNamesPerLanguage)
{
    const struct {
        const char* lang;
        const char* january;
        const char* november;
        const char* december;
    } rows[] = {
        {"es", "Enero", "Noviembre", "Diciembre"},       {"en", "January", "November", "December"},
        {"fr", "Janvier", "Novembre", "Décembre"},       {"de", "Januar", "November", "Dezember"},
        {"pt", "Janeiro", "Novembro", "Dezembro"},       {"it", "Gennaio", "Novembre", "Dicembre"},
        {"ru", "Январь", "Ноябрь", "Декабрь"},           {"ar", "يناير", "نوفمبر", "ديسمبر"},
        {"ja", "1月", "11月", "12月"},                   {"sk", "Január", "November", "December"},
        {"hu", "Január", "November", "December"},        {"xx", "January", "November", "December"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        const QStringList& list = AppTexts::meses(r.lang);
        // Stops before the fixed positions below, up to 11, could read past a shorter list.
        ASSERT_EQ(list.size(), 12);
        EXPECT_EQ(list.at(0), s(r.january));
        EXPECT_EQ(list.at(10), s(r.november));
        EXPECT_EQ(list.at(11), s(r.december));
        // The list starts at 0 and months at 1, so month 8 must equal entry 7.
        for (int month = 1; month <= 12; ++month)
            EXPECT_EQ(AppTexts::monthName(r.lang, month), list.at(month - 1)) << month;
        EXPECT_EQ(AppTexts::monthName(r.lang, 0), s(r.january));
        EXPECT_EQ(AppTexts::monthName(r.lang, 13), s(r.december));
    }
    EXPECT_EQ(AppTexts::meses("de").at(2), s("März"));
    EXPECT_EQ(AppTexts::meses("pt").at(2), s("Março"));
    EXPECT_EQ(AppTexts::meses("hu").at(7), s("Augusztus"));
    EXPECT_EQ(AppTexts::monthName("fr", 8), s("Août"));
}

// The Chinese list spells its numerals, "十一月", while monthName writes digits, "11月", exactly as
// Japanese does.
TEST(AppTextsSpecial, ChineseListDiffersFromChineseMonthName)
{
    const QStringList& list = AppTexts::meses("zh");
    ASSERT_EQ(list.size(), 12);
    EXPECT_EQ(list.at(0), s("一月"));
    EXPECT_EQ(list.at(10), s("十一月"));
    EXPECT_EQ(list.at(11), s("十二月"));
    EXPECT_EQ(AppTexts::monthName("zh", 11), s("11月"));
    // Runs past both ends, so Chinese must also treat out-of-range months as Japanese does: 0
    // gives "1月" and 13 gives "12月".
    for (int month = -1; month <= 14; ++month)
        EXPECT_EQ(AppTexts::monthName("zh", month), AppTexts::monthName("ja", month)) << month;
}

TEST(AppTextsSpecial, CompanyCardActions)
{
    const struct {
        const char* lang;
        const char* configurar;
        const char* acceder;
    } rows[] = {
        {"es", "Configurar empresa", "Acceder como trabajador"},
        {"en", "Configure company", "Access as worker"},
        {"fr", "Configurer l'entreprise", "Accéder en tant que travailleur"},
        {"de", "Firma konfigurieren", "Als Mitarbeiter anmelden"},
        {"pt", "Configurar empresa", "Acessar como trabalhador"},
        {"it", "Configura azienda", "Accedi come lavoratore"},
        {"ru", "Настроить компанию", "Войти как работник"},
        {"zh", "配置公司", "以员工身份访问"},
        {"ar", "تكوين الشركة", "الدخول كعامل"},
        {"ja", "会社を設定", "従業員としてアクセス"},
        {"sk", "Konfigurovať spoločnosť", "Prihlásiť sa ako pracovník"},
        {"hu", "Cég konfigurálása", "Belépés dolgozóként"},
        {"ca", "Configure company", "Access as worker"},
        {"PT", "Configure company", "Access as worker"},
    };
    // The "PT" row expects English although "pt" has its own texts, so codes are matched with
    // their case.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        EXPECT_EQ(AppTexts::configurarEmpresa(r.lang), s(r.configurar));
        EXPECT_EQ(AppTexts::accederComoTrabajador(r.lang), s(r.acceder));
    }
}

}  // namespace
