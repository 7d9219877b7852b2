/*
 * Holds the table of platform layers and walks it to register them. A row pairs a kind and a key
 * with a function that fills the registrar obtained for them. Three of those functions are defined
 * here, each wrapping one concrete service behind its interface; the others come from the platform
 * headers. Rows run from top to bottom, so moving one changes which services are already provided
 * when its function runs.
 */
#include "host/generated_plugin_registrant.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/app_info/application_info.h"
#include "platform/app_info/data_location.h"
#include "platform/biometrics/fprintd_biometrics.h"
#include "platform/connectivity/on_demand_connectivity.h"
#include "platform/crash/file_crash_reporter.h"
#include "platform/geolocation/on_demand_geolocation.h"
#include "platform/image_cache/on_demand_image_cache.h"
#include "platform/notifications/desktop_notifications.h"
#include "platform/storage/local_file_storage.h"
#include "platform/messaging/store_push_messaging.h"
#include "platform/preferences/settings_preferences_store.h"
#include "platform/registry/plugin_registry.h"
#include "platform/signin/apple_sign_in.h"
#include "platform/signin/google_sign_in.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/url_opening/url_opener.h"

#include <memory>

using platform::PluginKind;
using platform::PluginRegistrar;

namespace {

// The file name is also spelled out in DataFolderGuard, which restricts the file's permissions and
// reads the language from it; a new name has to go into both places.
void registerPreferences(PluginRegistrar& registrar)
{
    registrar.provide<platform::PreferencesStore>(std::make_shared<platform::SettingsPreferencesStore>(
        platform::dataFilePath(QStringLiteral("preferences.ini"))));
}

void registerApplicationInfo(PluginRegistrar& registrar)
{
    // The template argument is the interface the service is offered under, not its concrete class.
    registrar.provide<platform::ApplicationInfo>(std::make_shared<platform::BuiltApplicationInfo>());
}

void registerUrlOpener(PluginRegistrar& registrar)
{
    registrar.provide<platform::UrlOpener>(std::make_shared<platform::DesktopUrlOpener>());
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. A row's kind and key need not resemble each other: SqliteDatabase is served by the
// image cache's registration. The function may be null, as for FilePicker, so code that walks the
// table has to test it before calling.
const std::vector<GeneratedPlugin>& generatedPlugins()
{
    // Order and keys are fixed: App relies on the database being registered
    // first. A kind App never calls registers its key and nothing else.
    static const std::vector<GeneratedPlugin> plugins = {
        {PluginKind::CloudDocumentDatabase, "SqliteDocumentStore", &platform::registerSqliteDocumentStore},
        {PluginKind::NetworkConnectivity, "NetworkInformationConnectivity", &platform::registerNetworkInformationConnectivity},
        {PluginKind::FilePicker, "UnusedFilePicker", nullptr},
        {PluginKind::FileSelector, "DialogFileSelector", nullptr},
        {PluginKind::CloudAuthentication, "EmbeddedAccountService", &platform::EmbeddedAccountService::registerWith},
        {PluginKind::CloudPlatformCore, "CloudPlatformCore", nullptr},
        {PluginKind::CrashReporting, "FileCrashReporter", &platform::registerFileCrashReporter},
        {PluginKind::PushMessaging, "StorePushMessaging", &platform::StorePushMessaging::registerWith},
        {PluginKind::CloudFileStorage, "LocalFileStorage", &platform::registerLocalFileStorage},
        {PluginKind::LocalNotifications, "DesktopNotifications", &platform::registerDesktopNotifications},
        {PluginKind::Geolocation, "QtGeolocation", &platform::registerQtGeolocation},
        {PluginKind::GoogleSignIn, "GoogleOidcSignIn", &platform::GoogleOidcSignIn::registerWith},
        {PluginKind::BiometricAuthentication, "FprintdBiometrics", &platform::FprintdBiometrics::registerWith},
        {PluginKind::ApplicationVersion, "BuiltApplicationInfo", &registerApplicationInfo},
        {PluginKind::ShareSheet, "UnusedShareSheet", nullptr},
        {PluginKind::Preferences, "SettingsPreferencesStore", &registerPreferences},
        {PluginKind::AppleSignIn, "AppleOidcSignIn", &platform::AppleOidcSignIn::registerWith},
        {PluginKind::SqliteDatabase, "NetworkImageCache", &platform::registerNetworkImageCache},
        {PluginKind::UrlOpening, "DesktopUrlOpener", &registerUrlOpener},
    };
    return plugins;
}

void RegisterGeneratedPlugins(platform::PluginRegistry& registry)
{
    for (const GeneratedPlugin& plugin : generatedPlugins()) {
        // Asked for before the null test, so a row with no function still reaches the registry:
        // UnusedShareSheet gets this far and stops at the next line. A null registrar skips that
        // row alone, and the loop goes on.
        PluginRegistrar* registrar = registry.registrarForPlugin(QString::fromLatin1(plugin.key), plugin.kind);
        if (registrar && plugin.registerWith)
            plugin.registerWith(*registrar);
    }
}
