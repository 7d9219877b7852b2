#include "platform/geolocation/module/qt_geolocation.h"
#include "platform/geolocation/on_demand_geolocation.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace platform {

namespace {

// Waits for one answer of the source to one update request, or for our own
// limit: some sources never report their time-out.
class FixWaiter : public QObject {
    Q_OBJECT
public:
    FixWaiter(QGeoPositionInfoSource* source, std::chrono::milliseconds limit)
    {
        connect(source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
            if (info.isValid())
                finish(info, {}, {});
        });
        connect(source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
            switch (error) {
            case QGeoPositionInfoSource::AccessError:
                finish({}, QStringLiteral("permission-denied"), QStringLiteral("Location access denied"));
                break;
            case QGeoPositionInfoSource::ClosedError:
                finish({}, QStringLiteral("location-service-disabled"), QStringLiteral("Location service closed"));
                break;
            case QGeoPositionInfoSource::UpdateTimeoutError:
                finish({}, QStringLiteral("timeout"), QStringLiteral("No position within the time limit"));
                break;
            case QGeoPositionInfoSource::NoError:
                break;
            default:
                finish({}, QStringLiteral("position-unavailable"), QStringLiteral("Position unavailable"));
                break;
            }
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this,
                [this] { finish({}, QStringLiteral("timeout"), QStringLiteral("No position within the time limit")); });
        timer_.start(limit);
    }

    bool done = false;
    std::optional<QGeoPositionInfo> sample;
    QString errorCode;
    QString errorMessage;

signals:
    void settled();

private:
    void finish(std::optional<QGeoPositionInfo> s, QString code, QString message)
    {
        if (done)
            return;
        done = true;
        sample = std::move(s);
        errorCode = std::move(code);
        errorMessage = std::move(message);
        timer_.stop();
        emit settled();
    }

    QTimer timer_;
};

}  // namespace

QtGeolocation::QtGeolocation(GeolocationSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings))
{}

QtGeolocation::QtGeolocation(SourceFactory factory, PositionSource kind, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), kind_(kind)
{}

QtGeolocation::~QtGeolocation() = default;

PositionSample QtGeolocation::toSample(const QGeoPositionInfo& info) const
{
    PositionSample sample;
    sample.latitude = info.coordinate().latitude();
    sample.longitude = info.coordinate().longitude();
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        sample.accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    sample.timestamp = info.timestamp().toUTC();
    sample.source = kind_;
    return sample;
}

QGeoPositionInfoSource* QtGeolocation::makeSource()
{
    if (!settings_.nmeaSource.isEmpty()) {
        // Qt's NMEA plug-in: a serial port, "socket://host:port", or a file
        // it replays at the pace of its timestamps.
        const QVariantMap parameters{{QStringLiteral("nmea.source"), settings_.nmeaSource}};
        if (QGeoPositionInfoSource* nmea =
                QGeoPositionInfoSource::createSource(QStringLiteral("nmea"), parameters, this)) {
            kind_ = PositionSource::nmea;
            return nmea;
        }
        qWarning("kalvento_geolocation: the NMEA source %s cannot be opened", qPrintable(settings_.nmeaSource));
    }
    const QVariantMap parameters{{QStringLiteral("desktopId"), QString::fromLatin1(kDesktopId)}};
    QGeoPositionInfoSource* system = QGeoPositionInfoSource::createDefaultSource(parameters, this);
    // Unasked, the NMEA plug-in would probe serial ports for any receiver:
    // only the one the settings name is used.
    if (system && system->sourceName() == QLatin1String("nmea")) {
        delete system;
        system = nullptr;
    }
    kind_ = system ? PositionSource::system : PositionSource::none;
    return system;
}

QGeoPositionInfoSource* QtGeolocation::source()
{
    if (!source_ && !sourceTried_) {
        sourceTried_ = true;
        source_ = factory_ ? factory_(this) : makeSource();
    }
    return source_;
}

QCoro::Task<PositionSource> QtGeolocation::positionSource()
{
    // A source that is gone, or never was, is looked for again: the
    // location service may have started since.
    if (!source_)
        sourceTried_ = false;
    QGeoPositionInfoSource* s = source();
    // A system service that offers no method (GeoClue not running, or
    // refusing this application) answers no request: there is no source.
    if (!s || s->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods)
        co_return PositionSource::none;
    co_return kind_;
}

LocationPermission QtGeolocation::permissionNow()
{
    QGeoPositionInfoSource* s = source();
    if (!s)
        return LocationPermission::unableToDetermine;
    if (s->error() == QGeoPositionInfoSource::AccessError)
        return LocationPermission::denied;
    return LocationPermission::whileInUse;
}

QCoro::Task<LocationPermission> QtGeolocation::checkPermission()
{
    co_return permissionNow();
}

QCoro::Task<LocationPermission> QtGeolocation::requestPermission()
{
    // The desktop position services have no prompt a program can raise again:
    // access refused by the system stays refused until the user changes it there.
    const LocationPermission now = permissionNow();
    co_return now == LocationPermission::denied ? LocationPermission::deniedForever : now;
}

QCoro::Task<bool> QtGeolocation::isLocationServiceEnabled()
{
    QGeoPositionInfoSource* s = source();
    co_return s && s->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods
        && s->error() != QGeoPositionInfoSource::ClosedError;
}

QCoro::Task<PositionSample> QtGeolocation::currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                           std::chrono::milliseconds timeLimit)
{
    Q_UNUSED(distanceFilterMeters);  // a single request has no movement to filter
    QPointer<QGeoPositionInfoSource> s = source();
    if (!s)
        throw GeolocationError(QStringLiteral("location-service-disabled"), QStringLiteral("No position source"));
    s->setPreferredPositioningMethods(accuracy >= LocationAccuracy::high
                                          ? QGeoPositionInfoSource::AllPositioningMethods
                                          : QGeoPositionInfoSource::NonSatellitePositioningMethods);
    auto waiter = std::make_unique<FixWaiter>(s, timeLimit);
    s->requestUpdate(static_cast<int>(timeLimit.count()));
    if (!waiter->done)
        co_await qCoro(waiter.get(), &FixWaiter::settled);
    if (!waiter->sample)
        throw GeolocationError(waiter->errorCode, waiter->errorMessage);
    lastFix_ = toSample(*waiter->sample);
    co_return PositionSample(*lastFix_);
}

QCoro::Task<std::optional<PositionSample>> QtGeolocation::lastKnownPosition()
{
    QGeoPositionInfoSource* s = source();
    if (s) {
        const QGeoPositionInfo info = s->lastKnownPosition();
        if (info.isValid())
            co_return toSample(info);
    }
    co_return std::optional<PositionSample>(lastFix_);  // a copy: co_return would move from the member
}

}  // namespace platform

// The module's entry: the position service on the deployment's source.
extern "C" Q_DECL_EXPORT platform::Geolocation* kalvento_geolocation_create(
    const platform::GeolocationSettings* settings)
{
    [[maybe_unused]] const platform::GeolocationModuleEntry checked =
        &kalvento_geolocation_create;  // the declared signature
    return new platform::QtGeolocation(settings ? *settings : platform::GeolocationSettings{});
}

#include "qt_geolocation.moc"
