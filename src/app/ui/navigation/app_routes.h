#pragma once

#include "navigation/route_names.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <any>
#include <concepts>
#include <functional>

class QWidget;

// A route's arguments: one struct per screen, declared beside the screen,
// naming its route in `static constexpr const char* route`. Callers build it
// and the screen reads it, so a caller that passes the wrong thing, or
// forgets a required identity, does not compile.
template <typename A>
concept RouteArguments = std::copy_constructible<A> && requires
{
    {
        A::route
        } -> std::convertible_to<const char*>;
};

// The first screen for the session of the moment ("/"); no arguments.
struct InitialScreenArgs {
    static constexpr const char* route = Routes::namedRoot;
};

// The table screens are opened through. A screen registers itself under its
// route (see KALVENTO_ROUTE below); every navigation asks this table, so a
// screen that is not built yet is simply absent and whatever would open it
// stays hidden.
class AppRoutes {
public:
    // A factory as the table keeps it: the route's own argument struct,
    // wrapped; a registered typed factory unwraps it.
    using Factory = std::function<QWidget*(const std::any& args)>;

    // Registers (or replaces) the screen opened with `A`.
    template <RouteArguments A> static void registerRoute(std::function<QWidget*(const A&)> factory)
    {
        if (!factory) {
            unregisterRoute(QString::fromLatin1(A::route));
            return;
        }
        restoreRoute(QString::fromLatin1(A::route), [factory = std::move(factory)](const std::any& args) -> QWidget* {
            const A* typed = std::any_cast<A>(&args);
            return typed ? factory(*typed) : nullptr;
        });
    }
    // Puts back a factory saved with factory(), e.g. after a test's stand-in.
    static void restoreRoute(const QString& name, Factory factory);
    static void unregisterRoute(const QString& name);
    static bool has(const QString& name);
    template <RouteArguments A> static bool has()
    {
        return has(QString::fromLatin1(A::route));
    }
    // The registered factory (empty when none).
    static Factory factory(const QString& name);
    static QStringList names();

    // A new screen for `args`; null when no screen is registered.
    template <RouteArguments A> static QWidget* build(const A& args)
    {
        return buildErased(QString::fromLatin1(A::route), std::any(args));
    }
    // Opens the screen on top of `context`'s navigator; the result is what
    // the screen closes with (invalid when the route is missing or it went
    // back).
    template <RouteArguments A> static QCoro::Task<QVariant> push(QWidget* context, A args)
    {
        return pushErased(context, QString::fromLatin1(A::route), std::any(std::move(args)));
    }
    // Replaces `context`'s page with the screen.
    template <RouteArguments A> static bool pushReplacement(QWidget* context, const A& args)
    {
        return pushReplacementErased(context, QString::fromLatin1(A::route), std::any(args));
    }
    // Shows the screen alone on `context`'s navigator.
    template <RouteArguments A> static bool replaceAll(QWidget* context, const A& args)
    {
        return replaceAllErased(context, QString::fromLatin1(A::route), std::any(args));
    }

    // The application's named routes, as a link or a stored path asks for
    // them: "/gestion_categorias" opens the categories of no company, "/" the
    // first screen, any other name the administrator workspace. Falls back
    // to the role selection while a target screen is not registered.
    static QWidget* buildNamed(const QString& routeName);
    static constexpr const char* namedGestionCategorias = Routes::namedGestionCategorias;
    static constexpr const char* namedRoot = Routes::namedRoot;

private:
    static QWidget* buildErased(const QString& name, const std::any& args);
    static QCoro::Task<QVariant> pushErased(QWidget* context, QString name, std::any args);
    static bool pushReplacementErased(QWidget* context, const QString& name, const std::any& args);
    static bool replaceAllErased(QWidget* context, const QString& name, const std::any& args);
};

// Registers a screen when the library loads:
//   KALVENTO_ROUTE(HomeScreenArgs, [](const HomeScreenArgs& a) { return new HomeScreen(a); });
template <RouteArguments A> struct AppRouteRegistration {
    explicit AppRouteRegistration(std::function<QWidget*(const A&)> factory)
    {
        AppRoutes::registerRoute<A>(std::move(factory));
    }
};
#define KALVENTO_ROUTE_CAT2(a, b) a##b
#define KALVENTO_ROUTE_CAT(a, b) KALVENTO_ROUTE_CAT2(a, b)
#define KALVENTO_ROUTE(Args, factory)                                                                                  \
    static const AppRouteRegistration<Args> KALVENTO_ROUTE_CAT(kalventoRoute_, __COUNTER__)(factory)
