// The camera module: Qt Multimedia, loaded only when a photo is taken.
#include "widgets/media/camera_capture.h"

#include <QCamera>
#include <QEventLoop>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace {

// Camera, session and capture are children of the widget and go with it. The constructor wires the
// session to its camera, capture and video output before starting the camera, so the picture has
// somewhere to go from the first frame.
class MultimediaViewfinder : public CameraViewfinder {
public:
    MultimediaViewfinder()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* video = new QVideoWidget(this);
        layout->addWidget(video);
        setMinimumSize(320, 240);
        camera_ = new QCamera(QMediaDevices::defaultVideoInput(), this);
        session_ = new QMediaCaptureSession(this);
        capture_ = new QImageCapture(this);
        session_->setCamera(camera_);
        session_->setImageCapture(capture_);
        session_->setVideoOutput(video);
        camera_->start();
    }

    bool isReadyForCapture() const override { return capture_->isReadyForCapture(); }

    // Blocks the caller but keeps events running until a picture or an error ends the loop. On an
    // error nothing is assigned, so the image returned is still null. Call it once
    // isReadyForCapture() is true.
    QImage captureStill() override
    {
        QImage image;
        QEventLoop loop;
        // The loop is the context object, so both connections end with it on return and a later
        // signal can't reach the locals captured by reference.
        QObject::connect(capture_, &QImageCapture::imageCaptured, &loop, [&](int, const QImage& img) {
            image = img;
            loop.quit();
        });
        QObject::connect(capture_, &QImageCapture::errorOccurred, &loop, [&] { loop.quit(); });
        capture_->capture();
        loop.exec();
        return image;
    }

    void stopCamera() override { camera_->stop(); }

private:
    QCamera* camera_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
    QImageCapture* capture_ = nullptr;
};

bool hasCamera()
{
    // Only lists the video inputs; no camera is started.
    return !QMediaDevices::videoInputs().isEmpty();
}

// The path is taken by value and the camera objects are locals, so they all live in the
// coroutine's frame across each wait.
QCoro::Task<QString> captureToFile(QString path)
{
    using namespace std::chrono_literals;
    QCamera camera(QMediaDevices::defaultVideoInput());
    QMediaCaptureSession session;
    QImageCapture capture;
    capture.setQuality(QImageCapture::HighQuality);
    session.setCamera(&camera);
    session.setImageCapture(&capture);
    camera.start();
    // Checked before waiting because the signal reports changes only: a capture that is ready
    // already might never emit it, and the wait would run its full 5 seconds and give up.
    if (!capture.isReadyForCapture()) {
        const auto ready = co_await qCoro(&capture, &QImageCapture::readyForCaptureChanged, 5s);
        if (!ready)
            co_return QString();
    }
    if (capture.captureToFile(path) < 0)
        co_return QString();
    const auto saved = co_await qCoro(&capture, &QImageCapture::imageSaved, 10s);
    camera.stop();
    // imageSaved carries the request id and then the file name, hence index 1. A wait that timed
    // out holds no value and gives the empty string.
    co_return saved ? std::get<1>(*saved) : QString();
}

CameraViewfinder* createViewfinder()
{
    // Has no parent, so the caller must give it one or delete it; the camera runs meanwhile.
    return new MultimediaViewfinder;
}

}  // namespace

extern "C" Q_DECL_EXPORT const camera_capture::ModuleApi* kalvento_camera_api()
{
    [[maybe_unused]] const CameraModuleEntry checked = &kalvento_camera_api;  // the declared signature
    // Static, so the pointer stays valid after the return. The entries are matched by position and
    // must keep the order of ModuleApi's fields.
    static const camera_capture::ModuleApi api{&hasCamera, &captureToFile, &createViewfinder};
    return &api;
}
