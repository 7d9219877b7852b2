/*
 * Asks what to do with the profile photo and turns the answer into a ProfilePhotoChoice: delete
 * it, or take a file from the camera or the gallery. Cancelling, denied access or a screen closed
 * before the source is opened gives back the empty choice.
 */
#include "screens/profile/profile_photo_choice.h"

#include "navigation/app_screen.h"
#include "services/media_permission_service.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/media/camera_capture.h"

#include <QPointer>
#include <QTemporaryDir>

#include <utility>

QCoro::Task<ProfilePhotoChoice> chooseProfilePhoto(AppScreen* screen, bool hasPhoto, QColor deleteColor,
                                                   std::function<QString(QWidget*)> pickFile)
{
    // The screen may be destroyed during a wait; self then reads null.
    QPointer<AppScreen> self(screen);
    const QString lang = screen->languageCode();
    QList<AppDialog::Action> actions;
    // The camera only where the system has one.
    if (camera_capture::hasCamera(screen, lang))
        actions.append({AppTexts::tomarFoto(lang), QStringLiteral("camera"), QColor()});
    actions.append({AppTexts::elegirGaleria(lang), QStringLiteral("gallery"), QColor()});
    if (hasPhoto)
        actions.append({AppTexts::eliminarFoto(lang), QStringLiteral("delete"), deleteColor});
    actions.append({AppTexts::cancelar(lang), QStringLiteral("cancel"), QColor()});
    const QVariant r = co_await AppDialog::show(screen, AppTexts::fotoDePerfil(lang), QString(), actions);
    ProfilePhotoChoice out;
    if (!self || !r.isValid())
        co_return out;
    const QString choice = r.toString();
    if (choice == QLatin1String("delete")) {
        out.eliminar = true;
        co_return out;
    }
    if (choice != QLatin1String("gallery") && choice != QLatin1String("camera"))
        co_return out;
    // Deleting has returned above, so only the camera and the gallery ask for access.
    const bool access = co_await MediaPermissionService::ensureImageAccess();
    if (!access || !self)
        co_return out;
    if (choice == QLatin1String("camera")) {
        // One still from the default camera into a private folder.
        out.folder = std::make_shared<QTemporaryDir>();
        // QTemporaryDir removes its folder with the last owner, so the result carries it and the
        // caller has to keep it until the file has been used.
        out.file = co_await camera_capture::captureToFile(out.folder->filePath(QStringLiteral("camara.jpg")));
        co_return out;
    }
    out.file = pickFile(self);
    co_return out;
}
