// The AppTexts operations that are not plain tables: language codes,
// durations, weekday letters, month names, the two company-card actions and
// the plural category of a count (the error text is the screens' own, in
// utils/store_failure_text.cpp). The plain keys are generated from
// resources/texts.
#include "texts/app_texts.h"

#include <QLatin1String>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace {

constexpr int kLanguages = AppTexts::kLanguageCount;
// Row of "en" in kCodes, read when a language code is unknown; it must move if that entry moves.
constexpr int kEnglish = 1;

// Same order as the catalogue's language files.
constexpr std::array<const char*, kLanguages> kCodes = {
    "es", "en", "fr", "de", "pt", "it", "ru", "zh", "ar", "ja", "sk", "hu"};

// The enumerators serve as row numbers, so their order must match kCodes: zh is 7 and ja is 9.
enum Language { es, en, fr, de, pt, it, ru, zh, ar, ja, sk, hu };

// Rows follow kCodes and columns run from Monday to Sunday, so weekday 1 reads column 0. The
// letters are UTF-8 and may take several bytes, hence strings and not single chars.
constexpr std::array<std::array<const char*, 7>, kLanguages> kWeekdays = {{
    {"L", "M", "X", "J", "V", "S", "D"},
    {"M", "T", "W", "T", "F", "S", "S"},
    {"L", "M", "M", "J", "V", "S", "D"},
    {"M", "D", "M", "D", "F", "S", "S"},
    {"S", "T", "Q", "Q", "S", "S", "D"},
    {"L", "M", "M", "G", "V", "S", "D"},
    {"П", "В", "С", "Ч", "П", "С", "В"},
    {"一", "二", "三", "四", "五", "六", "日"},
    {"ن", "ث", "ر", "خ", "ج", "س", "ح"},
    {"月", "火", "水", "木", "金", "土", "日"},
    {"P", "U", "S", "Š", "P", "S", "N"},
    {"H", "K", "S", "C", "P", "S", "V"},
}};

// The month list of each language. Chinese has two: `meses` gives the
// written-out names, `monthName` the numeric ones it shares with Japanese.
constexpr std::array<std::array<const char*, 12>, kLanguages> kMonths = {{
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
     "Octubre", "Noviembre", "Diciembre"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre",
     "Octobre", "Novembre", "Décembre"},
    {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    {"Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho", "Julho", "Agosto", "Setembro",
     "Outubro", "Novembro", "Dezembro"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
     "Settembre", "Ottobre", "Novembre", "Dicembre"},
    {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
     "Октябрь", "Ноябрь", "Декабрь"},
    {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月",
     "十二月"},
    {"يناير", "فبراير", "مارس", "أبريل", "مايو", "يونيو", "يوليو", "أغسطس", "سبتمبر", "أكتوبر",
     "نوفمبر", "ديسمبر"},
    {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
    {"Január", "Február", "Marec", "Apríl", "Máj", "Jún", "Júl", "August", "September",
     "Október", "November", "December"},
    {"Január", "Február", "Március", "Április", "Május", "Június", "Július", "Augusztus",
     "Szeptember", "Október", "November", "December"},
}};

// One entry per row of kCodes, in that order. A shorter list would still compile and leave null
// pointers at the end, which would show as empty text.
constexpr std::array<const char*, kLanguages> kConfigurarEmpresa = {
    "Configurar empresa", "Configure company", "Configurer l'entreprise", "Firma konfigurieren",
    "Configurar empresa", "Configura azienda", "Настроить компанию",      "配置公司",
    "تكوين الشركة",       "会社を設定",        "Konfigurovať spoločnosť", "Cég konfigurálása"};

// Indexed by rowFor like the table above, so a new language needs its entry at the same position
// in both.
constexpr std::array<const char*, kLanguages> kAccederComoTrabajador = {"Acceder como trabajador",
                                                                        "Access as worker",
                                                                        "Accéder en tant que travailleur",
                                                                        "Als Mitarbeiter anmelden",
                                                                        "Acessar como trabalhador",
                                                                        "Accedi come lavoratore",
                                                                        "Войти как работник",
                                                                        "以员工身份访问",
                                                                        "الدخول كعامل",
                                                                        "従業員としてアクセス",
                                                                        "Prihlásiť sa ako pracovník",
                                                                        "Belépés dolgozóként"};

// Every operation here has a row for each of the twelve codes, so a code
// outside them reads the English row.
int rowFor(const QString& lang)
{
    const int index = AppTexts::languageIndex(lang);
    return index < 0 ? kEnglish : index;
}

// Turns a number counted from 1 into an index of a list of `count` entries, pulling numbers
// outside the range to the nearest end: with 12 entries, 0 gives 0, 5 gives 4 and 13 gives 11.
// `count` must be at least 1, or the result is no valid index.
int clampIndex(int value, int count)
{
    if (value < 1)
        return 0;
    if (value > count)
        return count - 1;
    return value - 1;
}

}  // namespace

// Lists the codes in kCodes order, so a position in this list is the number languageIndex gives
// for the same code.
QStringList AppTexts::languageCodes()
{
    QStringList codes;
    codes.reserve(kLanguages);
    for (const char* code : kCodes)
        codes.append(QString::fromLatin1(code));
    return codes;
}

