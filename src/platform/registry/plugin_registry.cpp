/*
 * Keeps one registrar for each accepted plug-in key, in registration order. The host obtains a
 * registrar here, and the plug-in then passes its services through it to ServiceLocator, so this
 * registry records who registered but holds no services itself. Lookups scan the list by key, and
 * the duplicate check relies on that same scan.
 */
#include "platform/registry/plugin_registry.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPluginRegistry, "PluginRegistry")

namespace platform {

// There is no default case, so compilers that check enum switches can point out a kind added
// without a name. A value outside the enum, such as one cast from 0, gets "unknown".
QString pluginKindName(PluginKind kind)
{
    switch (kind) {
    case PluginKind::CloudDocumentDatabase: return QStringLiteral("cloud document database");
    case PluginKind::NetworkConnectivity: return QStringLiteral("network connectivity");
    case PluginKind::FilePicker: return QStringLiteral("file picker");
    case PluginKind::FileSelector: return QStringLiteral("file selector");
    case PluginKind::CloudAuthentication: return QStringLiteral("cloud authentication");
    case PluginKind::CloudPlatformCore: return QStringLiteral("cloud platform core");
    case PluginKind::CrashReporting: return QStringLiteral("crash reporting");
    case PluginKind::PushMessaging: return QStringLiteral("push messaging");
    case PluginKind::CloudFileStorage: return QStringLiteral("cloud file storage");
    case PluginKind::LocalNotifications: return QStringLiteral("local notifications");
    case PluginKind::Geolocation: return QStringLiteral("geolocation");
    case PluginKind::GoogleSignIn: return QStringLiteral("Google sign-in");
    case PluginKind::BiometricAuthentication: return QStringLiteral("biometric authentication");
    case PluginKind::ApplicationVersion: return QStringLiteral("application version");
    case PluginKind::ShareSheet: return QStringLiteral("share sheet");
    case PluginKind::Preferences: return QStringLiteral("preferences");
    case PluginKind::AppleSignIn: return QStringLiteral("Apple sign-in");
    case PluginKind::SqliteDatabase: return QStringLiteral("SQLite database");
    case PluginKind::UrlOpening: return QStringLiteral("URL opening");
    }
    return QStringLiteral("unknown");
}

// An empty key is refused just like a taken one, so callers must check for nullptr. The registry
// owns the result; the pointer survives later registrations because a growing vector moves the
// unique_ptrs, not the registrars they point to.
PluginRegistrar* PluginRegistry::registrarForPlugin(const QString& key, PluginKind kind)
{
    if (key.isEmpty() || hasPlugin(key)) {
        qCWarning(lcPluginRegistry) << "registro rechazado, clave ya usada:" << key;
        return nullptr;
    }
    registrars_.push_back(std::make_unique<PluginRegistrar>(key, kind));
    return registrars_.back().get();
}

bool PluginRegistry::hasPlugin(const QString& key) const
{
    return registrar(key) != nullptr;
}

const PluginRegistrar* PluginRegistry::registrar(const QString& key) const
{
    for (const auto& r : registrars_)
        if (r->key() == key)
            return r.get();
    return nullptr;
}

QStringList PluginRegistry::keys() const
{
    QStringList out;
    for (const auto& r : registrars_)
        out << r->key();
    return out;
}

// Position i here matches position i in keys(), since both walk the same list. A kind appears
// twice if two keys registered it.
QList<PluginKind> PluginRegistry::kinds() const
{
    QList<PluginKind> out;
    for (const auto& r : registrars_)
        out << r->kind();
    return out;
}

}  // namespace platform
