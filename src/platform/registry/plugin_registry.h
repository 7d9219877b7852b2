#pragma once

#include "platform/export.h"
#include "platform/registry/plugin_kind.h"
#include "platform/registry/service_locator.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

// What one plug-in receives when it registers: its key and a way to hand its
// services to App.
class PluginRegistrar {
public:
    PluginRegistrar(QString key, PluginKind kind) : key_(std::move(key)), kind_(kind) {}

    const QString& key() const { return key_; }
    PluginKind kind() const { return kind_; }

    template <class Interface>
    void provide(std::shared_ptr<Interface> service)
    {
        ServiceLocator::provide<Interface>(std::move(service));
        provided_ = true;
    }

    // True once the plug-in handed over at least one service.
    bool providedService() const { return provided_; }

private:
    QString key_;
    PluginKind kind_;
    bool provided_ = false;
};

// The registry the host fills at start-up. Each plug-in asks for a registrar
// under its own key; a key is handed out once only.
class KALVENTO_EXPORT PluginRegistry {
public:
    PluginRegistry() = default;
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The registrar for a new key, or nullptr when the key is already taken.
    PluginRegistrar* registrarForPlugin(const QString& key, PluginKind kind);

    bool hasPlugin(const QString& key) const;
    QStringList keys() const;                 // in registration order
    QList<PluginKind> kinds() const;          // in registration order
    const PluginRegistrar* registrar(const QString& key) const;

private:
    std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace platform