int AppTexts::languageIndex(const QString& lang)
{
    // Regional forms such as "es-ES" are refused here, not shortened. The comparison below is
    // case-sensitive, so "ES" gives -1 too.
    if (lang.size() != 2)
        return -1;
    for (int i = 0; i < kLanguages; ++i) {
        if (lang == QLatin1String(kCodes[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

// Leaves out a part that is zero: 0 and 45 give only the minutes, 2 and 0 only the hours, 2 and 5
// both with a blank between. When both are zero the first test wins and the result is zero
// minutes. Minutes are not carried into hours, so 1 and 75 keeps the 75.
QString AppTexts::horasYMinutos(const QString& lang, qint64 horas, qint64 minutos)
{
    // Tested against zero, not above it: negative values keep their sign.
    if (horas == 0)
        return QString::number(minutos) + minutosAbreviado(lang);
    if (minutos == 0)
        return QString::number(horas) + horaAbreviada(lang);
    return QString::number(horas) + horaAbreviada(lang) + QLatin1Char(' ') + QString::number(minutos)
        + minutosAbreviado(lang);
}

// Weekdays count from 1 for Monday to 7 for Sunday; through clampIndex, 0 reads as Monday and 8 as
// Sunday.
QString AppTexts::weekdayNarrow(const QString& lang, int weekday)
{
    const auto& row = kWeekdays[static_cast<std::size_t>(rowFor(lang))];
    return QString::fromUtf8(row[static_cast<std::size_t>(clampIndex(weekday, 7))]);
}

QString AppTexts::monthName(const QString& lang, int month)
{
    int row = rowFor(lang);
    // Month 3 in Chinese thus gives "3月", where meses would give "三月".
    if (row == zh)
        row = ja;
    // Passes the code of the chosen row and not `lang`, which may still be "zh" or an unknown
    // code. clampIndex keeps at() within the twelve names.
    return meses(kCodes[static_cast<std::size_t>(row)]).at(clampIndex(month, 12));
}

const QStringList& AppTexts::meses(const QString& lang)
{
    // Built for all languages on the first call and kept until the program ends, so the returned
    // reference stays valid and later calls build nothing. C++ makes the initialisation of a local
    // static thread-safe.
    static const std::array<QStringList, kLanguages> lists = [] {
        std::array<QStringList, kLanguages> all;
        for (std::size_t l = 0; l < all.size(); ++l) {
            for (const char* name : kMonths[l])
                all[l].append(QString::fromUtf8(name));
        }
        return all;
    }();
    return lists[static_cast<std::size_t>(rowFor(lang))];
}

QString AppTexts::configurarEmpresa(const QString& lang)
{
    return QString::fromUtf8(kConfigurarEmpresa[static_cast<std::size_t>(rowFor(lang))]);
}

QString AppTexts::accederComoTrabajador(const QString& lang)
{
    return QString::fromUtf8(kAccederComoTrabajador[static_cast<std::size_t>(rowFor(lang))]);
}

// An unknown code becomes the English row here and follows the English rules, whereas the overload
// below answers "other" for an index out of range.
int AppTexts::pluralCategory(const QString& lang, qint64 count)
{
    return pluralCategory(rowFor(lang), count);
}

// Gives the position of ICU's keyword in `names`. In English a count of 1 gives 1 ("one") and 5
// gives 5 ("other"); in Russian 3 gives 3 ("few") and 5 gives 4 ("many").
int AppTexts::pluralCategory(int languageIndex, qint64 count)
{
    // The Unicode plural rules of each language, as ICU keeps them; the
    // catalogue's count keys hold one form per category a language uses.
    static const std::array<std::unique_ptr<icu::PluralRules>, kLanguages> rules = [] {
        std::array<std::unique_ptr<icu::PluralRules>, kLanguages> out;
        for (int i = 0; i < kLanguages; ++i) {
            // The catalogue's Portuguese is Portugal's, whose rules differ from Brazil's for 0.
            const char* locale = i == pt ? "pt_PT" : kCodes[static_cast<std::size_t>(i)];
            UErrorCode status = U_ZERO_ERROR;
            // forLocale hands over an object the caller owns, so it goes into a unique_ptr before
            // the status is tested.
            std::unique_ptr<icu::PluralRules> r(icu::PluralRules::forLocale(icu::Locale(locale), status));
            // A language whose rules fail to load keeps a null pointer, and the lookup below then
            // answers "other" for it.
            if (U_SUCCESS(status))
                out[static_cast<std::size_t>(i)] = std::move(r);
        }
        return out;
    }();
    // The order fixes the numbers this function returns, and kOther must stay the position of
    // "other".
    static const std::array<icu::UnicodeString, 6> names = {icu::UnicodeString(u"zero"), icu::UnicodeString(u"one"),
                                                            icu::UnicodeString(u"two"),  icu::UnicodeString(u"few"),
                                                            icu::UnicodeString(u"many"), icu::UnicodeString(u"other")};
    constexpr int kOther = 5;
    if (languageIndex < 0 || languageIndex >= kLanguages)
        return kOther;
    const icu::PluralRules* r = rules[static_cast<std::size_t>(languageIndex)].get();
    if (!r)
        return kOther;
    // The cast picks the double overload; a qint64 would be ambiguous between it and the int32_t
    // one.
    const icu::UnicodeString keyword = r->select(static_cast<double>(count));
    for (int i = 0; i < int(names.size()); ++i)
        if (keyword == names[static_cast<std::size_t>(i)])
            return i;
    return kOther;
}
