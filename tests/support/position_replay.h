#pragma once

#include "platform/geolocation/module/qt_geolocation.h"

#include <QFile>
#include <QNmeaPositionInfoSource>

namespace testsupport {

// Positions replayed from the recorded NMEA log in tests/data (its first fix
// is 36.1408, -5.3536), for a QtGeolocation.
inline platform::QtGeolocation::SourceFactory replayedPositions()
{
    return [](QObject* parent) -> QGeoPositionInfoSource* {
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        auto* device = new QFile(QStringLiteral(KV_TEST_DATA_DIR "/geolocation_replay.nmea"), source);
        device->open(QIODevice::ReadOnly);
        source->setDevice(device);
        source->setUserEquivalentRangeError(5.0);
        return source;
    };
}

}  // namespace testsupport
