#include "host/generated_plugin_registrant.h"

#include "platform/app_info/application_info.h"
#include "platform/app_info/data_location.h"
#include "platform/preferences/settings_preferences_store.h"
#include "platform/registry/plugin_registry.h"
#include "platform/url_opening/url_opener.h"

#include <memory>

using platform::PluginKind;
using platform::PluginRegistrar;

namespace {

void registerPreferences(PluginRegistrar& registrar)
{
    registrar.provide<platform::PreferencesStore>(std::make_shared<platform::SettingsPreferencesStore>(
        platform::dataFilePath(QStringLiteral("preferences.ini"))));
}

void registerApplicationInfo(PluginRegistrar& registrar)
{
    registrar.provide<platform::ApplicationInfo>(std::make_shared<platform::BuiltApplicationInfo>());
}

void registerUrlOpener(PluginRegistrar& registrar)
{
    registrar.provide<platform::UrlOpener>(std::make_shared<platform::DesktopUrlOpener>());
}

}  // namespace

const std::vector<GeneratedPlugin>& generatedPlugins()
{
    // Order and keys are fixed: App relies on the database being registered
    // first. A kind App never calls registers its key and nothing else.
    static const std::vector<GeneratedPlugin> plugins = {
        {PluginKind::CloudDocumentDatabase, "SqliteDocumentStore", nullptr},
        {PluginKind::NetworkConnectivity, "NetworkInformationConnectivity", nullptr},
        {PluginKind::FilePicker, "UnusedFilePicker", nullptr},
        {PluginKind::FileSelector, "DialogFileSelector", nullptr},
        {PluginKind::CloudAuthentication, "EmbeddedAccountService", nullptr},
        {PluginKind::CloudPlatformCore, "CloudPlatformCore", nullptr},
        {PluginKind::CrashReporting, "FileCrashReporter", nullptr},
        {PluginKind::PushMessaging, "StorePushMessaging", nullptr},
        {PluginKind::CloudFileStorage, "LocalFileStorage", nullptr},
        {PluginKind::LocalNotifications, "DesktopNotifications", nullptr},
        {PluginKind::Geolocation, "QtGeolocation", nullptr},
        {PluginKind::GoogleSignIn, "GoogleOidcSignIn", nullptr},
        {PluginKind::BiometricAuthentication, "FprintdBiometrics", nullptr},
        {PluginKind::ApplicationVersion, "BuiltApplicationInfo", &registerApplicationInfo},
        {PluginKind::ShareSheet, "UnusedShareSheet", nullptr},
        {PluginKind::Preferences, "SettingsPreferencesStore", &registerPreferences},
        {PluginKind::AppleSignIn, "AppleOidcSignIn", nullptr},
        {PluginKind::SqliteDatabase, "SqliteImageCacheIndex", nullptr},
        {PluginKind::UrlOpening, "DesktopUrlOpener", &registerUrlOpener},
    };
    return plugins;
}

void RegisterGeneratedPlugins(platform::PluginRegistry& registry)
{
    for (const GeneratedPlugin& plugin : generatedPlugins()) {
        PluginRegistrar* registrar = registry.registrarForPlugin(QString::fromLatin1(plugin.key), plugin.kind);
        if (registrar && plugin.registerWith)
            plugin.registerWith(*registrar);
    }
}
