#pragma once

#include <QString>

namespace platform {

// The kinds of platform layer the App library is served by, numbered in the
// order the host registers them.
enum class PluginKind {
    CloudDocumentDatabase = 1,
    NetworkConnectivity,
    FilePicker,
    FileSelector,
    CloudAuthentication,
    CloudPlatformCore,
    CrashReporting,
    PushMessaging,
    CloudFileStorage,
    LocalNotifications,
    Geolocation,
    GoogleSignIn,
    BiometricAuthentication,
    ApplicationVersion,
    ShareSheet,
    Preferences,
    AppleSignIn,
    SqliteDatabase,
    UrlOpening,
};

constexpr int kPluginKindCount = 19;

QString pluginKindName(PluginKind kind);

}  // namespace platform
