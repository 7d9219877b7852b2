#pragma once

#include <QList>
#include <QString>

// Pictograms of the help content, named by subject; the screen decides how
// each is drawn.
enum class HelpIcon {
    person,
    adminShield,
    playCircle,
    locationPin,
    hoursChart,
    accessBadge,
    building,
    people,
    locationArrow,
    reportChart,
    paintbrush,
};

// One bilingual help text. The help content exists in Spanish and English
// only, independently of the twelve-language text catalogue.
struct HelpLocalizedText {
    QString es;
    QString en;

    // Spanish when the primary part of the code is "es" (es, ES, es-ES,
    // es_MX), English for every other code, an empty one included.
    QString resolve(const QString& languageCode) const;
    // Spanish only for exactly "es": the rule of the intro's own controls.
    QString resolveExactly(const QString& languageCode) const;
};

struct HelpGuideItem {
    HelpIcon icon;
    HelpLocalizedText title;
    HelpLocalizedText body;
    QList<HelpLocalizedText> steps;
    bool isWarning = false;
};

struct HelpFaqItem {
    HelpLocalizedText question;
    HelpLocalizedText answer;
};

struct HelpRoleContent {
    HelpIcon icon;
    HelpLocalizedText label;
    HelpLocalizedText title;
    HelpLocalizedText intro;
    QList<HelpLocalizedText> highlights;
    QList<HelpGuideItem> guides;
    QList<HelpFaqItem> faqs;
};

// Program-wide constants, built on first use and shared by every reader.
const HelpRoleContent& workerHelpContent();
const HelpRoleContent& adminHelpContent();

// The help screen's own texts: introduction, section headers, panels and
// the support action cards.
struct HelpScreenTexts {
    HelpLocalizedText introBadge;
    HelpLocalizedText introHeadline;
    HelpLocalizedText introParagraph;
    HelpLocalizedText guidesTitle;
    HelpLocalizedText guidesSubtitle;
    HelpLocalizedText faqTitle;
    HelpLocalizedText faqSubtitle;
    HelpLocalizedText themesTitle;
    HelpLocalizedText themesBody;
    QList<HelpLocalizedText> themesLines;
    HelpLocalizedText languageTitle;
    HelpLocalizedText languageBody;
    QList<HelpLocalizedText> languageLines;
    HelpLocalizedText supportTitle;
    HelpLocalizedText supportBody;
    QList<HelpLocalizedText> supportChecklist;
    HelpLocalizedText downloadTitle;
    HelpLocalizedText downloadBody;
    HelpLocalizedText contactTitle;
    HelpLocalizedText contactBody;
    // The intro's controls: the hide button, and the collapsed bar's title,
    // line and show button.
    HelpLocalizedText hideIntro;
    HelpLocalizedText collapsedTitle;
    HelpLocalizedText showIntro;
    HelpLocalizedText show;
};

const HelpScreenTexts& helpScreenTexts();
