/*
 * Puts worker photos, profile photos and company logos into file storage, and removes worker
 * photos and logos from it. An upload reads a local file, turns it into an asset whose bytes,
 * extension and types belong together, stores it with metadata and returns a download URL. Access
 * checks run outside the try blocks, so what they throw reaches the caller, while read, encode and
 * storage errors are logged and end as an empty result. Logos are stored either under one fixed
 * name per variant, with the variant's other files removed afterwards, or under a new name each
 * time, where the caller removes the old files in a second step.
 */
#include "services/storage_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "utils/local_iso_time.h"

#include "platform/accounts/account_service.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/file_storage.h"
#include "texts/app_texts.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <stdexcept>
const UserText StorageService::kSinPermisoFoto = &AppTexts::sinPermisoFotoTrabajador;
const UserText StorageService::kSinPermisoLogo = &AppTexts::sinPermisoLogoEmpresa;

namespace {

// Empty both when no account service is registered and when nobody is signed in; the uploads that
// use it treat the two alike, as not authenticated.
QString signedInUid()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    if (!accounts)
        return {};
    const auto user = accounts->currentUser();
    return user ? user->uid : QString();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Reads the message as UTF-8, which is what toStdString() wrote into the exceptions thrown here,
// so accents in a file path survive the round trip.
QString storageErrorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString nowText()
{
    return formatLocalIsoMicros(platform::Clock::current().nowMicros());
}

// Throws when the file cannot be opened, so callers run it inside their try block, where it
// becomes a logged failure and an empty result.
QByteArray readFile(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("No se puede leer %1: %2").arg(filePath, file.errorString()).toStdString());
    return file.readAll();
}

// Throws when Qt cannot write the format, so an empty array is never mistaken for a picture. A
// quality of -1 leaves the choice to Qt's default for that format.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        throw std::runtime_error(QStringLiteral("No se pudo codificar la imagen como %1").arg(QLatin1String(format)).toStdString());
    return out;
}

// The extension of what the bytes are, for the image kinds a logo is kept as;
// none for anything else (those are stored re-encoded as PNG).
QString contentExtension(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // The reader has only a device and no file name, so the format comes from the bytes
    // themselves. It is empty when Qt does not recognise them, and the chain below then ends in an
    // empty string.
    const QByteArray format = QImageReader(&buffer).format().toLower();
    if (format == "png")
        return QStringLiteral("png");
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "webp")
        return QStringLiteral("webp");
    if (format == "bmp")
        return QStringLiteral("bmp");
    if (format == "gif")
        return QStringLiteral("gif");
    return QString();
}

// The same type is given three times, as content, original and processed type, because the bytes
// were not re-encoded.
_ProcessedImageAsset unchanged(const QByteArray& bytes, const QString& extension, const QString& type, bool hasAlpha)
{
    return _ProcessedImageAsset{bytes, extension, type, type, type, hasAlpha};
}

}  // namespace

// Takes the extension from the last segment of the path, so dots in folder names do not count.
// "Foto.JPEG" gives "jpg"; "foto", "foto." and ".png" have no usable extension and give "png", the
// last because its dot is at position 0. Other extensions are returned in lower case as they are,
// known or not.
QString StorageService::_normalizeExtension(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    if (extension == QLatin1String("jpeg"))
        extension = QStringLiteral("jpg");
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return extension;
}

