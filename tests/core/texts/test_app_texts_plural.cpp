// Count texts follow each language's plural rules (the Unicode CLDR
// categories, from ICU): Russian and Slovak say "2 сотрудника", "5
// сотрудников", "2 pracovníci", "5 pracovníkov", which one singular and one
// plural text cannot.

#include "texts/app_texts.h"

#include "utf8_text.h"

#include <gtest/gtest.h>

namespace {

enum Category { zero, one, two, few, many, other };

TEST(AppTextsPlural, CategoriesFollowEachLanguagesRules)
{
    const struct {
        const char* lang;
        qint64 count;
        int category;
    } cases[] = {
        {"es", 1, one},   {"es", 0, other},   {"es", 2, other}, {"en", 1, one},   {"en", 21, other}, {"fr", 0, one},
        {"fr", 1, one},   {"fr", 2, other},   {"pt", 0, other}, {"pt", 1, one},   {"ru", 1, one},    {"ru", 2, few},
        {"ru", 4, few},   {"ru", 5, many},    {"ru", 11, many}, {"ru", 12, many}, {"ru", 21, one},   {"ru", 22, few},
        {"ru", 0, many},  {"ru", 111, many},  {"sk", 1, one},   {"sk", 2, few},   {"sk", 4, few},    {"sk", 5, other},
        {"sk", 0, other}, {"sk", 21, other},  {"ar", 0, zero},  {"ar", 1, one},   {"ar", 2, two},    {"ar", 3, few},
        {"ar", 11, many}, {"ar", 100, other}, {"zh", 1, other}, {"ja", 2, other}, {"hu", 1, one},    {"hu", 2, other},
        {"xx", 1, one},   {"", 2, other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppTexts::pluralCategory(QString::fromLatin1(c.lang), c.count), c.category)
            << c.lang << " " << c.count;
}

TEST(AppTextsPlural, CountTextsTakeTheFormOfTheirCount)
{
    const struct {
        const char* lang;
        qint64 count;
        const char* workers;
        const char* locations;
    } cases[] = {
        {"es", 1, "trabajador", "ubicación registrada"},
        {"es", 0, "trabajadores", "ubicaciones registradas"},
        {"es", 3, "trabajadores", "ubicaciones registradas"},
        {"ru", 1, "сотрудник", "записанное местоположение"},
        {"ru", 3, "сотрудника", "записанных местоположения"},
        {"ru", 5, "сотрудников", "записанных местоположений"},
        {"ru", 21, "сотрудник", "записанное местоположение"},
        {"ru", 24, "сотрудника", "записанных местоположения"},
        {"sk", 1, "pracovník", "zaznamenaná poloha"},
        {"sk", 3, "pracovníci", "zaznamenané polohy"},
        {"sk", 5, "pracovníkov", "zaznamenaných polôh"},
        {"sk", 0, "pracovníkov", "zaznamenaných polôh"},
        // A language with one form for every count, and one outside the
        // catalogue, which reads the English forms.
        {"zh", 1, "员工", "个已记录位置"},
        {"xx", 2, "workers", "registered locations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.count));
        EXPECT_EQ(AppTexts::trabajadoresContados(QString::fromLatin1(c.lang), c.count), s(c.workers));
        EXPECT_EQ(AppTexts::ubicacionesRegistradasContadas(QString::fromLatin1(c.lang), c.count), s(c.locations));
    }
    EXPECT_EQ(AppTexts::empresasContadas("sk", 3), s("spoločnosti"));
    EXPECT_EQ(AppTexts::empresasContadas("sk", 7), s("spoločností"));
    EXPECT_EQ(AppTexts::empresasContadas("hu", 7), s("cég"));
    EXPECT_EQ(AppTexts::empresasContadas("ru", 3), s("компании"));
    EXPECT_EQ(AppTexts::empresasContadas("ru", 7), s("компаний"));
}

// For one and for any other count Spanish and English read as the singular
// and plural keys the figures used before.
TEST(AppTextsPlural, SpanishAndEnglishMatchTheSingularAndPluralKeys)
{
    for (const char* lang : {"es", "en"}) {
        for (qint64 n : {0, 1, 2, 7, 1000}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(n));
            EXPECT_EQ(AppTexts::trabajadoresContados(lang, n),
                      n == 1 ? AppTexts::trabajadorSingular(lang) : AppTexts::trabajadoresPlural(lang));
            EXPECT_EQ(AppTexts::empresasContadas(lang, n),
                      n == 1 ? AppTexts::empresaSingular(lang) : AppTexts::empresaPlural(lang));
            EXPECT_EQ(AppTexts::ubicacionesRegistradasContadas(lang, n),
                      n == 1 ? AppTexts::ubicacionRegistradaSingular(lang)
                             : AppTexts::ubicacionesRegistradasPlural(lang));
        }
    }
}

}  // namespace
