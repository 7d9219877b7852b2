#pragma once

// The setting every screen test needs: a store (in memory unless a test asks
// for a file), memory preferences, an account layer the test signs in or
// out, a still position source and connectivity, the appearance providers
// (light, Spanish), and a window whose pages a Navigator drives. Tests put
// documents, open a first screen, wait for what a person would see
// (waitUntil) and, when KALVENTO_SCREENSHOT_DIR is set, grab it.

#include "support/async_test.h"
#include "support/fake_accounts.h"

#include "navigation/navigator.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/geolocation/fake_geolocation.h"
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

// Waits until what a grab of `root` shows has come to rest: the fade of a
// change of brightness is over, no finite animation under `root` runs (a
// sliding thumb, a sheet coming up; endless ones such as spinners are left
// alone) and the layouts have taken the last changes. False when that did
// not happen within the timeout.
bool waitForStillLook(QWidget* root, int timeoutMs = 3000);

// The labels under `root` whose text does not fit the space they were
// given (a line cut at the side, or wrapped lines cut at the bottom), each
// as "objectName: text"; empty when every text shows in full.
QStringList cutTexts(QWidget* root);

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

    // Shows `screen` alone in the current window (1080 x 820 at first).
    template <class S> S* show(S* screen)
    {
        nav->replaceAll(screen);
        window->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // Replaces the window by a fresh one of `size` whose only page is
    // `first`; the old window and its pages go.
    void openWindow(QWidget* first, QSize size);

    // The page on top of the navigator, when it is a T.
    template <class T> T* top() const
    {
        return qobject_cast<T*>(nav->pages().isEmpty() ? nullptr : nav->pages().last());
    }

    // Lets timers and layouts run for `ms`.
    static void settle(int ms = 100);

    // Saves `widget` (the window by default) as "{name}.png" in
    // KALVENTO_SCREENSHOT_DIR, when it is set.
    void shot(const QString& name, QWidget* widget = nullptr);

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
    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::shared_ptr<platform::FakeGeolocation> geo = std::make_shared<platform::FakeGeolocation>();
    std::shared_ptr<platform::FakeConnectivity> net = std::make_shared<platform::FakeConnectivity>();
    LanguageProvider language{nullptr, prefs.get()};
    ThemeProvider theme{nullptr, prefs.get()};
    SkinProvider skin{nullptr, prefs.get()};
    AppearanceScope scope{language, theme, skin};
    std::unique_ptr<QWidget> window;
    QStackedLayout* pages = nullptr;
    Navigator* nav = nullptr;  // owned by the window

private:
    struct Services;
    std::shared_ptr<Services> services_;
    Store kind_;
};

}  // namespace testsupport
