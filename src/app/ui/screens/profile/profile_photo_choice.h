#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class AppScreen;
class QTemporaryDir;

// What a person chose for his profile photo: a picture to upload, that the
// present one goes, or nothing.
struct ProfilePhotoChoice {
    bool eliminar = false;
    // Empty: nothing to upload.
    QString file;
    // Holds a still from the camera until it has been uploaded.
    std::shared_ptr<QTemporaryDir> folder;
};

// The photo actions of a profile: the camera where the system has one, the
// gallery, removal where there is a photo (in `deleteColor`). The gallery's
// file comes from `pickFile`; a camera still from the default camera. Asks
// for image access before either.
QCoro::Task<ProfilePhotoChoice> chooseProfilePhoto(AppScreen* screen, bool hasPhoto, QColor deleteColor,
                                                   std::function<QString(QWidget*)> pickFile);
