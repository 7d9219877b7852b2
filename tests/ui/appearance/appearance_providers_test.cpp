/*
 * Drives the three appearance providers over an in-memory preferences store and checks what each
 * keeps, writes and signals. Loading reads one key (idioma, theme_mode or app_skin) and turns an
 * unknown text into the default; a setter writes the key, and a failed language or theme write
 * reaches the caller as AppException. The providers share the fixture's store, so a test plants or
 * reads values there directly and sets failWrites before the call meant to fail. The last test
 * joins the providers in an AppearanceScope, which carries their changes to the application object
 * and to its own signals.
 */
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include "errors/app_exception.h"
#include "platform/preferences/preferences_store.h"
#include "support/async_test.h"
#include "support/theme_blend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

namespace {

// Keeps values in memory; a flush can be made to fail.
class FlakyStore final : public platform::PreferencesStore {
public:
    QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& v) override
    {
        // A failed write is dropped in silence, since setValue returns nothing; sync() returning
        // false is how the caller learns of it. The map keeps what it held before.
        if (!failWrites)
            values.insert(key, v);
    }
    void remove(const QString& key) override { values.remove(key); }
    bool contains(const QString& key) const override { return values.contains(key); }
    QStringList keys() const override { return values.keys(); }
    void clear() override { values.clear(); }
    bool sync() override { return !failWrites; }

    QVariantMap values;
    bool failWrites = false;
};

class AppearanceTest : public ::testing::Test {
protected:
    // Declared before the providers, which take its address: members are destroyed in reverse
    // order, so the store outlives them.
    FlakyStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
};

