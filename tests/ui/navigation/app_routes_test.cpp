#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/role_selection_screen.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>

namespace {

class AppRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(1080, 820);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        root = new QLabel("root");
        navigator->replaceAll(root);
        host.show();
    }
    void TearDown() override
    {
        for (const QString& name : added)
            AppRoutes::unregisterRoute(name);
    }
    // A stand-in screen recording the arguments it was opened with.
    void standIn(const QString& name)
    {
        added << name;
        AppRoutes::registerRoute(name, [this, name](const QVariantMap& args) {
            opened.append({name, args});
            auto* page = new QLabel(name);
            page->setObjectName(name);
            return page;
        });
    }

    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    QLabel* root = nullptr;
    QStringList added;
    QList<QPair<QString, QVariantMap>> opened;
};

// Every registered screen opens from its name, shows on top, and goes back.
TEST_F(AppRoutesTest, EveryRegisteredRouteOpens)
{
    const QStringList names = AppRoutes::names();
    ASSERT_TRUE(names.contains(QString::fromLatin1(Routes::roleSelection)));
    ASSERT_TRUE(names.contains(QString::fromLatin1(AppRoutes::namedRoot)));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QWidget* screen = AppRoutes::build(name);
        ASSERT_NE(screen, nullptr);
        QPointer<QWidget> guard(screen);
        auto result = navigator->push(screen);
        QCoreApplication::processEvents();
        EXPECT_EQ(navigator->topPage(), screen);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_TRUE(navigator->pop());
        EXPECT_EQ(testsupport::run(std::move(result)), QVariant());
        QCoreApplication::processEvents();
        EXPECT_EQ(navigator->topPage(), root);
    }
}

TEST_F(AppRoutesTest, PushPassesArgumentsAndAwaitsTheResult)
{
    standIn(QStringLiteral("DetailScreen"));
    auto result = AppRoutes::push(root, QStringLiteral("DetailScreen"), {{QStringLiteral("id"), QStringLiteral("w1")}});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].second.value(QStringLiteral("id")).toString(), QStringLiteral("w1"));
    EXPECT_EQ(navigator->depth(), 2);
    closeRoute(navigator->topPage(), 7);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(7));

    // A name nobody registered opens nothing and answers at once.
    EXPECT_EQ(testsupport::run(AppRoutes::push(root, QStringLiteral("NoSuchScreen"))), QVariant());
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(AppRoutes::replaceAll(root, QStringLiteral("NoSuchScreen")));
    EXPECT_EQ(navigator->topPage(), root);
}

TEST_F(AppRoutesTest, NamedRoutes)
{
    const auto saved = AppRoutes::factory(QString::fromLatin1(Routes::welcome));
    const auto savedCategories = AppRoutes::factory(QString::fromLatin1(Routes::gestionCategorias));
    standIn(QString::fromLatin1(Routes::welcome));
    standIn(QString::fromLatin1(Routes::gestionCategorias));
    struct Case {
        const char* route;
        const char* screen;
    };
    for (const Case& c : {Case{"/gestion_categorias", Routes::gestionCategorias}, Case{"/anything", Routes::welcome},
                          Case{"", Routes::welcome}}) {
        SCOPED_TRACE(c.route);
        opened.clear();
        std::unique_ptr<QWidget> screen(AppRoutes::buildNamed(QString::fromLatin1(c.route)));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->objectName(), QString::fromLatin1(c.screen));
        // The categories route opens those of no company.
        ASSERT_EQ(opened.size(), 1);
        EXPECT_FALSE(opened[0].second.contains(QStringLiteral("empresaId")));
    }
    // "/" is the first screen of the session: without one, the role choice.
    std::unique_ptr<QWidget> first(AppRoutes::buildNamed(QStringLiteral("/")));
    EXPECT_NE(qobject_cast<RoleSelectionScreen*>(first.get()), nullptr);

    // While a target is missing the role choice stands in.
    AppRoutes::unregisterRoute(QString::fromLatin1(Routes::welcome));
    std::unique_ptr<QWidget> fallback(AppRoutes::buildNamed(QStringLiteral("/x")));
    EXPECT_NE(qobject_cast<RoleSelectionScreen*>(fallback.get()), nullptr);
    if (saved)
        AppRoutes::registerRoute(QString::fromLatin1(Routes::welcome), saved);
    if (savedCategories)
        AppRoutes::registerRoute(QString::fromLatin1(Routes::gestionCategorias), savedCategories);
    added.clear();
}

TEST_F(AppRoutesTest, FirstScreenChoiceOpensThroughTheTable)
{
    const auto savedHome = AppRoutes::factory(QString::fromLatin1(Routes::home));
    standIn(QString::fromLatin1(Routes::home));
    InitialScreenChoice choice;
    choice.kind = InitialScreenChoice::Kind::home;
    choice.workerId = QStringLiteral("w1");
    choice.workerName = QStringLiteral("Trabajador");
    std::unique_ptr<QWidget> home(InitialScreens::build(choice));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].second.value(QStringLiteral("workerId")).toString(), QStringLiteral("w1"));
    EXPECT_EQ(opened[0].second.value(QStringLiteral("workerName")).toString(), QStringLiteral("Trabajador"));
    // No company: the argument is absent, not empty.
    EXPECT_FALSE(opened[0].second.contains(QStringLiteral("empresaId")));
    choice.empresaId = QStringLiteral("e1");
    std::unique_ptr<QWidget> home2(InitialScreens::build(choice));
    EXPECT_EQ(opened[1].second.value(QStringLiteral("empresaId")).toString(), QStringLiteral("e1"));

    AppRoutes::unregisterRoute(QString::fromLatin1(Routes::home));
    std::unique_ptr<QWidget> fallback(InitialScreens::build(choice));
    EXPECT_NE(qobject_cast<RoleSelectionScreen*>(fallback.get()), nullptr);
    if (savedHome)
        AppRoutes::registerRoute(QString::fromLatin1(Routes::home), savedHome);
    added.clear();
}

}  // namespace
