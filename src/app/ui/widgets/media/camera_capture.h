#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

// A live picture of the default camera with a shutter, for a dialog body.
// The camera runs from creation until stopCamera() or destruction.
class CameraViewfinder : public QWidget {
public:
    using QWidget::QWidget;
    // True once a still can be taken.
    virtual bool isReadyForCapture() const = 0;
    // One still, waited for in a local loop; a null image when the camera failed.
    virtual QImage captureStill() = 0;
    virtual void stopCamera() = 0;
};

// Photos from the system's camera. Qt Multimedia (and the audio and codec
// libraries under it) load with the kalvento_camera module on first use, not
// at start.
namespace camera_capture {

// True when the system has a camera to take a photo with. When the camera
// module cannot be loaded, a red toast over `context` says so and the answer
// is false, so no camera action is offered.
bool hasCamera(QWidget* context, const QString& lang);
// These raise platform::ModuleUnavailable when the module cannot be loaded
// (only possible when hasCamera() was not asked first).
// One still from the default camera saved at `path`; empty when none came.
QCoro::Task<QString> captureToFile(QString path);
// A viewfinder of the default camera, already started.
CameraViewfinder* createViewfinder();

// The module's table of entries (symbol "kalvento_camera_api").
struct ModuleApi {
    bool (*hasCamera)();
    QCoro::Task<QString> (*captureToFile)(QString path);
    CameraViewfinder* (*createViewfinder)();
};

}  // namespace camera_capture

extern "C" {
using CameraModuleEntry = const camera_capture::ModuleApi* (*)();
}
