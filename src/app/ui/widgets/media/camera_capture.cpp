/*
 * Loads the camera module the first time it is needed and passes each call through to its table of
 * functions. All three public functions go through api(), which keeps one loader for the whole
 * run. A failed load surfaces there as an exception; only hasCamera() turns it into a toast, so
 * callers ask it first.
 */
#include "widgets/media/camera_capture.h"

#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/toast_service.h"

#include "platform/registry/on_demand_module.h"

namespace camera_capture {

namespace {

const ModuleApi& api()
{
    static platform::OnDemandModule module(QStringLiteral("kalvento_camera"), QStringLiteral("usar la cámara"));
    try {
        return *module.entry<CameraModuleEntry>("kalvento_camera_api")();
    } catch (const platform::ModuleUnavailable& e) {
        // The detail goes to the log here, because the toast shows only a general text.
        qWarning("kalvento_camera: %s", qPrintable(e.detail()));
        throw;
    }
}

}  // namespace

bool hasCamera(QWidget* context, const QString& lang)
{
    try {
        return api().hasCamera();
    } catch (const platform::ModuleUnavailable& e) {
        ToastService::show(context, AppTexts::error(lang), AppTexts::componenteNoDisponible(lang),
                           QColor::fromRgba(0xFFEF4444), ToastService::defaultDuration, AppIcon::warning);
        return false;
    }
}

QCoro::Task<QString> captureToFile(QString path)
{
    // Not a coroutine itself: a failed load throws at the call, before there is a task to await.
    return api().captureToFile(std::move(path));
}

CameraViewfinder* createViewfinder()
{
    return api().createViewfinder();
}

}  // namespace camera_capture