// Judges by the extension alone, never by the content. Only png, webp and jpg/jpeg have a type of
// their own; the rest, bmp and gif included, become the generic binary type.
QString StorageService::_inferMimeTypeFromExtension(const QString& extension)
{
    const QString e = extension.toLower();
    if (e == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (e == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (e == QLatin1String("jpg") || e == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    return QStringLiteral("application/octet-stream");
}

// Shrinks to the bounds and never enlarges. Only the longer side is set to its bound and the other
// follows in proportion, so the result fits because the callers here pass the same number for
// both. With bounds of 800, 4000x3000 becomes 800x600 and 3000x4000 becomes 600x800.
QImage StorageService::_resizeWithinBounds(const QImage& image, int maxWidth, int maxHeight)
{
    if (image.width() <= maxWidth && image.height() <= maxHeight)
        return image;
    int width = maxWidth;
    int height = maxHeight;
    // The floor of 1 matters for very thin pictures: 5000x2 within 800 gives a height of 0.32,
    // which rounds to 0, and scaling to zero would return a null image.
    if (image.height() < image.width())
        height = std::max(1, qRound(double(image.height()) * maxWidth / image.width()));
    else
        width = std::max(1, qRound(double(image.width()) * maxHeight / image.height()));
    // Smooth scaling down averages the source pixels under each target pixel.
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// True only if some pixel is really see-through. An alpha channel alone is not enough: a PNG saved
// with one but fully opaque gives false, after a scan of every pixel.
bool StorageService::_imageHasAlpha(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    // The scan below reads each line as QRgb values, which needs this 32-bit layout whatever
    // format the picture was decoded to.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255)
                return true;
        }
    }
    return false;
}

// A logo with a fixed name is uploaded to the same path again, so its URL has to differ for caches
// to fetch the new picture. The clock's milliseconds make the difference: "a.png?t=1" becomes
// "a.png?t=1&v=1700000000000", and "a.png" becomes "a.png?v=1700000000000".
QString StorageService::_cacheBustedUrl(const QString& url)
{
    const QString separator = url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    return url + separator + QStringLiteral("v=")
        + QString::number(platform::Clock::current().nowUtc().toMSecsSinceEpoch());
}

// Makes a JPEG that fits the bounds, whatever the source format was. If the bytes cannot be
// decoded or the encoding throws, the original bytes are returned under the extension and type of
// the file name, so callers must build the path from the asset's extension and not assume "jpg".
QCoro::Task<_ProcessedImageAsset> StorageService::_processPhotoImage(QByteArray bytes, int maxWidth, int maxHeight,
                                                                     QString filePath, int quality)
{
    const QImage decoded = QImage::fromData(bytes);
    const QString extension = _normalizeExtension(filePath);
    const QString type = _inferMimeTypeFromExtension(extension);
    if (decoded.isNull())
        co_return unchanged(bytes, extension, type, false);
    try {
        const QImage resized = _resizeWithinBounds(decoded, maxWidth, maxHeight);
        // JPEG has no transparency, so the picture is brought to an opaque format first; that is
        // also why the asset reports no alpha even for a transparent PNG.
        const QByteArray jpeg = encode(resized.convertToFormat(QImage::Format_RGB32), "JPEG", quality);
        // The new size as a share of the old: 2,000,000 bytes in and 300,000 out are logged as
        // 15%.
        const double percent = bytes.isEmpty() ? 0.0 : double(jpeg.size()) / double(bytes.size()) * 100.0;
        consoleLine(QStringLiteral("📸 Compresión: %1 → %2 bytes (%3%)")
                        .arg(bytes.size())
                        .arg(jpeg.size())
                        .arg(QString::number(percent, 'f', 0)));
        co_return _ProcessedImageAsset{jpeg,          QStringLiteral("jpg"),        QStringLiteral("image/jpeg"),
                                       type,          QStringLiteral("image/jpeg"), false};
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("❌ Error comprimiendo imagen: ") + storageErrorText(e));
    }
    co_return unchanged(bytes, extension, type, false);
}

// A small logo of a known kind keeps its exact bytes, and other decodable logos become PNG, which
// preserves transparency where the photos' JPEG would lose it. The type inferred from the file
// name is still passed on as the original type, for the metadata.
QCoro::Task<_ProcessedImageAsset> StorageService::_processLogoImage(QByteArray bytes, QString filePath)
{
    const QString extension = _normalizeExtension(filePath);
    const QString type = _inferMimeTypeFromExtension(extension);
    // A guess for the paths where the pixels cannot be examined; once the logo is decoded, the
    // real answer from _imageHasAlpha is used instead.
    const bool alphaByExtension = extension == QLatin1String("png") || extension == QLatin1String("webp");
    const QImage decoded = QImage::fromData(bytes);
    if (decoded.isNull())
        co_return unchanged(bytes, extension, type, alphaByExtension);
    try {
        const bool hasAlpha = _imageHasAlpha(decoded);
        // Kept as they are only under the extension of what they are: a
        // picture named "logo.html" is stored as the picture it is, never
        // under a name a browser would open as a page.
        const QString actual = contentExtension(bytes);
        // All the limits must hold at once, in pixels and in bytes. A logo of modest dimensions
        // but too many bytes therefore goes on to the PNG step, where the resize returns it at its
        // own size and only the encoding changes.
        if (!actual.isEmpty() && decoded.width() <= kLogoMax && decoded.height() <= kLogoMax
            && bytes.size() <= kLogoMaxBytes)
            co_return _ProcessedImageAsset{
                bytes,   actual, _inferMimeTypeFromExtension(actual), type, _inferMimeTypeFromExtension(actual),
                hasAlpha};
        const QByteArray png = encode(_resizeWithinBounds(decoded, kLogoMax, kLogoMax), "PNG");
        co_return _ProcessedImageAsset{png,  QStringLiteral("png"),       QStringLiteral("image/png"),
                                       type, QStringLiteral("image/png"), hasAlpha};
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("❌ Error procesando logo: ") + storageErrorText(e));
    }
    co_return unchanged(bytes, extension, type, alphaByExtension);
}

