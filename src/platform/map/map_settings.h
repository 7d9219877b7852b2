#pragma once

#include "platform/export.h"

#include <QString>
#include <QUrl>

namespace platform {

// Where the maps get their tiles and place names, read from `maps.ini` in
// the data folder (or the file named by KALVENTO_MAPS_CONFIG):
//
//   [tiles]     url = https://tile.example.org      (tiles at /{z}/{x}/{y}.png)
//               attribution = © OpenStreetMap contributors
//   [geocoding] url = https://nominatim.example.org   (searches at /search;
//                                                     kDefaultGeocodingUrl when absent)
//   [app]       identifier = com.example.kalvento   (the user agent)
//
// KALVENTO_TILE_SERVER, KALVENTO_GEOCODING_URL and KALVENTO_APP_IDENTIFIER
// override the file. Only https addresses are taken (plain http only to this
// machine's loopback, for tests): a tile server over http would let anyone on
// the path change the map a zone is drawn on.
struct MapSettings {
    static constexpr const char* kDefaultGeocodingUrl = "https://nominatim.openstreetmap.org";

    QUrl tileServer;      // empty when none is set or it is not allowed
    QUrl geocodingUrl;    // empty when none is set or it is not allowed
    QString userAgent;    // the application's reverse-domain identifier
    QString attribution;

    bool hasTiles() const { return !tileServer.isEmpty(); }
    bool hasGeocoding() const { return !geocodingUrl.isEmpty(); }

    // The address of one tile.
    QString tileUrl(int z, int x, int y) const;

    static MapSettings fromDeployment();
    // The settings in use (fromDeployment() unless a test set others).
    KALVENTO_EXPORT static const MapSettings& current();
    static void setCurrent(const MapSettings& settings);
};

// True for https, or http to 127.0.0.1 / ::1 / localhost.
bool isAllowedServiceUrl(const QUrl& url);

}  // namespace platform
