/*
 * Changes the language through its provider while an AppearanceScope is alive, then builds a
 * dialog button box and compares its Cancel label with the wording expected for that language.
 * Mnemonic marks are stripped from both sides, so only the words count.
 */
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "support/async_test.h"
#include "support/test_providers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {

// Qt's standard buttons speak the program's language and follow its changes.
TEST(QtTranslations, StandardButtonsFollowTheLanguage)
{
    testsupport::TestProviders providers;
    auto& [store, language, theme, skin] = providers;
    AppearanceScope scope{language, theme, skin};
    struct Case {
        const char* code;
        const char* cancel;
    };
    // Spanish comes first and again last, so a translation left over from German would show.
    for (const Case& c : {Case{"es", "&Cancelar"}, Case{"fr", "&Annuler"}, Case{"en", "&Cancel"},
                          Case{"de", "&Abbrechen"}, Case{"es", "&Cancelar"}}) {
        SCOPED_TRACE(c.code);
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(c.code)));
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                  QString::fromUtf8(c.cancel).remove(QLatin1Char('&')));
    }
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    // "Cancel" is Qt's untranslated text, so any other label shows that an Arabic translation was
    // found, without fixing its wording.
    EXPECT_NE(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
}

}  // namespace