// Turns the raw ids into checked ones and asks for the right to this worker's photo: the worker's
// own, or that of someone who may edit workers. Only an invalid id gives an empty result, logged
// with the caller's message; what the access check throws passes through. Storage paths are built
// from the returned ids, not from the raw strings.
QCoro::Task<std::optional<StorageService::FotoDe>> StorageService::requireWorkerPhotoRight(QString empresaId,
                                                                                          QString trabajadorId,
                                                                                          QString mensajeIdNoValido)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    const std::optional<WorkerId> trabajador = WorkerId::from(trabajadorId);
    if (!empresa || !trabajador) {
        consoleLine(mensajeIdNoValido);
        co_return std::nullopt;
    }
    const QString actor =
        co_await AccessPolicy::requireSelfOr(*empresa, *trabajador, &CompanyPermissions::canEditWorkers, kSinPermisoFoto);
    co_return FotoDe{*empresa, *trabajador, actor};
}

QCoro::Task<std::optional<QString>> StorageService::subirFotoTrabajador(QString empresaId, QString trabajadorId,
                                                                        QString filePath)
{
    // A path that is not an existing file ends quietly here, before any id or access check and
    // without a log line.
    if (!QFileInfo(filePath).isFile())
        co_return std::nullopt;
    if (empresaId.isEmpty()) {
        consoleLine(QStringLiteral("⚠️ No se puede subir foto de trabajador: empresaId vacío"));
        co_return std::nullopt;
    }
    if (trabajadorId.isEmpty()) {
        consoleLine(QStringLiteral("⚠️ No se puede subir foto de trabajador: trabajadorId vacío"));
        co_return std::nullopt;
    }
    // Kept outside the try block below, which would otherwise turn a refusal into a plain "no
    // photo" and hide its reason from the user.
    const std::optional<FotoDe> foto = co_await requireWorkerPhotoRight(
        empresaId, trabajadorId, QStringLiteral("❌ Error subiendo foto: identificador no válido"));
    if (!foto)
        co_return std::nullopt;
    try {
        const QByteArray original = readFile(filePath);
        const _ProcessedImageAsset asset =
            co_await _processPhotoImage(original, kFotoTrabajadorMax, kFotoTrabajadorMax, filePath, kFotoTrabajadorCalidad);
        // For company E1 and worker T7 a compressed photo goes to trabajadores/E1/T7/foto.jpg, the
        // same path at every such upload.
        const QString path = QStringLiteral("trabajadores/%1/%2/foto.%3")
                                 .arg(foto->empresa.value(), foto->trabajador.value(), asset.extension);
        consoleLine(QStringLiteral("📤 Subiendo foto comprimida a: ") + path);
        // The sizes let the saving be read later from the stored file; they are equal when the
        // original bytes were kept.
        const platform::FileMetadataEntries metadata = {
            {QStringLiteral("empresaId"), foto->empresa.value()},
            {QStringLiteral("trabajadorId"), foto->trabajador.value()},
            {QStringLiteral("subidoPor"), foto->actor},
            {QStringLiteral("fechaSubida"), nowText()},
            {QStringLiteral("originalSize"), QString::number(original.size())},
            {QStringLiteral("compressedSize"), QString::number(asset.bytes.size())},
            {QStringLiteral("originalMimeType"), asset.originalMimeType},
            {QStringLiteral("processedMimeType"), asset.processedMimeType},
            {QStringLiteral("hasAlpha"), boolText(asset.hasAlpha)},
        };
        auto& storage = platform::FileStorage::instance();
        co_await storage.upload(path, asset.bytes, asset.contentType, metadata);
        const QString url = co_await storage.downloadUrl(path);
        consoleLine(QStringLiteral("✅ Foto subida (comprimida): ") + url);
        co_return url;
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("❌ Error subiendo foto: ") + storageErrorText(e));
    }
    co_return std::nullopt;
}