TEST_F(AppearanceTest, LanguageRestoreAcceptsOnlyExactSupportedCodes)
{
    struct Case {
        std::optional<QString> stored;
        QString expected;
    };
    // Codes are matched whole and by case, so EN and en_GB do not become en. Because hu comes just
    // before EN, the es expected there shows a real fall back to the default, not the language
    // left by the load before.
    const Case cases[] = {
        {std::nullopt, "es"}, {QString("en"), "en"}, {QString("ar"), "ar"}, {QString("hu"), "hu"},
        {QString("EN"), "es"}, {QString("ca"), "es"}, {QString(""), "es"},   {QString("en_GB"), "es"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>").toStdString());
        store.values.clear();
        if (c.stored)
            store.values.insert("idioma", *c.stored);
        // A new spy for each case counts from zero. Loading signals once even when the language
        // stays the same, as in the first case, where es is already set.
        QSignalSpy changed(&language, &LanguageProvider::changed);
        testsupport::run(language.cargarIdioma());
        EXPECT_EQ(language.languageCode(), c.expected);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(AppearanceTest, CambiarIdiomaStoresUnvalidatedCodeWhichFallsBackAfterRestart)
{
    // The setter keeps and stores a code that is not among the supported ones; the check is made
    // on loading.
    testsupport::run(language.cambiarIdioma("xx"));
    EXPECT_EQ(language.languageCode(), "xx");
    EXPECT_EQ(store.values.value("idioma").toString(), "xx");

    // A second provider on the same store stands for the next start of the program: it has only
    // the stored xx to go by.
    LanguageProvider restarted(nullptr, &store);
    testsupport::run(restarted.cargarIdioma());
    EXPECT_EQ(restarted.languageCode(), "es");
}

TEST_F(AppearanceTest, FailedLanguageWriteKeepsTheLanguageAndReachesTheCaller)
{
    store.failWrites = true;
    QSignalSpy changed(&language, &LanguageProvider::changed);
    EXPECT_THROW(testsupport::run(language.cambiarIdioma("de")), AppException);
    // After a failed write the old language stays and nothing is signalled, unlike setThemeMode,
    // which keeps the new mode in memory.
    EXPECT_EQ(language.languageCode(), "es");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(AppearanceTest, LanguageNamesAndFlags)
{
    // Compared as a list, so the order of the codes counts too.
    EXPECT_EQ(LanguageProvider::supportedCodes(),
              QStringList({"es", "en", "fr", "de", "pt", "it", "ru", "zh", "ar", "ja", "sk", "hu"}));
    EXPECT_EQ(LanguageProvider::getNombreIdioma("sk"), QString::fromUtf8("Slovenčina"));
    EXPECT_EQ(LanguageProvider::getNombreIdioma("ar"), QString::fromUtf8("العربية"));
    EXPECT_EQ(LanguageProvider::getBanderaIdioma("ja"), QString::fromUtf8("🇯🇵"));
    // An unknown code is no error: the name falls back to the code itself and the flag to a globe.
    EXPECT_EQ(LanguageProvider::getNombreIdioma("xx"), "xx");
    EXPECT_EQ(LanguageProvider::getBanderaIdioma("xx"), QString::fromUtf8("🌐"));
}

TEST_F(AppearanceTest, ThemeRestoreAndToggle)
{
    struct Case {
        std::optional<QString> stored;
        ThemeMode expected;
    };
    // The last case has to leave the mode at system, because the toggles below start from it. Were
    // it to end in dark, the first toggle would give light and the expected sequence would be off
    // by one.
    const Case cases[] = {{std::nullopt, ThemeMode::system},
                          {QString("dark"), ThemeMode::dark},
                          {QString("light"), ThemeMode::light},
                          {QString("Dark"), ThemeMode::system},
                          {QString("sepia"), ThemeMode::system}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>").toStdString());
        store.values.clear();
        if (c.stored)
            store.values.insert("theme_mode", *c.stored);
        testsupport::run(theme.loadTheme());
        EXPECT_EQ(theme.themeMode(), c.expected);
    }

    // From system a toggle goes dark, then light, then dark.
    const ThemeMode expected[] = {ThemeMode::dark, ThemeMode::light, ThemeMode::dark};
    const char* stored[] = {"dark", "light", "dark"};
    for (int i = 0; i < 3; ++i) {
        testsupport::run(theme.toggleTheme());
        EXPECT_EQ(theme.themeMode(), expected[i]);
        EXPECT_EQ(store.values.value("theme_mode").toString(), stored[i]);
    }
    testsupport::run(theme.setThemeMode(ThemeMode::system));
    EXPECT_EQ(store.values.value("theme_mode").toString(), "system");
}

TEST_F(AppearanceTest, SystemModeFollowsTheSystemBrightness)
{
    testsupport::run(theme.setThemeMode(ThemeMode::system));
    theme.setSystemPrefersDark(true);
    EXPECT_TRUE(theme.isDark());
    theme.setSystemPrefersDark(false);
    EXPECT_FALSE(theme.isDark());
    // The system still prefers light here, so a dark result can only come from the mode just set.
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    EXPECT_TRUE(theme.isDark());
}

TEST_F(AppearanceTest, FailedThemeWriteKeepsNewModeInMemoryWithoutSignal)
{
    store.failWrites = true;
    QSignalSpy changed(&theme, &ThemeProvider::changed);
    EXPECT_THROW(testsupport::run(theme.setThemeMode(ThemeMode::dark)), AppException);
    // The new mode is not rolled back, so memory and store disagree after the failure: dark in the
    // one, no key in the other. Listeners are not told, as the signal is left out.
    EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store.values.contains("theme_mode"));
}

TEST_F(AppearanceTest, SkinStorageIdsAndRestore)
{
    EXPECT_EQ(AppSkins::storageId(AppSkin::defaultSkin), "default");
    EXPECT_EQ(AppSkins::storageId(AppSkin::titanium), "titanium");
    EXPECT_EQ(AppSkins::storageId(AppSkin::monochrome), "monochrome");
    struct Case {
        std::optional<QString> stored;
        AppSkin expected;
    };
    // An id the skins do not know, or one in another case such as Titanium, loads as the default
    // skin. The case before the last but one matters too: titanium must load after a fallback.
    const Case cases[] = {{std::nullopt, AppSkin::defaultSkin},
                          {QString("classic"), AppSkin::defaultSkin},
                          {QString("Titanium"), AppSkin::defaultSkin},
                          {QString("titanium"), AppSkin::titanium},
                          {QString("monochrome"), AppSkin::monochrome},
                          {QString("default"), AppSkin::defaultSkin}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<absent>").toStdString());
        store.values.clear();
        if (c.stored)
            store.values.insert("app_skin", *c.stored);
        testsupport::run(skin.loadSkin());
        EXPECT_EQ(skin.skin(), c.expected);
    }
}

TEST_F(AppearanceTest, SettingTheCurrentSkinWritesAndSignalsNothing)
{
    QSignalSpy changed(&skin, &SkinProvider::changed);
    // A new provider already has the default skin, so this call changes nothing and returns
    // without a write: the key stays absent rather than holding "default".
    testsupport::run(skin.setSkin(AppSkin::defaultSkin));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store.values.contains("app_skin"));

    testsupport::run(skin.setSkin(AppSkin::titanium));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.values.value("app_skin").toString(), "titanium");
    EXPECT_EQ(skin.paletteFor(true), AppSkinTheme::resolve(AppSkin::titanium, std::nullopt, true));
}

TEST_F(AppearanceTest, ScopeAppliesDirectionAndRelaysEveryChange)
{
    AppearanceScope scope(language, theme, skin);
    EXPECT_EQ(&AppearanceScope::current(), &scope);
    QSignalSpy any(&scope, &AppearanceScope::appearanceChanged);
    QSignalSpy languageSpy(&scope, &AppearanceScope::languageChanged);
    QSignalSpy themeSpy(&scope, &AppearanceScope::themeChanged);
    QSignalSpy skinSpy(&scope, &AppearanceScope::skinChanged);

    // Arabic turns the layout round and French turns it back, which also leaves the shared
    // application object left to right.
    testsupport::run(language.cambiarIdioma("ar"));
    EXPECT_EQ(qApp->layoutDirection(), Qt::RightToLeft);
    testsupport::run(language.cambiarIdioma("fr"));
    EXPECT_EQ(qApp->layoutDirection(), Qt::LeftToRight);

    // The standard controls take the dark theme's page background once the
    // 200 ms change has run; the skin does not change it.
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    // The palette passes through mixed colours during the change, so Highlight is read only after
    // the wait; without the final background the checks below would mean nothing.
    ASSERT_TRUE(testsupport::waitForThemeBlend(QColor::fromRgba(0xFF0D0D0F)));
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), QColor::fromRgba(0xFF0A84FF));
    testsupport::run(skin.setSkin(AppSkin::monochrome));
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor::fromRgba(0xFF0D0D0F));

    // Two language changes, one theme change and one skin change: appearanceChanged comes once for
    // each, 2 + 1 + 1 = 4.
    EXPECT_EQ(languageSpy.count(), 2);
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(skinSpy.count(), 1);
    EXPECT_EQ(any.count(), 4);
}

}  // namespace
