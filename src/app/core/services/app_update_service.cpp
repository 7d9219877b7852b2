/*
 * Decides whether the running build should be updated, by comparing its number with the policy
 * stored in the document "app_config/versioning". The check reads the installed build first, then
 * fetches the document and turns its loosely typed fields into a per-platform configuration, from
 * which it grades the update as none, optional or required. The numeric readers fall back to 0
 * instead of raising, and 0 means "not set" to the comparisons. Standard exceptions raised during
 * the check are logged and end as an empty result, which differs from a status of type none.
 */
#include "services/app_update_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "platform/app_info/application_info.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <QRegularExpression>

#include <cmath>

// Stands in when the policy's message is missing, null or blank, and when the platform has no
// configuration.
const QString AppUpdateService::kDefaultMessage = QStringLiteral("Hay una nueva versión disponible.");

// These ids are part of stored names: they prefix the policy fields, as in "windows_latest_build",
// and go into the dismissal key. Changing one breaks the match with existing documents and
// remembered dismissals.
QString appUpdatePlatformId(AppUpdatePlatform platform)
{
    switch (platform) {
    case AppUpdatePlatform::ios: return QStringLiteral("ios");
    case AppUpdatePlatform::android: return QStringLiteral("android");
    case AppUpdatePlatform::macos: return QStringLiteral("macos");
    case AppUpdatePlatform::windows: return QStringLiteral("windows");
    case AppUpdatePlatform::unsupported: return QStringLiteral("unsupported");
    }
    return {};
}

QString toString(AppUpdateType type)
{
    switch (type) {
    case AppUpdateType::none: return QStringLiteral("AppUpdateType.none");
    case AppUpdateType::optional: return QStringLiteral("AppUpdateType.optional");
    case AppUpdateType::required: return QStringLiteral("AppUpdateType.required");
    }
    return {};
}

QString toString(AppUpdatePlatform platform)
{
    return QStringLiteral("AppUpdatePlatform.") + appUpdatePlatformId(platform);
}

namespace {

// None doubles as the sign of a platform without a policy; resolvePlatformConfigFromData stops on
// it before reading any field.
std::optional<QString> urlKey(AppUpdatePlatform platform)
{
    switch (platform) {
    case AppUpdatePlatform::ios: return QStringLiteral("ios_store_url");
    case AppUpdatePlatform::android: return QStringLiteral("android_store_url");
    case AppUpdatePlatform::macos: return QStringLiteral("macos_download_url");
    case AppUpdatePlatform::windows: return QStringLiteral("windows_download_url");
    case AppUpdatePlatform::unsupported: return std::nullopt;
    }
    return std::nullopt;
}

// Covers both an absent key, for which QVariantMap::value gives an invalid variant, and an
// explicit null held as nullptr.
bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr;
}

}  // namespace

// Tries the whole trimmed text as a number, then its first run of digits: "57" gives 57, "build
// 57" gives 57, "1.2.3" gives 1. A sign is lost in that second attempt, so "-5 beta" gives 5. Text
// without digits, or a run too large for 64 bits, gives 0.
qint64 AppUpdateService::_parseBuildNumber(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qint64 n = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("+0x"), Qt::CaseInsensitive)) {
        QString digits = t;
        int sign = 1;
        // The sign is set aside first so that mid(2) cuts exactly the "0x": "-0x1F" becomes "1F",
        // read as 31 and returned as -31.
        if (digits.startsWith(QLatin1Char('-'))) {
            sign = -1;
            digits.remove(0, 1);
        } else if (digits.startsWith(QLatin1Char('+'))) {
            digits.remove(0, 1);
        }
        n = digits.mid(2).toLongLong(&ok, 16) * sign;
    } else {
        n = t.toLongLong(&ok, 10);
    }
    if (ok)
        return n;
    static const QRegularExpression digitsRun(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = digitsRun.match(t);
    if (!m.hasMatch())
        return 0;
    n = m.captured(0).toLongLong(&ok);
    return ok ? n : 0;
}

// Accepts numbers and numeric text alike. Fractions are cut towards zero (41.9 gives 41);
// infinities, NaN, booleans and absent values give 0.
qint64 AppUpdateService::_readInt(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    case QMetaType::QString:
        return _parseBuildNumber(value.toString());
    default:
        return 0;
    }
}

// A value that is not text counts as absent here, whereas a message of the wrong type raises.
std::optional<QString> AppUpdateService::_readOptionalString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString t = value.toString().trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