// Clears the worker's whole folder instead of one known name, since the extension of the stored
// photo depends on how it was processed.
QCoro::Task<> StorageService::eliminarFotoTrabajador(QString empresaId, QString trabajadorId)
{
    const std::optional<FotoDe> foto = co_await requireWorkerPhotoRight(
        empresaId, trabajadorId, QStringLiteral("⚠️ Error eliminando foto: identificador no válido"));
    if (!foto)
        co_return;
    try {
        auto& storage = platform::FileStorage::instance();
        const auto listing = co_await storage.listAll(
            QStringLiteral("trabajadores/%1/%2").arg(foto->empresa.value(), foto->trabajador.value()));
        // Files go one after another, and the first failure ends the loop: it is logged, the files
        // not yet reached stay, and the caller is not told.
        for (const QString& item : listing.items)
            co_await storage.remove(item);
        consoleLine(QStringLiteral("✅ Foto(s) eliminada(s) para trabajador ") + trabajadorId);
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("⚠️ Error eliminando foto: ") + storageErrorText(e));
    }
}

// Stores the picture under the signed-in account's own uid, so there is no permission to ask for.
// Nobody being signed in is thrown to the caller; later problems, an invalid uid among them, are
// caught here, logged and returned as an empty result.
QCoro::Task<std::optional<QString>> StorageService::subirFotoPerfil(QString filePath)
{
    const QString uid = signedInUid();
    if (uid.isEmpty())
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    try {
        // The file is named after the account: one storage path segment.
        if (!AccountUid::from(uid))
            throw std::invalid_argument("uid no válido");
        const QByteArray original = readFile(filePath);
        const _ProcessedImageAsset asset =
            co_await _processPhotoImage(original, kFotoPerfilMax, kFotoPerfilMax, filePath, kFotoPerfilCalidad);
        const QString path = QStringLiteral("perfiles/profile_%1.%2").arg(uid, asset.extension);
        const platform::FileMetadataEntries metadata = {
            {QStringLiteral("uid"), uid},
            {QStringLiteral("fechaSubida"), nowText()},
            {QStringLiteral("originalMimeType"), asset.originalMimeType},
            {QStringLiteral("processedMimeType"), asset.processedMimeType},
            {QStringLiteral("hasAlpha"), boolText(asset.hasAlpha)},
        };
        auto& storage = platform::FileStorage::instance();
        co_await storage.upload(path, asset.bytes, asset.contentType, metadata);
        co_return co_await storage.downloadUrl(path);
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("❌ Error subiendo foto de perfil: ") + storageErrorText(e));
    }
    co_return std::nullopt;
}

