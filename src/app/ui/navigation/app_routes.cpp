/*
 * Keeps one table from route name to screen factory and opens screens through it. The typed
 * templates in the header wrap their arguments and end up in the erased functions here, which find
 * the context's navigator, build the screen and hand it over. A missing navigator or screen ends
 * the call with an invalid result or false, leaving the current page as it is.
 */
#include "navigation/app_routes.h"

#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/role_selection_screen_args.h"

#include <QHash>
#include <QWidget>

namespace {

// Function-local so registrations made while the library loads find it
// built, whatever the order of the files.
QHash<QString, AppRoutes::Factory>& table()
{
    static QHash<QString, AppRoutes::Factory> routes;
    return routes;
}

}  // namespace

void AppRoutes::restoreRoute(const QString& name, Factory factory)
{
    // An empty factory removes the route, so the table never holds one that cannot be called. This
    // also lets a caller save factory() for an absent route and put that absence back later.
    if (factory)
        table().insert(name, std::move(factory));
    else
        table().remove(name);
}

void AppRoutes::unregisterRoute(const QString& name)
{
    table().remove(name);
}

bool AppRoutes::has(const QString& name)
{
    return table().contains(name);
}

AppRoutes::Factory AppRoutes::factory(const QString& name)
{
    return table().value(name);
}

QStringList AppRoutes::names()
{
    QStringList list = table().keys();
    // The hash has no fixed order; sorting makes the list repeatable.
    list.sort();
    return list;
}

// Null means that the name is absent, or that the factory gave no screen, as a typed one does when
// the arguments are of another type. The factory runs in place inside the table, so it must not
// add or remove routes meanwhile.
QWidget* AppRoutes::buildErased(const QString& name, const std::any& args)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return nullptr;
    return (*it)(args);
}

// Name and arguments are taken by value because a coroutine can outlive the caller's temporaries.
QCoro::Task<QVariant> AppRoutes::pushErased(QWidget* context, QString name, std::any args)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return QVariant();
    QWidget* screen = buildErased(name, args);
    if (!screen)
        co_return QVariant();
    co_return co_await navigator->push(screen);
}

bool AppRoutes::pushReplacementErased(QWidget* context, const QString& name, const std::any& args)
{
    auto* navigator = Navigator::of(context);
    // Without a navigator the screen is not even built, as nothing would take it over.
    QWidget* screen = navigator ? buildErased(name, args) : nullptr;
    if (!screen)
        return false;
    // Nobody awaits the new page's result here.
    async::reportingFailures(navigator->pushReplacement(screen));
    return true;
}

bool AppRoutes::replaceAllErased(QWidget* context, const QString& name, const std::any& args)
{
    auto* navigator = Navigator::of(context);
    QWidget* screen = navigator ? buildErased(name, args) : nullptr;
    if (!screen)
        return false;
    navigator->replaceAll(screen);
    return true;
}

QWidget* AppRoutes::buildNamed(const QString& routeName)
{
    QWidget* screen = nullptr;
    if (routeName == QLatin1String(namedGestionCategorias))
        screen = build(GestionCategoriasScreenArgs{});
    else if (routeName == QLatin1String(namedRoot))
        screen = build(InitialScreenArgs{});
    else
        screen = build(WelcomeScreenArgs{});
    // If the wanted screen is not registered, the role selection is tried; the result is still
    // null when that is absent too.
    return screen ? screen : build(RoleSelectionScreenArgs{});
}
