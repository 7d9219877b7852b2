/*
 * Tests the registry that hands out one registrar per plugin key, and the service locator that
 * registrars fill. A service is stored under its interface type and found by that type, and a
 * scoped replacement covers it for a while. The locator is shared by the whole process, so the
 * test removes what it provided.
 */
#include "platform/registry/plugin_registry.h"

#include <gtest/gtest.h>

namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual QString hello() const = 0;
};
// The word tells which instance the locator returned.
struct FixedGreeter : Greeter {
    explicit FixedGreeter(QString w) : word(std::move(w)) {}
    QString hello() const override { return word; }
    QString word;
};

TEST(PluginRegistry, KeysAreHandedOutOnceInOrder)
{
    platform::PluginRegistry registry;
    EXPECT_NE(registry.registrarForPlugin("A", platform::PluginKind::CloudDocumentDatabase), nullptr);
    EXPECT_NE(registry.registrarForPlugin("B", platform::PluginKind::NetworkConnectivity), nullptr);
    // A used key is refused even with another kind, and so is an empty one. Neither refusal leaves
    // a trace in keys or kinds.
    EXPECT_EQ(registry.registrarForPlugin("A", platform::PluginKind::FilePicker), nullptr);
    EXPECT_EQ(registry.registrarForPlugin("", platform::PluginKind::FilePicker), nullptr);
    EXPECT_EQ(registry.keys(), (QStringList{"A", "B"}));
    EXPECT_EQ(registry.kinds().size(), 2);
}

TEST(PluginRegistry, ProvidedServiceIsFoundAndScopedServiceRestoresIt)
{
    platform::PluginRegistry registry;
    auto* registrar = registry.registrarForPlugin("Greeter", platform::PluginKind::UrlOpening);
    ASSERT_NE(registrar, nullptr);
    // The interface is named explicitly because it is the lookup key; a FixedGreeter alone would
    // not say which type to file it under.
    registrar->provide<Greeter>(std::make_shared<FixedGreeter>("hola"));
    EXPECT_TRUE(registrar->providedService());
    EXPECT_EQ(platform::ServiceLocator::require<Greeter>().hello(), "hola");
    {
        platform::ScopedService<Greeter> fake(std::make_shared<FixedGreeter>("fake"));
        EXPECT_EQ(platform::ServiceLocator::require<Greeter>().hello(), "fake");
    }
    EXPECT_EQ(platform::ServiceLocator::require<Greeter>().hello(), "hola");
    platform::ServiceLocator::remove<Greeter>();
    // With nothing registered, require throws, so callers never get an empty reference.
    EXPECT_THROW(platform::ServiceLocator::require<Greeter>(), platform::ServiceUnavailable);
}

}  // namespace
