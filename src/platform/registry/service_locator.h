#pragma once

#include "platform/export.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace platform {

// Thrown when App asks for a platform service that no plug-in provided.
class KALVENTO_EXPORT ServiceUnavailable : public std::runtime_error {
public:
    explicit ServiceUnavailable(const char* interfaceName);
};

// Process-wide table of the platform services that plug-ins provided. App's
// code reaches the operating system only through what is registered here, so
// tests swap any layer for an in-memory one or a fake that fails on demand.
class KALVENTO_EXPORT ServiceLocator {
public:
    template <class Interface>
    static void provide(std::shared_ptr<Interface> service)
    {
        table()[std::type_index(typeid(Interface))] = std::move(service);
    }

    template <class Interface>
    static Interface* find()
    {
        auto& t = table();
        auto it = t.find(std::type_index(typeid(Interface)));
        return it == t.end() ? nullptr : static_cast<Interface*>(it->second.get());
    }

    template <class Interface>
    static std::shared_ptr<Interface> shared()
    {
        auto& t = table();
        auto it = t.find(std::type_index(typeid(Interface)));
        return it == t.end() ? nullptr : std::static_pointer_cast<Interface>(it->second);
    }

    template <class Interface>
    static Interface& require()
    {
        if (auto* s = find<Interface>())
            return *s;
        throw ServiceUnavailable(typeid(Interface).name());
    }

    template <class Interface>
    static void remove()
    {
        table().erase(std::type_index(typeid(Interface)));
    }

    static void clear() { table().clear(); }

private:
    static std::unordered_map<std::type_index, std::shared_ptr<void>>& table();
};

// Installs a service for the lifetime of a scope and puts back what was there.
template <class Interface>
class ScopedService {
public:
    explicit ScopedService(std::shared_ptr<Interface> service)
        : previous_(ServiceLocator::shared<Interface>())
    {
        ServiceLocator::provide<Interface>(std::move(service));
    }
    ~ScopedService()
    {
        if (previous_)
            ServiceLocator::provide<Interface>(previous_);
        else
            ServiceLocator::remove<Interface>();
    }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    std::shared_ptr<Interface> previous_;
};

}  // namespace platform
