#include "navigation/app_routes.h"

#include "async/report_failures.h"
#include "navigation/navigator.h"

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

void AppRoutes::registerRoute(const QString& name, Factory factory)
{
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
    list.sort();
    return list;
}

QWidget* AppRoutes::build(const QString& name, const QVariantMap& args)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return nullptr;
    return (*it)(args);
}

QCoro::Task<QVariant> AppRoutes::push(QWidget* context, const QString& name, const QVariantMap& args)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return QVariant();
    QWidget* screen = build(name, args);
    if (!screen)
        co_return QVariant();
    co_return co_await navigator->push(screen);
}

bool AppRoutes::pushReplacement(QWidget* context, const QString& name, const QVariantMap& args)
{
    auto* navigator = Navigator::of(context);
    QWidget* screen = navigator ? build(name, args) : nullptr;
    if (!screen)
        return false;
    // Nobody awaits the new page's result here.
    async::reportingFailures(navigator->pushReplacement(screen));
    return true;
}

bool AppRoutes::replaceAll(QWidget* context, const QString& name, const QVariantMap& args)
{
    auto* navigator = Navigator::of(context);
    QWidget* screen = navigator ? build(name, args) : nullptr;
    if (!screen)
        return false;
    navigator->replaceAll(screen);
    return true;
}

QWidget* AppRoutes::buildNamed(const QString& routeName)
{
    QWidget* screen = nullptr;
    if (routeName == QLatin1String(namedGestionCategorias))
        screen = build(QString::fromLatin1(Routes::gestionCategorias));
    else if (routeName == QLatin1String(namedRoot))
        screen = build(QStringLiteral("/"));
    else
        screen = build(QString::fromLatin1(Routes::welcome));
    return screen ? screen : build(QString::fromLatin1(Routes::roleSelection));
}
