/*
 * Pins down the built-in help texts and the support contact. The help tests read the worker and
 * administrator contents and the screen texts, and check how a language code picks Spanish or
 * English, that no text is blank, and that the shape and order of guides and questions stay as
 * expected. The contact tests check the mail link's encoding and that the address is taken from an
 * environment variable, which they change for the whole process and unset again.
 */
#include "help/help_content.h"
#include "help/support_contact.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every bilingual text of the role content and the screen texts.
QList<HelpLocalizedText> allTexts()
{
    QList<HelpLocalizedText> all;
    // Goes through pointers so that the role contents are not copied. Appending a list, such as
    // the highlights or steps, adds its elements one by one.
    for (const HelpRoleContent* role : {&workerHelpContent(), &adminHelpContent()}) {
        all << role->label << role->title << role->intro << role->highlights;
        for (const auto& g : role->guides)
            all << g.title << g.body << g.steps;
        for (const auto& f : role->faqs)
            all << f.question << f.answer;
    }
    const auto& t = helpScreenTexts();
    // Listed by hand: a field newly added to the screen texts has to be added here too, or its
    // text goes unchecked.
    all << t.introBadge << t.introHeadline << t.introParagraph << t.guidesTitle << t.guidesSubtitle << t.faqTitle
        << t.faqSubtitle << t.themesTitle << t.themesBody << t.themesLines << t.languageTitle << t.languageBody
        << t.languageLines << t.supportTitle << t.supportBody << t.supportChecklist << t.downloadTitle << t.downloadBody
        << t.contactTitle << t.contactBody;
    return all;
}

}  // namespace

// The part before "-" or "_" decides, in any letter case, and must be exactly "es". So "Es-419"
// gives Spanish, while "esp", "en-ES" (Spain is only the region there) and "-es" (empty first
// part) give English.
TEST(HelpLocalizedText, ResolvesSpanishOnlyForPrimaryPartEs)
{
    const HelpLocalizedText text {QStringLiteral("hola"), QStringLiteral("hello")};
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"es", "hola"},  {"ES", "hola"},  {"es-ES", "hola"}, {"es_MX", "hola"},  {"Es-419", "hola"},
        {"en", "hello"}, {"fr", "hello"}, {"de", "hello"},   {"pt", "hello"},    {"it", "hello"},
        {"ru", "hello"}, {"zh", "hello"}, {"ar", "hello"},   {"ja", "hello"},    {"sk", "hello"},
        {"hu", "hello"}, {"", "hello"},   {"esp", "hello"},  {"en-ES", "hello"}, {"-es", "hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text.resolve(QString::fromUtf8(c.code)), QString::fromUtf8(c.expected)) << c.code;
}

TEST(HelpContent, EveryTextResolvesNonEmptyForAnyCode)
{
    const auto texts = allTexts();
    // Catches a text dropped or added unnoticed. Worker: 3 single texts, 3 highlights, 4 guides of
    // 5 texts and 5 questions of 2, so 36. Administrator, with 5 guides: 41. The remaining 25 are
    // screen texts.
    EXPECT_EQ(texts.size(), 102);
    for (const auto& t : texts) {
        // "fr" and the empty code take the English fallback, so both languages of a text are
        // covered.
        for (const char* code : {"es", "en", "fr", ""})
            EXPECT_FALSE(t.resolve(QString::fromLatin1(code)).trimmed().isEmpty()) << t.en.toStdString();
    }
}

