#include "host/app_delegate.h"
#include "host/generated_plugin_registrant.h"
#include "host/main_window.h"
#include "main/app_root_view.h"
#include "platform/image_cache/image_cache.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/plugin_registry.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QStackedLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(GeneratedPlugins, NineteenKindsInOrderUnderUniqueKeys)
{
    const auto& plugins = generatedPlugins();
    ASSERT_EQ(plugins.size(), static_cast<size_t>(platform::kPluginKindCount));
    QSet<QString> keys;
    for (size_t i = 0; i < plugins.size(); ++i) {
        EXPECT_EQ(static_cast<int>(plugins[i].kind), static_cast<int>(i) + 1);
        keys.insert(QString::fromLatin1(plugins[i].key));
    }
    EXPECT_EQ(keys.size(), platform::kPluginKindCount);
}

TEST(MainWindow, SetUpPlacesRootViewRegistersPluginsAndStartsApp)
{
    MainWindow window;
    window.setUp();
    ASSERT_NE(window.rootView(), nullptr);
    EXPECT_EQ(window.centralWidget(), window.rootView());
    EXPECT_EQ(window.minimumSize(), QSize(900, 700));

    const auto& registry = window.rootView()->pluginRegistry();
    ASSERT_EQ(registry.keys().size(), platform::kPluginKindCount);
    EXPECT_EQ(registry.keys().first(), QStringLiteral("SqliteDocumentStore"));
    EXPECT_NE(platform::ServiceLocator::find<platform::PreferencesStore>(), nullptr);
    EXPECT_NE(platform::ImageCache::find(), nullptr);

    // A second set-up changes nothing and registers nothing twice.
    window.setUp();
    EXPECT_EQ(registry.keys().size(), platform::kPluginKindCount);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.rootView()->appStarted(); }, 30000));

    // Start-up runs on the fresh data folder and, with no session, opens the
    // role selection.
    window.show();
    QStackedLayout* pages = window.rootView()->pageLayout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->currentWidget() != nullptr; }, 30000));
    EXPECT_STREQ(pages->currentWidget()->metaObject()->className(), "RoleSelectionScreen");
    QDir().mkpath(KV_BINARY_DIR "/screenshots");
    window.grab().save(KV_BINARY_DIR "/screenshots/kalvento_start.png");
}

// Counts the paints of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QWidget* widget_;
};

// The program's window from its start to the first screen, in light and dark
// by turns: the first screen is painted once. The application's new look
// reaches the widgets in an order that changes from window to window, and
// in some of those orders Qt used to draw the frame twice.
TEST(MainWindow, TheFirstScreenIsPaintedOnce)
{
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE(start);
        MainWindow window;
        window.setUp();
        platform::PreferencesStore::instance().setValue(QStringLiteral("theme_mode"),
                                                        start % 2 ? QStringLiteral("dark") : QStringLiteral("light"));
        window.show();
        QStackedLayout* pages = window.rootView()->pageLayout();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pages->currentWidget() != nullptr; }, 30000));
        PaintCount page(pages->currentWidget());
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.paints > 0; }, 30000));
        // Whatever was waiting when the frame was drawn has run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(page.paints, 1);
    }
}

TEST(AppDelegate, ClosingTheLastWindowQuits)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    app->setQuitOnLastWindowClosed(false);
    AppDelegate delegate(*app);
    EXPECT_TRUE(delegate.quitsAfterLastWindowClosed());
    app->setQuitOnLastWindowClosed(false);  // keep the test program alive
}

}  // namespace