// Replaces one variant's logo under its fixed name. No session, an empty company id or a refused
// permission is thrown, whereas a missing file, a malformed id or a failed upload gives an empty
// result.
QCoro::Task<std::optional<QString>> StorageService::subirLogoEmpresa(QString empresaId, QString filePath, bool isDark)
{
    if (!QFileInfo(filePath).isFile())
        co_return std::nullopt;
    const QString uid = signedInUid();
    if (uid.isEmpty())
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    if (empresaId.isEmpty())
        throw AppException(&AppTexts::idEmpresaVacio);
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa) {
        consoleLine(QStringLiteral("❌ Error subiendo logo: empresaId no válido"));
        co_return std::nullopt;
    }
    const QString uidAutor =
        co_await AccessPolicy::require(*empresa, &CompanyPermissions::canEditCompanySettings, kSinPermisoLogo);
    // The `false` asks for the fixed name. If logo_light.jpg was stored and the new asset is a
    // PNG, it lands beside it as logo_light.png and the old file is removed below; with the same
    // extension the upload goes to the same path, which the removal then spares.
    const std::optional<LogoSubido> subido = co_await _uploadLogo(*empresa, filePath, isDark, false, uidAutor);
    if (!subido)
        co_return std::nullopt;
    // The new file is up; only now do the variant's other files (another
    // extension) go, so a failed upload leaves the old logo.
    co_await eliminarLogosExcepto(*empresa, isDark, subido->path);
    co_return subido->url;
}

// Does the upload for both naming schemes and checks no permission itself: callers do that first
// and pass the author it returned. The result carries the path as well as the URL, because the
// removal of older files compares paths.
QCoro::Task<std::optional<StorageService::LogoSubido>> StorageService::_uploadLogo(CompanyId empresa, QString filePath,
                                                                                  bool isDark, bool ownName,
                                                                                  QString uidAutor)
{
    const QString empresaId = empresa.value();
    try {
        const QByteArray original = readFile(filePath);
        const _ProcessedImageAsset asset = co_await _processLogoImage(original, filePath);
        const QString variant = isDark ? QStringLiteral("logo_dark") : QStringLiteral("logo_light");
        // With `ownName` the dark logo of E1 becomes empresas/E1/logo_dark.1700000000000.png,
        // otherwise empresas/E1/logo_dark.png. Both names start with "logo_dark.", which is how
        // eliminarLogosExcepto finds either kind, so the variant and its dot must stay in front.
        const QString path =
            ownName ? QStringLiteral("empresas/%1/%2.%3.%4")
                          .arg(empresaId, variant, QString::number(QDateTime::currentMSecsSinceEpoch()), asset.extension)
                    : QStringLiteral("empresas/%1/%2.%3").arg(empresaId, variant, asset.extension);
        consoleLine(QStringLiteral("📤 Subiendo logo a: ") + path);
        const platform::FileMetadataEntries metadata = {
            {QStringLiteral("empresaId"), empresaId},
            {QStringLiteral("isDark"), boolText(isDark)},
            {QStringLiteral("subidoPor"), uidAutor},
            {QStringLiteral("fechaSubida"), nowText()},
            {QStringLiteral("originalMimeType"), asset.originalMimeType},
            {QStringLiteral("processedMimeType"), asset.processedMimeType},
            {QStringLiteral("hasAlpha"), boolText(asset.hasAlpha)},
        };
        auto& storage = platform::FileStorage::instance();
        co_await storage.upload(path, asset.bytes, asset.contentType, metadata);
        const QString url = co_await storage.downloadUrl(path);
        consoleLine(QStringLiteral("✅ Logo subido: ") + url);
        // Only the URL gets the version suffix; the path stays exactly as uploaded, so it can
        // serve as the path to keep.
        co_return LogoSubido{_cacheBustedUrl(url), path};
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("❌ Error subiendo logo: ") + storageErrorText(e));
    }
    co_return std::nullopt;
}

