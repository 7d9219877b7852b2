#pragma once

// The setting every screen test needs: a store (in memory unless a test
// asks for a file), a signed-in account the test chooses, the appearance
// providers, and a window with a navigator the screen is shown in.

#include "support/fake_accounts.h"

#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSize>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

namespace testsupport {

class ScreenTest : public ::testing::Test {
protected:
    enum class Store { memory, file };
    explicit ScreenTest(Store kind = Store::memory) : kind_(kind) {}

    void SetUp() override;
    void TearDown() override;

    void put(const QString& path, const QVariantMap& data);
    QVariantMap read(const QString& path);
    bool exists(const QString& path);
    // Signs in `uid` with the verified e-mail "{uid}@x.com" unless given.
    void signIn(const QString& uid, const QString& email = {});

    // Shows `screen` alone in the test window.
    template <class S>
    S* show(S* screen)
    {
        navigator->replaceAll(screen);
        host.show();
        QCoreApplication::processEvents();
        return screen;
    }

    // Lets timers and layouts run for `ms`.
    static void settle(int ms = 100);

    // Saves `what` (the window by default) in Spanish and Arabic, light and
    // dark, at the desktop and narrow widths, as
    // "{dir}/{stem}_{lang}_{light|dark}_{desktop|narrow}.png" in
    // KALVENTO_SCREENSHOT_DIR; `check` runs on each state first (an
    // assertion about what shows). False when no folder is set.
    bool grabAll(const QString& stem, const std::function<QWidget*()>& what = {},
                 const std::function<void(const QString& lang, bool dark, QSize size)>& check = {});
    static QString screenshotDir();

    QTemporaryDir dir;
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;

private:
    Store kind_;
};

}  // namespace testsupport