std::optional<PlatformVersionConfig> AppUpdateService::resolvePlatformConfigFromData(const QVariantMap& data,
                                                                                     AppUpdatePlatform platform)
{
    const std::optional<QString> url = urlKey(platform);
    if (!url)
        return std::nullopt;
    const QString id = appUpdatePlatformId(platform);
    PlatformVersionConfig config;
    config.latestBuild = _readInt(data.value(id + QStringLiteral("_latest_build")));
    config.minBuild = _readInt(data.value(id + QStringLiteral("_min_build")));
    // One switch for all platforms, as its key carries no platform prefix. It must be a real
    // boolean: the text "true" or the number 1 leaves it off.
    const QVariant force = data.value(QStringLiteral("force_update"));
    config.forceUpdate = force.typeId() == QMetaType::Bool && force.toBool();

    const QVariant message = data.value(QStringLiteral("message"));
    if (isNull(message)) {
        config.message = kDefaultMessage;
    } else if (message.typeId() != QMetaType::QString) {
        // A message that is not text makes the whole policy unusable.
        throw TypeError(QStringLiteral("\"message\" no es un texto"));
    } else {
        const QString trimmed = message.toString().trimmed();
        config.message = trimmed.isEmpty() ? kDefaultMessage : trimmed;
    }
    config.url = _readOptionalString(data.value(*url));
    return config;
}

// Raises when no ApplicationInfo is registered; checkForUpdate turns that into an empty result
// before touching the database.
QCoro::Task<qint64> AppUpdateService::getCurrentBuild()
{
    auto* info = platform::ServiceLocator::find<platform::ApplicationInfo>();
    if (!info)
        throw std::runtime_error("información de versión no disponible");
    co_return _parseBuildNumber(info->buildNumber());
}

// Windows with build 41 installed and 45 published gives "app_update_dismissed_windows_41_45". A
// change in either build gives another key, so a dismissal stored under the old one no longer
// applies.
QString AppUpdateService::dismissalKey(AppUpdatePlatform platform, qint64 currentBuild, qint64 latestBuild)
{
    return QStringLiteral("app_update_dismissed_%1_%2_%3")
        .arg(appUpdatePlatformId(platform))
        .arg(currentBuild)
        .arg(latestBuild);
}

QCoro::Task<std::optional<AppUpdateStatus>> AppUpdateService::checkForUpdate()
{
    try {
        const qint64 current = co_await getCurrentBuild();
        const QString path = QStringLiteral("app_config/versioning");
        qCInfo(lcFirestoreTrace).noquote() << "TRACE Firestore GET " + path;
        const cloud::DocumentSnapshot snap = co_await cloud::Database::instance().doc(path).get();
        qCInfo(lcFirestoreTrace).noquote() << "TRACE Firestore OK " + path + " exists="
                                                  + (snap.exists() ? QStringLiteral("true") : QStringLiteral("false"));
        if (!snap.exists() || snap.data().isEmpty())
            co_return std::nullopt;

        const std::optional<PlatformVersionConfig> config =
            resolvePlatformConfigFromData(snap.data(), kRunningPlatform);
        AppUpdateStatus status;
        status.platform = kRunningPlatform;
        status.currentBuild = current;
        // Without a positive latest build nothing is offered, even if a minimum build or the
        // forced flag is set.
        if (!config || config->latestBuild <= 0) {
            status.type = AppUpdateType::none;
            status.latestBuild = config ? config->latestBuild : 0;
            status.message = config ? config->message : kDefaultMessage;
            status.url = config ? config->url : std::nullopt;
            co_return status;
        }
        // With minimum 40 and latest 45, build 38 is required to update, 42 is optional (required
        // when forced) and 45 gets none. The minimum counts by itself, even when it exceeds the
        // latest build; the forced flag matters only below the latest.
        const bool belowMinimum = config->minBuild >= 1 && current < config->minBuild;
        const bool belowLatest = current < config->latestBuild;
        const bool forced = config->forceUpdate && belowLatest;
        status.type = (belowMinimum || forced) ? AppUpdateType::required
                      : belowLatest           ? AppUpdateType::optional
                                              : AppUpdateType::none;
        status.latestBuild = config->latestBuild;
        status.message = config->message;
        status.url = config->url;
        co_return status;
    } catch (const std::exception& e) {
        qCWarning(lcAppUpdateService) << "No se pudo comprobar actualización disponible" << e.what();
        co_return std::nullopt;
    }
}
