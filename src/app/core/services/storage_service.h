#pragma once

#include "services/access_policy.h"
#include "utils/identity_types.h"
#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The result of preparing an image for upload.
struct _ProcessedImageAsset {
    QByteArray bytes;
    QString extension;          // without dot, lower case
    QString contentType;
    QString originalMimeType;   // from the picked file's extension
    QString processedMimeType;  // of the bytes uploaded
    bool hasAlpha = false;
};

// Puts worker photos, profile photos and company logos into the cloud file
// storage and removes them. Photos are bounded and re-encoded as JPEG; logos
// only when too large, as PNG. Everything it reports goes to the console.
class StorageService {
public:
    StorageService() = delete;

    static constexpr int kFotoTrabajadorMax = 1600;
    static constexpr int kFotoTrabajadorCalidad = 84;
    static constexpr int kFotoPerfilMax = 1200;
    static constexpr int kFotoPerfilCalidad = 86;
    static constexpr int kLogoMax = 1800;
    static constexpr qint64 kLogoMaxBytes = 2'097'152;

    static const UserText kSinPermisoFoto;
    static const UserText kSinPermisoLogo;

    // Worker photos need canEditWorkers in that company or the worker
    // himself; logos need canEditCompanySettings. A refusal raises
    // AppException "permission-denied" and stores or removes nothing.

    // The download URL, or none when anything failed (printed).
    static QCoro::Task<std::optional<QString>> subirFotoTrabajador(QString empresaId, QString trabajadorId,
                                                                   QString filePath);
    static QCoro::Task<> eliminarFotoTrabajador(QString empresaId, QString trabajadorId);
    // Raises AppException "Usuario no autenticado" when nobody is signed in.
    static QCoro::Task<std::optional<QString>> subirFotoPerfil(QString filePath);
    // The new logo's URL with a cache-busting query. The new file is stored
    // before the variant's older files are removed, so a failed upload keeps
    // the logo there was. Raises AppException for a missing user or an empty
    // company id.
    static QCoro::Task<std::optional<QString>> subirLogoEmpresa(QString empresaId, QString filePath, bool isDark);
    static QCoro::Task<> eliminarArchivoLogoEmpresa(QString empresaId, bool isDark);

    // A logo stored under a name of its own ("logo_light.{stamp}.png"),
    // leaving the variant's current file in place, so the company document
    // can point at the new file before the old one goes.
    struct LogoSubido {
        QString url;   // with its cache-busting query
        QString path;  // the stored file
    };
    // None when the file is missing or the upload failed (printed).
    static QCoro::Task<std::optional<LogoSubido>> subirLogoEmpresaVersion(QString empresaId, QString filePath,
                                                                          bool isDark);
    // Removes the variant's files except `keepPath` (empty: all of them);
    // failures are printed and stop nothing.
    static QCoro::Task<> eliminarLogosEmpresaExcepto(QString empresaId, bool isDark, QString keepPath);
    // The same inside an operation that gathered its access facts in the
    // company: the right is asked of them, and nothing is read again.
    static QCoro::Task<std::optional<LogoSubido>> subirLogoEmpresaVersion(AccessPolicy::Facts access, QString filePath,
                                                                          bool isDark);
    static QCoro::Task<> eliminarLogosEmpresaExcepto(AccessPolicy::Facts access, bool isDark, QString keepPath);

private:
    friend struct StorageServiceTestAccess;

    static QCoro::Task<_ProcessedImageAsset> _processPhotoImage(QByteArray bytes, int maxWidth, int maxHeight,
                                                                QString filePath, int quality);
    static QCoro::Task<_ProcessedImageAsset> _processLogoImage(QByteArray bytes, QString filePath);
    static QImage _resizeWithinBounds(const QImage& image, int maxWidth, int maxHeight);
    static bool _imageHasAlpha(const QImage& image);
    static QString _normalizeExtension(const QString& filePath);
    static QString _inferMimeTypeFromExtension(const QString& extension);
    static QString _cacheBustedUrl(const QString& url);

    // The worker photo's company and worker once their ids are well formed
    // (none, printed, otherwise), with the actor text once the right holds.
    struct FotoDe {
        CompanyId empresa;
        WorkerId trabajador;
        QString actor;
    };
    static QCoro::Task<std::optional<FotoDe>> requireWorkerPhotoRight(QString empresaId, QString trabajadorId,
                                                                      QString mensajeIdNoValido);
    // Uploads a picked logo as the variant's file ("logo_light.png") or under
    // a name of its own ("logo_light.{stamp}.png"); none on any failure
    // (printed). The caller has checked the right.
    static QCoro::Task<std::optional<LogoSubido>> _uploadLogo(CompanyId empresa, QString filePath, bool isDark,
                                                             bool ownName, QString uidAutor);
    // Deletes the variant's files except `keepPath`; stops at the first failure.
    static QCoro::Task<> eliminarLogosExcepto(CompanyId empresa, bool isDark, QString keepPath);
};
