#pragma once

// The common ground of the worker-road screen tests: an in-memory store, memory preferences,
// a signed-out account layer, a still position source and connectivity, the
// appearance providers (light, Spanish), and a window whose pages a
// Navigator drives. Tests put documents, open a first screen, wait for
// what a person would see (waitUntil) and, when KALVENTO_SCREENSHOT_DIR is set, grab it.

#include "navigation/navigator.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/geolocation/fake_geolocation.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStackedLayout>
#include <QTest>
#include <QWidget>

#include <memory>

namespace testsupport {

class WorkerScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        language = std::make_unique<LanguageProvider>(nullptr, prefs.get());
        theme = std::make_unique<ThemeProvider>(nullptr, prefs.get());
        skin = std::make_unique<SkinProvider>(nullptr, prefs.get());
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
    }
    void TearDown() override
    {
        window.reset();
        scope.reset();
        AuthProvider::resetForTesting();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    void put(const QString& path, const QVariantMap& data)
    {
        run(db->doc(path).set(data));
    }
    QVariantMap read(const QString& path)
    {
        return run(db->doc(path).get()).data();
    }

    // A fresh window of `size` whose only page is `first`.
    void openWindow(QWidget* first, QSize size)
    {
        window = std::make_unique<QWidget>();
        pages = new QStackedLayout(window.get());
        nav = new Navigator(pages, window.get(), window.get());
        nav->replaceAll(first);
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
    }
    template <class T> T* top() const
    {
        return qobject_cast<T*>(nav->pages().isEmpty() ? nullptr : nav->pages().last());
    }
    static QString screenshotDir()
    {
        return qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    }
    // Saves `widget` (the window by default) as name.png in the screenshot folder.
    void shot(const QString& name, QWidget* widget = nullptr)
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(50);
        (widget ? widget : window.get())->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<cloud::Database> db = cloud::Database::openInMemory();
    std::shared_ptr<platform::FakeGeolocation> geo = std::make_shared<platform::FakeGeolocation>();
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    platform::ScopedService<platform::PreferencesStore> prefsScope{prefs};
    platform::ScopedService<cloud::Database> dbScope{db};
    platform::ScopedService<platform::AccountService> accountsScope{accounts};
    platform::ScopedService<platform::Geolocation> geoScope{geo};
    platform::ScopedService<platform::Connectivity> net{std::make_shared<platform::FakeConnectivity>()};
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    std::unique_ptr<QWidget> window;
    QStackedLayout* pages = nullptr;
    Navigator* nav = nullptr;
};

}  // namespace testsupport
