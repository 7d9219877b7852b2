/*
 * Builds the map settings from environment variables, an INI file and built-in defaults, in that
 * order of preference. Both service addresses pass one filter after the overrides are applied, and
 * a refused address becomes an empty URL, which turns that service off. The result is built on
 * first use and kept for the process, so later edits to the file or environment go unseen until
 * setCurrent() replaces it.
 */
#include "platform/map/map_settings.h"

#include "platform/app_info/data_location.h"
#include "platform/net/loopback_host.h"

#include <QSettings>

#include <optional>

namespace platform {

namespace {

QUrl allowedOrEmpty(const QString& text)
{
    QString t = text.trimmed();
    while (t.endsWith(QLatin1Char('/')) && t.count(QLatin1Char('/')) > 2)
        t.chop(1);
    const QUrl url(t, QUrl::StrictMode);
    return isAllowedServiceUrl(url) ? url : QUrl();
}

std::optional<MapSettings>& override()
{
    static std::optional<MapSettings> settings;
    return settings;
}

}  // namespace

bool isAllowedServiceUrl(const QUrl& url)
{
    // Addresses carrying a user name or password are refused, even over https.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    return isLoopbackHost(url.host());
}

QString MapSettings::tileUrl(int z, int x, int y) const
{
    QString base = tileServer.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The numbers are filled in before the base is joined, so a "%20" in the base is not taken for
    // a placeholder. Tile 3, 4, 2 ends in "/3/4/2.png".
    return base + QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y);
}

MapSettings MapSettings::fromDeployment()
{
    QString path = qEnvironmentVariable("KALVENTO_MAPS_CONFIG");
    if (path.isEmpty())
        path = dataFilePath(QStringLiteral("maps.ini"));
    QSettings ini(path, QSettings::IniFormat);
    QString tiles = ini.value(QStringLiteral("tiles/url")).toString();
    // The public OpenStreetMap search is the one address used when the file
    // names none; "url =" with nothing after it turns the place search off.
    QString geocoding = ini.value(QStringLiteral("geocoding/url"), QString::fromLatin1(kDefaultGeocodingUrl)).toString();
    QString identifier = ini.value(QStringLiteral("app/identifier")).toString();
    MapSettings s;
    s.attribution = ini.value(QStringLiteral("tiles/attribution"), QStringLiteral("© OpenStreetMap contributors")).toString();
    // An empty variable counts as unset, so it cannot switch a service off.
    if (const QString v = qEnvironmentVariable("KALVENTO_TILE_SERVER"); !v.isEmpty())
        tiles = v;
    if (const QString v = qEnvironmentVariable("KALVENTO_GEOCODING_URL"); !v.isEmpty())
        geocoding = v;
    if (const QString v = qEnvironmentVariable("KALVENTO_APP_IDENTIFIER"); !v.isEmpty())
        identifier = v;
    s.tileServer = allowedOrEmpty(tiles);
    s.geocodingUrl = allowedOrEmpty(geocoding);
    s.userAgent = identifier.trimmed().isEmpty() ? QStringLiteral("com.kalvento.app") : identifier.trimmed();
    return s;
}

const MapSettings& MapSettings::current()
{
    if (!override())
        override() = fromDeployment();
    return *override();
}

void MapSettings::setCurrent(const MapSettings& settings)
{
    override() = settings;
}

}  // namespace platform