// Removes every stored file of one variant, of either naming scheme, and leaves the other variant
// alone. The permission is checked first, and its exception is not caught here.
QCoro::Task<> StorageService::eliminarArchivoLogoEmpresa(QString empresaId, bool isDark)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa) {
        consoleLine(QStringLiteral("⚠️ Error eliminando logo específico: empresaId no válido"));
        co_return;
    }
    co_await AccessPolicy::require(*empresa, &CompanyPermissions::canEditCompanySettings, kSinPermisoLogo);
    co_await eliminarLogosExcepto(*empresa, isDark, QString());
}

QCoro::Task<std::optional<StorageService::LogoSubido>> StorageService::subirLogoEmpresaVersion(QString empresaId,
                                                                                              QString filePath,
                                                                                              bool isDark)
{
    // Checked before the access facts are loaded, so a missing file costs no lookup.
    if (!QFileInfo(filePath).isFile())
        co_return std::nullopt;
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa) {
        consoleLine(QStringLiteral("❌ Error subiendo logo: empresaId no válido"));
        co_return std::nullopt;
    }
    const AccessPolicy::Facts access = co_await AccessPolicy::in(*empresa);
    co_return co_await subirLogoEmpresaVersion(access, filePath, isDark);
}

// Uploads beside the existing logos and removes none, so the current one remains until the caller
// passes the returned path to eliminarLogosEmpresaExcepto. Taking the facts as a parameter lets
// one lookup serve both steps.
QCoro::Task<std::optional<StorageService::LogoSubido>> StorageService::subirLogoEmpresaVersion(
    AccessPolicy::Facts access, QString filePath, bool isDark)
{
    if (!QFileInfo(filePath).isFile())
        co_return std::nullopt;
    const QString uidAutor = access.require(&CompanyPermissions::canEditCompanySettings, kSinPermisoLogo);
    // The company comes from the facts themselves, so the permission just checked and the folder
    // written to always belong to the same company.
    co_return co_await _uploadLogo(access.company(), filePath, isDark, true, uidAutor);
}

QCoro::Task<> StorageService::eliminarLogosEmpresaExcepto(QString empresaId, bool isDark, QString keepPath)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa) {
        consoleLine(QStringLiteral("⚠️ Error eliminando logo específico: empresaId no válido"));
        co_return;
    }
    const AccessPolicy::Facts access = co_await AccessPolicy::in(*empresa);
    co_await eliminarLogosEmpresaExcepto(access, isDark, keepPath);
}

// The second half of a versioned upload. Call it once the new path is in use, since every other
// file of the variant is deleted; the permission is asked again because this can be called on its
// own.
QCoro::Task<> StorageService::eliminarLogosEmpresaExcepto(AccessPolicy::Facts access, bool isDark, QString keepPath)
{
    access.require(&CompanyPermissions::canEditCompanySettings, kSinPermisoLogo);
    co_await eliminarLogosExcepto(access.company(), isDark, keepPath);
}

// Does the deletion for all the logo methods and relies on them for the permission check. Storage
// errors are logged and not passed on, so a failed removal does not turn a finished upload into a
// failure.
QCoro::Task<> StorageService::eliminarLogosExcepto(CompanyId empresa, bool isDark, QString keepPath)
{
    // The dot closes the variant's name, so a file such as "logo_darker.png" would not match.
    const QString prefix = isDark ? QStringLiteral("logo_dark.") : QStringLiteral("logo_light.");
    try {
        auto& storage = platform::FileStorage::instance();
        const auto listing = co_await storage.listAll(QStringLiteral("empresas/") + empresa.value());
        for (const QString& item : listing.items) {
            const QString name = item.section(QLatin1Char('/'), -1);
            // The prefix is tested on the last path segment, but `keepPath` against the whole
            // path, so it needs the full form that _uploadLogo returns. Keeping
            // empresas/E1/logo_dark.2.png among logo_dark.1.png, logo_dark.2.png and
            // logo_light.png removes only the first.
            if (!name.startsWith(prefix) || item == keepPath)
                continue;
            co_await storage.remove(item);
            consoleLine(QStringLiteral("✅ Logo eliminado: ") + item);
        }
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("⚠️ Error eliminando logo específico: ") + storageErrorText(e));
    }
}
