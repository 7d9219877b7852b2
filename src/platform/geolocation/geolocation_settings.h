#pragma once

#include <QString>

namespace platform {

// Which live position source a device uses, read from `location.ini` in the
// data folder (or the file named by KALVENTO_LOCATION_CONFIG):
//
//   [nmea] source = /dev/ttyACM0          a GPS receiver on a serial port
//          source = socket://host:10110   NMEA sentences over TCP
//          source = /path/to/log.nmea     a recorded log, replayed at its pace
//
// KALVENTO_NMEA_SOURCE overrides the file. Without an NMEA source the
// system's location service is used when it is there.
struct GeolocationSettings {
    QString nmeaSource;

    static GeolocationSettings fromDeployment();
};

}  // namespace platform
