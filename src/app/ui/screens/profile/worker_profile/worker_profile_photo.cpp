/*
 * Runs the photo change as a chain of coroutines: the chooser yields a removal or a file path, and
 * the matching coroutine writes through the services first and updates the screen's own fields
 * last. cambiarFoto, subirFoto and eliminarFoto hold a QPointer to the screen and test it after
 * waiting, because the page can be destroyed while a dialog or request is pending.
 */
#include "screens/profile/worker_profile_screen.h"

// The worker's photo, from the profile page: taken or chosen, uploaded and
// pointed at from every copy of him, or removed.

#include "logging/log_channels.h"
#include "screens/profile/profile_photo_choice.h"
#include "services/storage_service.h"
#include "services/worker_profile_service.h"
#include "texts/app_texts.h"
#include "widgets/haptic_service.h"
#include "widgets/media/camera_capture.h"
#include "widgets/screen_style.h"

#include <QFileDialog>
#include <QPointer>

#include <functional>
#include <utility>

QCoro::Task<> WorkerProfileScreen::cambiarFoto()
{
    QPointer<WorkerProfileScreen> self(this);
    HapticService::lightImpact();
    const QString lang = languageCode();
    // The language is captured by value, so the picker still has its title when it is called
    // later, from inside the chooser.
    std::function<QString(QWidget*)> pickFile = [lang](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, AppTexts::fotoDePerfil(lang), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
    };
    const ProfilePhotoChoice choice =
        co_await chooseProfilePhoto(this, fotoUrl_ && !fotoUrl_->isEmpty(), ScreenStyle::kRed, std::move(pickFile));
    if (!self)
        co_return;
    // Removal wins over a file. With neither, as when the file dialog is cancelled and returns an
    // empty path, nothing changes.
    if (choice.eliminar)
        co_await eliminarFoto();
    else if (!choice.file.isEmpty())
        co_await subirFoto(choice.file);
}

// Not a coroutine itself: it hands on the task captureToFile returns, and so gives up its own copy
// of the path.
QCoro::Task<QString> WorkerProfileScreen::tomarFotoConCamara(QString path)
{
    return camera_capture::captureToFile(std::move(path));
}

QCoro::Task<> WorkerProfileScreen::subirFoto(QString file)
{
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    if (!empresaId_ || empresaId_->isEmpty())
        co_return;
    // The worker himself stores his photo, in his PIN session as with an
    // account: the storage and the copies ask the access policy, which
    // knows him either way.
    try {
        const std::optional<QString> url = co_await StorageService::subirFotoTrabajador(*empresaId_, p_.workerId, file);
        if (!self)
            co_return;
        if (!url) {
            toastSesionCaida();
            co_return;
        }
        // The same list goes to the service and into trabajador_ below, so the worker held here
        // names the companies whose copies were written.
        const QStringList list = empresas();
        co_await service->sincronizarFoto(list, p_.workerId, url);
        if (!self)
            co_return;
        fotoUrl_ = url;
        if (trabajador_) {
            trabajador_->fotoUrl = url;
            trabajador_->empresasAsignadas = list;
        }
        refresh();
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error subiendo foto de trabajador" << e.what();
        if (self)
            toastSesionCaida();
    }
}

QCoro::Task<> WorkerProfileScreen::eliminarFoto()
{
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    if (!empresaId_ || empresaId_->isEmpty())
        co_return;
    const QStringList list = empresas();
    // Stays false when the service throws, so an exception and a refused removal end in the same
    // message and leave fotoUrl_ as it was.
    bool ok = false;
    try {
        ok = co_await service->eliminarFoto(*empresaId_, list, p_.workerId);
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error eliminando foto" << e.what();
    }
    if (!self)
        co_return;
    if (!ok) {
        // The photo is still there: say so rather than leave it unexplained.
        snackError(AppTexts::errorEliminarFoto(languageCode()));
        co_return;
    }
    fotoUrl_.reset();
    if (trabajador_) {
        trabajador_->fotoUrl.reset();
        trabajador_->empresasAsignadas = list;
    }
    refresh();
}
