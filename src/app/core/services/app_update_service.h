#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

enum class AppUpdateType { none, optional, required };
enum class AppUpdatePlatform { ios, android, macos, windows, unsupported };

QString appUpdatePlatformId(AppUpdatePlatform platform);
QString toString(AppUpdateType type);
QString toString(AppUpdatePlatform platform);

// The published update policy of one platform.
struct PlatformVersionConfig {
    qint64 latestBuild = 0;
    qint64 minBuild = 0;
    bool forceUpdate = false;
    QString message;
    std::optional<QString> url;
};

// What the update check found.
struct AppUpdateStatus {
    AppUpdateType type = AppUpdateType::none;
    AppUpdatePlatform platform = AppUpdatePlatform::macos;
    qint64 currentBuild = 0;
    qint64 latestBuild = 0;
    QString message;
    std::optional<QString> url;
};

// Compares the installed build with the policy operators publish in
// app_config/versioning. Never writes the policy.
class AppUpdateService {
public:
    AppUpdateService() = delete;

    static const QString kDefaultMessage;
    // The platform this program runs as.
    static constexpr AppUpdatePlatform kRunningPlatform = AppUpdatePlatform::macos;

    // No status when there is no policy or the check failed.
    static QCoro::Task<std::optional<AppUpdateStatus>> checkForUpdate();
    static std::optional<PlatformVersionConfig> resolvePlatformConfigFromData(const QVariantMap& data,
                                                                              AppUpdatePlatform platform);
    static QCoro::Task<qint64> getCurrentBuild();

    // The preference that remembers a postponed optional update.
    static QString dismissalKey(AppUpdatePlatform platform, qint64 currentBuild, qint64 latestBuild);

    static qint64 _readInt(const QVariant& value);
    static std::optional<QString> _readOptionalString(const QVariant& value);
    static qint64 _parseBuildNumber(const QString& text);
};
