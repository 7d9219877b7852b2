/*
 * Plays the device's position service from plain public fields. A test sets the answers or
 * exceptions beforehand, runs the code that uses the service, then reads the counters and the last
 * arguments. Every method finishes without waiting, so even a timeout comes at once.
 */
#pragma once

#include "platform/geolocation/geolocation.h"

#include <exception>
#include <optional>

namespace platform {

// A position service whose answers a test sets, and that records what it was
// asked.
class FakeGeolocation final : public Geolocation {
public:
    LocationPermission permission = LocationPermission::whileInUse;
    // Becomes the permission when one is requested. Starting from denied with whileInUse here
    // plays a user who agrees.
    LocationPermission permissionAfterRequest = LocationPermission::whileInUse;
    bool serviceEnabled = true;
    PositionSource source = PositionSource::system;  // none: no source at all, requests fail at once
    std::optional<PositionSample> current;  // none: currentPosition times out
    std::exception_ptr currentError;  // set: currentPosition throws it
    std::optional<PositionSample> lastKnown;
    std::exception_ptr lastKnownError;

    int permissionRequests = 0;
    int currentRequests = 0;
    std::chrono::milliseconds lastTimeLimit{0};
    LocationAccuracy lastAccuracy = LocationAccuracy::lowest;
    // Starts at -1, so a test can tell a filter of 0 metres from no request at all.
    int lastDistanceFilter = -1;

    QCoro::Task<LocationPermission> checkPermission() override
    {
        co_return permission;
    }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        ++permissionRequests;
        // Stored, not just returned, so a later checkPermission sees the outcome of the request.
        permission = permissionAfterRequest;
        co_return permission;
    }
    QCoro::Task<bool> isLocationServiceEnabled() override
    {
        // With no source the service counts as off, even while serviceEnabled is true.
        co_return serviceEnabled&& source != PositionSource::none;
    }
    QCoro::Task<PositionSource> positionSource() override
    {
        co_return source;
    }
    QCoro::Task<PositionSample> currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                std::chrono::milliseconds timeLimit) override
    {
        // Recorded before any failure is thrown, so failed requests count too.
        ++currentRequests;
        lastAccuracy = accuracy;
        lastDistanceFilter = distanceFilterMeters;
        lastTimeLimit = timeLimit;
        // The checks go in order of weight: a missing source hides currentError, and currentError
        // hides a position set in current.
        if (source == PositionSource::none)
            throw GeolocationError(QStringLiteral("location-service-disabled"), QStringLiteral("No position source"));
        if (currentError)
            std::rethrow_exception(currentError);
        if (!current)
            throw GeolocationError(QStringLiteral("timeout"), QStringLiteral("No position within the time limit"));
        co_return PositionSample(*current);  // a copy: co_return would move from the member
    }
    QCoro::Task<std::optional<PositionSample>> lastKnownPosition() override
    {
        // A set error wins over lastKnown; with neither set, the answer is an empty optional, not
        // a failure.
        if (lastKnownError)
            std::rethrow_exception(lastKnownError);
        co_return std::optional<PositionSample>(lastKnown);
    }
};

}  // namespace platform