TEST(HelpContent, RoleShapesAndWarningGuides)
{
    const auto& worker = workerHelpContent();
    const auto& admin = adminHelpContent();
    EXPECT_EQ(worker.icon, HelpIcon::person);
    EXPECT_EQ(admin.icon, HelpIcon::adminShield);
    EXPECT_EQ(worker.highlights.size(), 3);
    EXPECT_EQ(admin.highlights.size(), 3);
    EXPECT_EQ(worker.guides.size(), 4);
    EXPECT_EQ(admin.guides.size(), 5);
    EXPECT_EQ(worker.faqs.size(), 5);
    EXPECT_EQ(admin.faqs.size(), 5);

    // Collected worker first, then administrator, so the comparison below fixes which guides are
    // warnings, how many there are and their order.
    QStringList warnings;
    for (const HelpRoleContent* role : {&worker, &admin}) {
        for (const auto& g : role->guides) {
            EXPECT_EQ(g.steps.size(), 3) << g.title.es.toStdString();
            if (g.isWarning)
                warnings << g.title.es;
        }
    }
    // The parentheses around the list keep its commas from being read as separators of macro
    // arguments.
    EXPECT_EQ(warnings,
              (QStringList {QStringLiteral("Ubicación y fichajes fuera de zona"),
                            QStringLiteral("Zona de trabajo e incidencias de ubicación")}));
    // The position within the guides is checked as well: second for the worker, third for the
    // administrator.
    EXPECT_TRUE(worker.guides.at(1).isWarning);
    EXPECT_TRUE(admin.guides.at(2).isWarning);
}

TEST(HelpContent, RoleLabelsAndOrderAsShown)
{
    EXPECT_EQ(workerHelpContent().label.resolve("es"), QStringLiteral("Ayuda para trabajador"));
    EXPECT_EQ(adminHelpContent().label.resolve("es"), QStringLiteral("Ayuda para administrador"));
    EXPECT_EQ(workerHelpContent().label.resolve("en"), QStringLiteral("Worker help"));
    // "fr" has no text of its own and shows the English label.
    EXPECT_EQ(adminHelpContent().label.resolve("fr"), QStringLiteral("Admin help"));
    EXPECT_EQ(workerHelpContent().faqs.last().question.es, QStringLiteral("No puedo entrar con mi PIN."));
    EXPECT_EQ(adminHelpContent().guides.last().title.en, QStringLiteral("Skins and visual appearance"));
    EXPECT_EQ(helpScreenTexts().contactBody.en,
              QStringLiteral("Use this channel for technical incidents, persistent errors or real blockers."));
    // The same object serves every reader.
    EXPECT_EQ(&workerHelpContent(), &workerHelpContent());
}

TEST(SupportContact, MailLinkEncodesSubjectAndBodyAsUriComponents)
{
    const QUrl url = SupportContact::supportMailUrl(QStringLiteral("help@example.com"));
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("help@example.com"));
    // FullyEncoded shows the link as it is handed on; a more readable format could decode parts
    // and hide an encoding error. A space must be %20 and not "+", a comma %2C and a line break
    // %0A.
    EXPECT_EQ(
        url.toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:help@example.com?subject=Soporte%20Kalvento&body=Hola%2C%0A%0ANecesito%20ayuda%20con%20"
                       "Kalvento.%0A%0AEmpresa%3A%0ARol%3A%0APantalla%3A%0AProblema%3A%0A"));
}

TEST(SupportContact, AddressComesFromTheDeploymentAndCannotAddQueryParts)
{
    qputenv("KALVENTO_SUPPORT_EMAIL", " team@corp.example ");
    EXPECT_EQ(SupportContact::supportEmail(), QStringLiteral("team@corp.example"));
    // Nothing is built in: without the setting there is no address.
    qunsetenv("KALVENTO_SUPPORT_EMAIL");
    EXPECT_TRUE(SupportContact::supportEmail().isEmpty());
    // A value of spaces is trimmed to nothing and so counts like a missing setting.
    qputenv("KALVENTO_SUPPORT_EMAIL", "   ");
    EXPECT_TRUE(SupportContact::supportEmail().isEmpty());
    // The variable belongs to the process, so it is removed to keep it from reaching tests that
    // run later.
    qunsetenv("KALVENTO_SUPPORT_EMAIL");

    // A "?" inside the address must not start the query part, or "cc=" would become a mail field
    // of its own beside subject and body.
    const QUrl url = SupportContact::supportMailUrl(QStringLiteral("a@b.c?cc=evil@x.y"));
    EXPECT_FALSE(url.query().contains(QStringLiteral("cc=")));
}
