// Count texts follow each language's plural rules (the Unicode CLDR
// categories, from ICU): Russian and Slovak say "2 сотрудника", "5
// сотрудников", "2 pracovníci", "5 pracovníkov", which one singular and one
// plural text cannot.

#include "texts/app_texts.h"

#include "utf8_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <memory>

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

QJsonDocument catalogueFile(const QString& name)
{
    QFile file(QStringLiteral(KV_SOURCE_DIR "/resources/texts/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll());
}

QStringList countKeys()
{
    QStringList keys;
    for (const QJsonValue entry : catalogueFile(QStringLiteral("keys.json")).array())
        if (entry.toObject().contains(QLatin1String("count")))
            keys << entry.toObject().value(QLatin1String("key")).toString();
    return keys;
}

// The plural categories ICU knows for a language of the catalogue (its
// Portuguese is Portugal's).
QSet<QString> icuCategories(const QString& lang)
{
    const QByteArray locale = lang == QLatin1String("pt") ? QByteArray("pt_PT") : lang.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(locale.constData()), status));
    EXPECT_TRUE(U_SUCCESS(status)) << locale.constData();
    const std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    QSet<QString> out;
    while (const char* keyword = keywords->next(nullptr, status))
        out.insert(QString::fromLatin1(keyword));
    return out;
}

// A count key's value in a language file: an object with a form per
// category, or one text for a language whose only category is "other".
QJsonObject formsOf(const QJsonValue& value)
{
    if (value.isString())
        return QJsonObject{{QStringLiteral("other"), value}};
    return value.toObject();
}

// Every count key of every language has a form for each plural category its
// language has, and none for a category it lacks: a missing form would read
// as "other" (the Arabic dual read as the plural).
TEST(AppTextsPlural, CountKeysHoldAFormForEachCategoryOfTheirLanguage)
{
    const QStringList keys = countKeys();
    ASSERT_EQ(keys.size(), 3);
    for (const QString& lang : AppTexts::languageCodes()) {
        const QSet<QString> expected = icuCategories(lang);
        const QJsonObject file = catalogueFile(lang + QStringLiteral(".json")).object();
        for (const QString& key : keys) {
            SCOPED_TRACE((lang + QLatin1Char(' ') + key).toStdString());
            ASSERT_TRUE(file.contains(key));
            const QJsonObject forms = formsOf(file.value(key));
            const QStringList names = forms.keys();
            EXPECT_EQ(QSet<QString>(names.begin(), names.end()), expected);
        }
    }
}

// Each count picks the form of its category: the categories below are the
// CLDR rules written out by hand, so a wrong rule or a wrong slot shows.
TEST(AppTextsPlural, EachCountTakesItsCategorysForm)
{
    const qint64 counts[] = {0, 1, 2, 3, 5, 11, 21, 22, 101, 103, 111, 1000000};
    // One letter per count above: z zero, o one, t two, f few, m many, x other.
    const struct {
        const char* lang;
        const char* categories;
    } rows[] = {
        {"es", "xoxxxxxxxxxm"}, {"en", "xoxxxxxxxxxx"}, {"fr", "ooxxxxxxxxxm"}, {"de", "xoxxxxxxxxxx"},
        {"pt", "xoxxxxxxxxxm"}, {"it", "xoxxxxxxxxxm"}, {"ru", "moffmmofofmm"}, {"zh", "xxxxxxxxxxxx"},
        {"ar", "zotffmmmxfmx"}, {"ja", "xxxxxxxxxxxx"}, {"sk", "xoffxxxxxxxx"}, {"hu", "xoxxxxxxxxxx"},
    };
    const QHash<QChar, QString> names = {{'z', "zero"}, {'o', "one"},  {'t', "two"},
                                         {'f', "few"},  {'m', "many"}, {'x', "other"}};
    using Accessor = QString (*)(const QString&, qint64);
    const QHash<QString, Accessor> accessors = {{"trabajadoresContados", &AppTexts::trabajadoresContados},
                                                {"empresasContadas", &AppTexts::empresasContadas},
                                                {"ubicacionesRegistradasContadas",
                                                 &AppTexts::ubicacionesRegistradasContadas}};
    const QStringList keys = countKeys();
    ASSERT_EQ(QSet<QString>(accessors.keyBegin(), accessors.keyEnd()), QSet<QString>(keys.begin(), keys.end()));
    ASSERT_EQ(std::size(rows), std::size_t(AppTexts::kLanguageCount));
    for (const auto& row : rows) {
        const QString lang = QString::fromLatin1(row.lang);
        const QJsonObject file = catalogueFile(lang + QStringLiteral(".json")).object();
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            const QString category = names.value(QLatin1Char(row.categories[i]));
            for (auto it = accessors.cbegin(); it != accessors.cend(); ++it) {
                SCOPED_TRACE((lang + QLatin1Char(' ') + it.key() + QLatin1Char(' ') + QString::number(counts[i])
                              + QLatin1Char(' ') + category)
                                 .toStdString());
                const QJsonObject forms = formsOf(file.value(it.key()));
                const QString expected = forms.value(forms.contains(category) ? category : QStringLiteral("other")).toString();
                EXPECT_FALSE(expected.isEmpty());
                EXPECT_EQ(it.value()(lang, counts[i]), expected);
            }
        }
    }
    // The Arabic forms by name: the dual, the accusative singular after 11 to
    // 99, the genitive singular after a hundred, the plural from 3 to 10.
    const struct {
        qint64 count;
        const char* workers;
    } arabic[] = {{1, "موظف"},   {2, "موظفان"}, {3, "موظفين"}, {10, "موظفين"}, {11, "موظفًا"}, {21, "موظفًا"},
                  {99, "موظفًا"}, {100, "موظف"}, {101, "موظف"},   {102, "موظف"},   {103, "موظفين"}};
    for (const auto& c : arabic)
        EXPECT_EQ(AppTexts::trabajadoresContados("ar", c.count), s(c.workers)) << c.count;
    EXPECT_EQ(AppTexts::empresasContadas("ar", 2), s("شركتان"));
    EXPECT_EQ(AppTexts::ubicacionesRegistradasContadas("ar", 2), s("موقعان مسجلان"));
}

}  // namespace
