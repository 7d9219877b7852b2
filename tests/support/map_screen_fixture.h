#pragma once

#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "support/http_test_peer.h"
#include "support/ids.h"
#include "support/map_test_tiles.h"
#include "support/screen_test.h"
#include "ui/widgets/widgets_fixture.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/image_cache/module/network_image_cache.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "session/auth_provider.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

// The world the map screens run in: a window with a navigator, an in-memory
// store, a signed-in account, generated tiles around Madrid (zooms 13 and 15)
// from a loopback HTTP peer, and an image cache in a temporary folder.
class MapScreenFixture : public WidgetFixture {
protected:
    static constexpr double kLat = 40.4168;
    static constexpr double kLon = -3.7038;

    void SetUp() override
    {
        WidgetFixture::SetUp();
        AuthProvider::resetForTesting();
        db = cloud::Database::create(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:")));
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        ASSERT_TRUE(peer.start());
        maptest::serveTiles(peer, {kLat, kLon}, {13, 15}, 3);
        maptest::useTilesOf(peer);
        platform::ImageCacheSettings settings;
        settings.folder = dir.filePath(QStringLiteral("cache"));
        cache = std::make_shared<platform::NetworkImageCache>(settings);
        scopedCache = std::make_unique<platform::ScopedService<platform::ImageCache>>(cache);
    }
    void TearDown() override
    {
        platform::MapSettings::setCurrent({});
        scopedCache.reset();
        scopedAccounts.reset();
        scopedDb.reset();
        AuthProvider::resetForTesting();
        WidgetFixture::TearDown();
    }

    void put(const QString& path, const QVariantMap& data)
    {
        testsupport::run(db->doc(path).set(data));
    }
    QVariantMap read(const QString& path)
    {
        return testsupport::run(db->doc(path).get()).data();
    }

    // `uid` is the signed-in account from now on.
    void signIn(const QString& uid, bool emailVerified = true)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.emailVerified = emailVerified;
        accounts->user = u;
    }
    // Company `empresa` owned by "owner", who is signed in.
    void ownedBy(const QString& empresa, QVariantMap company)
    {
        company.insert(QStringLiteral("superAdminUid"), QStringLiteral("owner"));
        company.insert(QStringLiteral("admins"), QVariantList{QStringLiteral("owner")});
        put(QStringLiteral("empresas/") + empresa, company);
        put(QStringLiteral("users/owner/perfil/data"),
            {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{empresa}}});
        signIn(QStringLiteral("owner"));
    }

    // Pushes the route of `args` and returns its screen (null when it is not
    // an S); the route's answer lands in `result` when given.
    template <class S, RouteArguments A> S* push(A args, QCoro::Task<QVariant>* result = nullptr)
    {
        auto task = AppRoutes::push(page, std::move(args));
        if (result)
            *result = std::move(task);
        else
            pending = std::move(task);
        return qobject_cast<S*>(navigator->topPage());
    }

    // Drops every screen and starts again from a fresh first page (the old
    // page goes with the routes replaceAll removes, so it is not reused).
    void backToStart()
    {
        page = new QWidget;
        pageLayout = new QVBoxLayout(page);
        navigator->replaceAll(page);
        QCoreApplication::processEvents();
    }

    // Runs `grab` in Spanish and Arabic, light and dark, at desktop and narrow
    // widths, with the look's name ("es_light_1080").
    void eachLook(const std::function<void(const QString& look)>& grab)
    {
        for (const char* lang : {"es", "ar"}) {
            testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
            for (bool dark : {false, true}) {
                testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                for (int width : {1080, 420}) {
                    host.resize(width, 820);
                    testsupport::waitForStillLook(&host);
                    grab(QStringLiteral("%1_%2_%3").arg(QLatin1String(lang), dark ? "dark" : "light").arg(width));
                }
            }
        }
    }

    // Waits until the map has every tile it asked for (for screenshots).
    template <class M> void waitForTiles(M* map)
    {
        QCoreApplication::processEvents();
        map->grab();
        testsupport::waitUntil([&] { return map->pendingTiles() == 0; });
    }

    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    QTemporaryDir dir;
    testsupport::HttpTestPeer peer;
    std::shared_ptr<platform::NetworkImageCache> cache;
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scopedCache;
    QCoro::Task<QVariant> pending = []() -> QCoro::Task<QVariant> { co_return {}; }();
};
