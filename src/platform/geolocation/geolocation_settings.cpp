/*
 * Settles which NMEA source a device uses, letting the environment win over the ini file.
 */
#include "platform/geolocation/geolocation_settings.h"

#include "platform/app_info/data_location.h"

#include <QSettings>

namespace platform {

GeolocationSettings GeolocationSettings::fromDeployment()
{
    QString path = qEnvironmentVariable("KALVENTO_LOCATION_CONFIG");
    if (path.isEmpty())
        path = dataFilePath(QStringLiteral("location.ini"));
    const QSettings ini(path, QSettings::IniFormat);
    GeolocationSettings s;
    s.nmeaSource = ini.value(QStringLiteral("nmea/source")).toString().trimmed();
    // A variable that is unset, empty or only spaces leaves the file's value in place.
    if (const QString v = qEnvironmentVariable("KALVENTO_NMEA_SOURCE").trimmed(); !v.isEmpty())
        s.nmeaSource = v;
    return s;
}

}  // namespace platform
