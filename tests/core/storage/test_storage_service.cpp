/*
 * Checks StorageService, which takes a picked image file, validates and processes it, and stores
 * it under a path built from company, worker or user ids. The fixture registers storage, accounts,
 * clock and database, so the signed-in user, the upload time and the company's owner are all
 * known. Tests write picked files to a temporary folder, call the service, and then inspect the
 * stored files directly through the underlying local storage. The helper tests reach the private
 * image functions through StorageServiceTestAccess instead.
 */
#include "services/storage_service.h"

#include "errors/app_exception.h"

#include "platform/accounts/account_service.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/local_file_storage.h"
#include "platform/store/database.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

// Reaches the image helpers, which are private to the service.
struct StorageServiceTestAccess {
    static QString normalizeExtension(const QString& p) { return StorageService::_normalizeExtension(p); }
    static QString inferMime(const QString& e) { return StorageService::_inferMimeTypeFromExtension(e); }
    static QString cacheBusted(const QString& u) { return StorageService::_cacheBustedUrl(u); }
    static QImage resize(const QImage& i, int w, int h) { return StorageService::_resizeWithinBounds(i, w, h); }
    static bool hasAlpha(const QImage& i) { return StorageService::_imageHasAlpha(i); }
    // The logo step is asynchronous; running it to completion here lets tests compare a plain
    // asset.
    static _ProcessedImageAsset logo(const QByteArray& b, const QString& p)
    {
        return testsupport::run(StorageService::_processLogoImage(b, p));
    }
};

namespace {

using Access = StorageServiceTestAccess;
using platform::FileMetadataEntries;

// Only currentUser carries meaning here; the remaining operations finish at once with empty
// results to satisfy the interface.
class FakeAccounts final : public platform::AccountService {
public:
    // Empty means nobody is signed in. Tests set or reset it directly to change the user between
    // calls.
    std::optional<platform::AccountUser> user;

    std::optional<platform::AccountUser> currentUser() const override { return user; }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override { co_return; }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}
};

// The local storage, with uploads that fail on demand as a lost connection would.
class FlakyStorage final : public platform::FileStorage {
public:
    explicit FlakyStorage(QString root) : inner(std::move(root)) {}
    // Public so that tests can list and read stored files without going through the service under
    // test.
    platform::LocalFileStorage inner;
    bool failUploads = false;

    QCoro::Task<platform::StoredFileInfo> upload(QString path, QByteArray bytes, QString type,
                                                 FileMetadataEntries meta) override
    {
        // This is a plain function that hands back inner's task, not a coroutine, so the error is
        // thrown at the call itself and nothing reaches the disk.
        if (failUploads)
            throw platform::StorageError(QStringLiteral("io-error"), QStringLiteral("connection lost"));
        return inner.upload(path, bytes, type, meta);
    }
    QCoro::Task<QString> downloadUrl(QString path) override { return inner.downloadUrl(path); }
    QCoro::Task<platform::StoredFileInfo> metadata(QString path) override { return inner.metadata(path); }
    QCoro::Task<QByteArray> read(QString path) override { return inner.read(path); }
    QCoro::Task<platform::StorageListResult> listAll(QString folder) override { return inner.listAll(folder); }
    QCoro::Task<> remove(QString path) override { return inner.remove(path); }
};

// The colour is fully opaque, so even an ARGB32 image starts without transparency. A single colour
// also compresses very well as PNG, which keeps large test pictures within byte limits.
QImage solid(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(QColor(30, 90, 200));
    return image;
}

// The format argument alone decides the content, so a test can pair it with a misleading file
// name. A failed save shows up as an empty or unusable array, not as an exception.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bytes that cannot be decoded give a null image of size 0x0, so a comparison fails cleanly.
QSize decodedSize(const QByteArray& bytes)
{
    return QImage::fromData(bytes).size();
}

// The single-digit month, day, minute and second and the non-zero milliseconds make zero padding
// and the fraction visible in the formatted upload time.
const QDateTime kNow(QDate(2025, 3, 7), QTime(14, 5, 9, 123), QTimeZone::utc());

class StorageServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running without a usable folder.
        ASSERT_TRUE(dir_.isValid());
        accounts_->user = platform::AccountUser{};
        accounts_->user->uid = QStringLiteral("u1");
        // u1 owns e1: every right there.
        testsupport::run(db_->doc(QStringLiteral("empresas/e1")).set({{QStringLiteral("superAdminUid"), QStringLiteral("u1")}}));
    }

    // Files go under "picked/", beside the storage root and not inside it, so listings of stored
    // files never include the source. The folder is created first because QFile does not create
    // missing parents, and the file is closed on return, before the service reads it.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(QStringLiteral("picked/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Entries are full paths from the storage root, such as "empresas/e1/logo_dark.jpg", not bare
    // names.
    QStringList files(const QString& folder)
    {
        return testsupport::run(storage_->inner.listAll(folder)).items;
    }
    QByteArray stored(const QString& path) { return testsupport::run(storage_->inner.read(path)); }

    // Must stay first: storage_ takes its root from this folder, and reverse destruction removes
    // the folder after everything that uses it.
    QTemporaryDir dir_;
    std::shared_ptr<FlakyStorage> storage_ = std::make_shared<FlakyStorage>(dir_.filePath(QStringLiteral("storage")));
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(kNow);
    // Each scope follows the service it registers. All of them are in place before SetUp runs,
    // since members are constructed first.
    platform::ScopedService<platform::FileStorage> storageScope_{storage_};
    platform::ScopedService<platform::AccountService> accountsScope_{accounts_};
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    platform::ScopedService<cloud::Database> dbScope_{db_};
};

TEST(StorageServiceHelpers, ExtensionsTypesAndCacheBusting)
{
    // Only a dot inside the last path part, and not at its start, begins an extension: ".oculto"
    // and "/tmp/dir.v2/foto" have none and fall back to png. "copia.tar.GZ" keeps what follows the
    // last dot, in lower case. An extension without a known image type, such as heic, is kept but
    // described as a generic byte stream.
    const struct {
        const char* path;
        const char* extension;
        const char* type;
    } cases[] = {
        {"/home/ana/Foto.JPEG", "jpg", "image/jpeg"},
        {"foto.Png", "png", "image/png"},
        {"foto.webp", "webp", "image/webp"},
        {"foto.heic", "heic", "application/octet-stream"},
        {"foto", "png", "image/png"},
        {"/tmp/.oculto", "png", "image/png"},
        {"/tmp/dir.v2/foto", "png", "image/png"},
        {"copia.tar.GZ", "gz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString extension = Access::normalizeExtension(QString::fromUtf8(c.path));
        EXPECT_EQ(extension, QString::fromUtf8(c.extension));
        EXPECT_EQ(Access::inferMime(extension), QString::fromUtf8(c.type));
    }
    // The type lookup handles upper case and the long spelling by itself, without relying on the
    // normalising step before it.
    EXPECT_EQ(Access::inferMime(QStringLiteral("JPEG")), QStringLiteral("image/jpeg"));

    // No fixture here, so the clock that supplies the version number is registered for this test
    // alone.
    platform::ScopedService<platform::Clock> clock(std::make_shared<platform::ManualClock>(kNow));
    const QString ms = QString::number(kNow.toMSecsSinceEpoch());
    // The version is joined with "?" when the address has no query yet and with "&" when it has
    // one; a second "?" would spoil the existing parameter.
    EXPECT_EQ(Access::cacheBusted(QStringLiteral("file:///s/logo.png")), QStringLiteral("file:///s/logo.png?v=") + ms);
    EXPECT_EQ(Access::cacheBusted(QStringLiteral("https://x/logo.png?alt=media")),
              QStringLiteral("https://x/logo.png?alt=media&v=") + ms);
}

TEST(StorageServiceHelpers, ResizeKeepsTheAspectWithinBounds)
{
    // Both sides are scaled by the factor of the tighter one: 400x300 by 160/400 gives 160x120,
    // and 161x100 gives a height of 99.4, stored as 99. Pictures already within bounds are not
    // enlarged. For 600x2 the height works out at 0.53 and must become 1, since a side of 0 would
    // leave no image.
    const struct {
        QSize source;
        QSize expected;
    } cases[] = {
        {{400, 300}, {160, 120}},
        {{300, 400}, {120, 160}},
        {{200, 200}, {160, 160}},
        {{100, 80}, {100, 80}},
        {{160, 160}, {160, 160}},
        {{161, 100}, {160, 99}},
        {{600, 2}, {160, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height());
        EXPECT_EQ(Access::resize(solid(c.source.width(), c.source.height()), 160, 160).size(), c.expected);
    }
}

TEST(StorageServiceHelpers, AlphaMeansAPixelBelowFullOpacity)
{
    EXPECT_FALSE(Access::hasAlpha(solid(4, 4)));
    // Having an alpha channel is not enough; each pixel here is still at 255.
    QImage argb = solid(4, 4, QImage::Format_ARGB32);
    EXPECT_FALSE(Access::hasAlpha(argb));
    // One step below full opacity, in the last pixel of the last row, so a scan that stops early
    // or tolerates near-opaque values fails.
    argb.setPixelColor(3, 3, QColor(30, 90, 200, 254));
    EXPECT_TRUE(Access::hasAlpha(argb));
}

TEST_F(StorageServiceTest, WorkerPhotoIsBoundedReEncodedAndDescribed)
{
    // At 4000x3000 the longer side is cut to 1600, a factor of 0.4, which gives the 1600x1200
    // expected below. The PNG becomes a JPEG named "foto.jpg", whatever the picked file was
    // called.
    const QString picked = writeFile(QStringLiteral("grande.png"), encoded(solid(4000, 3000), "PNG"));
    const auto url = testsupport::run(
        StorageService::subirFotoTrabajador(QStringLiteral("e1"), QStringLiteral("t1"), picked));
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(files(QStringLiteral("trabajadores/e1/t1")), QStringList({QStringLiteral("trabajadores/e1/t1/foto.jpg")}));
    const QByteArray jpeg = stored(QStringLiteral("trabajadores/e1/t1/foto.jpg"));
    EXPECT_EQ(decodedSize(jpeg), QSize(1600, 1200));
    // Compared as local paths because toLocalFile ignores the query, so a version parameter on
    // either address makes no difference.
    EXPECT_EQ(QUrl(*url).toLocalFile(), QUrl(testsupport::run(storage_->downloadUrl(
                                                   QStringLiteral("trabajadores/e1/t1/foto.jpg"))))
                                            .toLocalFile());

    const auto info = testsupport::run(storage_->metadata(QStringLiteral("trabajadores/e1/t1/foto.jpg")));
    EXPECT_EQ(info.contentType, QStringLiteral("image/jpeg"));
    // The comparison covers every entry and its order, so adding or moving a metadata field in the
    // service means changing this list. originalSize is the size of the picked file,
    // compressedSize that of the stored JPEG.
    const FileMetadataEntries expected = {
        {QStringLiteral("empresaId"), QStringLiteral("e1")},
        {QStringLiteral("trabajadorId"), QStringLiteral("t1")},
        {QStringLiteral("subidoPor"), QStringLiteral("u1")},
        {QStringLiteral("fechaSubida"), QStringLiteral("2025-03-07T14:05:09.123")},
        {QStringLiteral("originalSize"), QString::number(QFileInfo(picked).size())},
        {QStringLiteral("compressedSize"), QString::number(jpeg.size())},
        {QStringLiteral("originalMimeType"), QStringLiteral("image/png")},
        {QStringLiteral("processedMimeType"), QStringLiteral("image/jpeg")},
        {QStringLiteral("hasAlpha"), QStringLiteral("false")},
    };
    EXPECT_EQ(info.customMetadata, expected);

    // A small photo is re-encoded without resizing; the profile photo takes its own path.
    const QString small = writeFile(QStringLiteral("perfil"), encoded(solid(1000, 800), "PNG"));
    // The caller gives no id: the target name is built from the signed-in user's uid. The picked
    // name has no extension, so recognising the picture depends on its content.
    const auto profileUrl = testsupport::run(StorageService::subirFotoPerfil(small));
    ASSERT_TRUE(profileUrl.has_value());
    EXPECT_EQ(decodedSize(stored(QStringLiteral("perfiles/profile_u1.jpg"))), QSize(1000, 800));
    // Relies on uid being the first metadata entry of a profile photo.
    EXPECT_EQ(testsupport::run(storage_->metadata(QStringLiteral("perfiles/profile_u1.jpg"))).customMetadata.first(),
              qMakePair(QStringLiteral("uid"), QStringLiteral("u1")));
}

TEST_F(StorageServiceTest, FileThatIsNotAnImageIsRefusedAndNothingIsStored)
{
    // The name promises a JPEG but the content is a script, so the refusal has to come from
    // decoding. It is reported as an empty result, not as an exception.
    const QString fake = writeFile(QStringLiteral("foto.jpg"), QByteArrayLiteral("#!/bin/sh\nrm -rf /\n"));
    EXPECT_FALSE(testsupport::run(StorageService::subirFotoTrabajador(QStringLiteral("e1"), QStringLiteral("t1"), fake)));
    EXPECT_FALSE(testsupport::run(StorageService::subirFotoPerfil(fake)));
    EXPECT_FALSE(testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1"), fake, false)));
    // Listing from the storage root shows that not even a folder was created by the three
    // attempts.
    EXPECT_TRUE(testsupport::run(storage_->inner.listAll(QString())).prefixes.isEmpty());
}

TEST_F(StorageServiceTest, ChecksComeFirstAndOnlySomeRaise)
{
    const QString picked = writeFile(QStringLiteral("foto.png"), encoded(solid(10, 10), "PNG"));
    const QString missing = dir_.filePath(QStringLiteral("no-existe.png"));
    // The file check precedes the id check. With a missing file an empty company id goes
    // unnoticed, while the same empty id with an existing file raises further down.
    EXPECT_FALSE(testsupport::run(StorageService::subirFotoTrabajador(QStringLiteral("e1"), QStringLiteral("t1"), missing)));
    EXPECT_FALSE(testsupport::run(StorageService::subirLogoEmpresa(QString(), missing, false)));  // no file: no raise
    // For a worker photo an empty id yields an empty result, unlike the logo upload, which raises
    // for an empty company.
    EXPECT_FALSE(testsupport::run(StorageService::subirFotoTrabajador(QString(), QStringLiteral("t1"), picked)));
    EXPECT_FALSE(testsupport::run(StorageService::subirFotoTrabajador(QStringLiteral("e1"), QString(), picked)));
    // Ids that are not one path segment never address another folder.
    EXPECT_FALSE(testsupport::run(
        StorageService::subirFotoTrabajador(QStringLiteral("e1"), QStringLiteral("../../empresas/e2"), picked)));
    EXPECT_FALSE(testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1/../e2"), picked, false)));
    EXPECT_TRUE(testsupport::run(storage_->inner.listAll(QString())).prefixes.isEmpty());

    try {
        // ADD_FAILURE runs if the call returns normally, since a try block that caught nothing
        // would otherwise pass silently.
        testsupport::run(StorageService::subirLogoEmpresa(QString(), picked, false));
        ADD_FAILURE() << "no exception";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ID de empresa no puede estar vacío"));
    }
    // From here on nobody is signed in. The worker photo reports this through an error code, the
    // profile photo and logo through a message.
    accounts_->user.reset();
    try {
        testsupport::run(StorageService::subirFotoTrabajador(QStringLiteral("e1"), QStringLiteral("t1"), picked));
        ADD_FAILURE() << "no exception";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
    // Two lambdas have two distinct types, so both are wrapped in std::function to fit in one
    // braced list.
    for (auto task : {std::function([&] { testsupport::run(StorageService::subirFotoPerfil(picked)); }),
                      std::function([&] { testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1"), picked, true)); })}) {
        try {
            task();
            ADD_FAILURE() << "no exception";
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Usuario no autenticado"));
        }
    }
}

TEST_F(StorageServiceTest, LogoWithinLimitsKeepsItsBytesLargerOnesBecomePng)
{
    // Exactly at the side limit, so the size check must accept 1800 itself.
    QImage transparent = solid(1800, 1800, QImage::Format_ARGB32);
    const QByteArray opaquePng = encoded(transparent, "PNG");
    // Makes sure the byte limit is not what decides here; otherwise unchanged bytes could not be
    // expected.
    ASSERT_LE(opaquePng.size(), StorageService::kLogoMaxBytes);
    auto asset = Access::logo(opaquePng, QStringLiteral("logo.png"));
    EXPECT_EQ(asset.bytes, opaquePng);
    EXPECT_FALSE(asset.hasAlpha);
    // Transparency is judged by pixels and not by format: the previous asset was also ARGB32 and
    // reported none.
    transparent.setPixelColor(0, 0, QColor(0, 0, 0, 254));
    EXPECT_TRUE(Access::logo(encoded(transparent, "PNG"), QStringLiteral("logo.png")).hasAlpha);

    // One pixel too wide: 1000 * 1800 / 1801 is 999.4, so the height drops to 999.
    asset = Access::logo(encoded(solid(1801, 1000), "PNG"), QStringLiteral("logo.png"));
    EXPECT_EQ(decodedSize(asset.bytes), QSize(1800, 999));

    // A small bitmap goes up as it is; one over the byte limit becomes a PNG
    // though its sides are within the bound.
    const QByteArray smallBmp = encoded(solid(100, 100), "BMP");
    asset = Access::logo(smallBmp, QStringLiteral("logo.bmp"));
    EXPECT_EQ(asset.bytes, smallBmp);
    EXPECT_EQ(asset.extension, QStringLiteral("bmp"));
    const QByteArray heavy = encoded(solid(1000, 800), "BMP");
    // Confirms that the bitmap really exceeds the byte limit, since its 1000x800 sides alone would
    // not cause a conversion.
    ASSERT_GT(heavy.size(), StorageService::kLogoMaxBytes);
    asset = Access::logo(heavy, QStringLiteral("logo.bmp"));
    EXPECT_EQ(asset.extension, QStringLiteral("png"));
    EXPECT_EQ(asset.contentType, QStringLiteral("image/png"));
    // The original type still describes the picked bitmap, for which no specific image type is
    // given, while contentType describes the new PNG.
    EXPECT_EQ(asset.originalMimeType, QStringLiteral("application/octet-stream"));
    // The reader detects the format from the bytes, so a bitmap merely relabelled as png would
    // fail. The buffer points into asset, which must not be reassigned while the buffer is in use.
    QBuffer pngBuffer(&asset.bytes);
    EXPECT_EQ(QImageReader(&pngBuffer).format(), QByteArray("png"));
    EXPECT_EQ(decodedSize(asset.bytes), QSize(1000, 800));
}

TEST_F(StorageServiceTest, NewLogoReplacesTheVariantAndKeepsTheOther)
{
    // Both variants are placed directly in storage as .jpg, so the new light logo ends up under a
    // different name and cannot replace the old one just by overwriting it.
    testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo_light.jpg"), encoded(solid(20, 20), "JPEG"), {}, {}));
    testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo_dark.jpg"), encoded(solid(20, 20), "JPEG"), {}, {}));

    // 3000x1000 exceeds the side limit and is scaled by 0.6 to 1800x600, which also turns the JPEG
    // into a PNG.
    const QString picked = writeFile(QStringLiteral("logo.jpg"), encoded(solid(3000, 1000), "JPEG"));
    const auto url = testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1"), picked, false));
    ASSERT_TRUE(url.has_value());
    // A replaced logo can keep the same path, so the version from the clock is what makes its
    // address differ from one upload to the next.
    EXPECT_TRUE(url->endsWith(QStringLiteral("?v=") + QString::number(kNow.toMSecsSinceEpoch())));
    EXPECT_EQ(files(QStringLiteral("empresas/e1")),
              QStringList({QStringLiteral("empresas/e1/logo_dark.jpg"), QStringLiteral("empresas/e1/logo_light.png")}));
    EXPECT_EQ(decodedSize(stored(QStringLiteral("empresas/e1/logo_light.png"))), QSize(1800, 600));
    const auto info = testsupport::run(storage_->metadata(QStringLiteral("empresas/e1/logo_light.png")));
    EXPECT_EQ(info.customValue(QStringLiteral("isDark")), QStringLiteral("false"));
    EXPECT_EQ(info.customValue(QStringLiteral("originalMimeType")), QStringLiteral("image/jpeg"));

    // The flag selects the variant: true removes the dark logo and must leave the light one alone.
    testsupport::run(StorageService::eliminarArchivoLogoEmpresa(QStringLiteral("e1"), true));
    EXPECT_EQ(files(QStringLiteral("empresas/e1")), QStringList({QStringLiteral("empresas/e1/logo_light.png")}));
}

// A stored logo's name says what it is, whatever the picked file was
// called: a picture named as a page or a script is kept as a picture.
TEST_F(StorageServiceTest, LogoKeepsOnlyTheImageExtensionOfItsContent)
{
    // Each row gives the picked name, the real format of the content and the extension expected in
    // storage. For "logo.jpeg.html" with PNG content neither part of the name counts.
    const struct {
        const char* picked;
        const char* format;
        const char* stored;
    } cases[] = {
        {"logo.html", "PNG", "png"}, {"logo.svg", "JPEG", "jpg"}, {"logo.png", "JPEG", "jpg"},
        {"logo", "BMP", "bmp"},      {"logo.js", "PNG", "png"},   {"logo.jpeg.html", "PNG", "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        const QByteArray bytes = encoded(solid(40, 20), c.format);
        // An empty array would mean the format could not be written, and the checks after it would
        // then fail for the wrong reason.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(Access::logo(bytes, QString::fromLatin1(c.picked)).extension, QString::fromLatin1(c.stored));
        const QString picked = writeFile(QString::fromLatin1(c.picked), bytes);
        ASSERT_TRUE(testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1"), picked, true)));
        // The rounds share one company folder, so a single entry also proves that the previous
        // round's file is gone: after "logo.svg" only the .jpg remains, not the .png before it.
        EXPECT_EQ(files(QStringLiteral("empresas/e1")),
                  QStringList{QStringLiteral("empresas/e1/logo_dark.") + QString::fromLatin1(c.stored)});
    }
}

TEST_F(StorageServiceTest, LogoReplacementThatFailsKeepsTheOldLogo)
{
    const QByteArray old = encoded(solid(20, 20), "JPEG");
    testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo_light.jpg"), old, {}, {}));
    const QString picked = writeFile(QStringLiteral("logo.png"), encoded(solid(40, 40), "PNG"));

    // The new logo is a .png and the old one a .jpg, so the old file has to be removed separately.
    // Were that done before the upload succeeded, this failure would leave the company without a
    // logo.
    storage_->failUploads = true;
    EXPECT_FALSE(testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1"), picked, false)));
    storage_->failUploads = false;
    EXPECT_EQ(files(QStringLiteral("empresas/e1")), QStringList({QStringLiteral("empresas/e1/logo_light.jpg")}));
    EXPECT_EQ(stored(QStringLiteral("empresas/e1/logo_light.jpg")), old);

    // Same extension: a refused file does not overwrite the stored one either.
    const QString broken = writeFile(QStringLiteral("roto.jpg"), old.left(old.size() / 3));
    // Uploads work again by now, so the refusal comes from the picture itself: a JPEG cut to a
    // third of its bytes.
    EXPECT_FALSE(testsupport::run(StorageService::subirLogoEmpresa(QStringLiteral("e1"), broken, false)));
    EXPECT_EQ(stored(QStringLiteral("empresas/e1/logo_light.jpg")), old);
}

TEST_F(StorageServiceTest, DeletingWorkerPhotosRemovesEveryFileOfTheWorker)
{
    // Two names in one folder, so removing just the usual "foto.jpg" is not enough. The content
    // plays no part here.
    for (const char* name : {"foto.jpg", "foto.png"})
        testsupport::run(storage_->upload(QStringLiteral("trabajadores/e1/t1/") + QLatin1String(name),
                                          encoded(solid(8, 8), "PNG"), {}, {}));
    testsupport::run(storage_->upload(QStringLiteral("trabajadores/e1/t2/foto.jpg"), encoded(solid(8, 8), "PNG"), {}, {}));
    testsupport::run(StorageService::eliminarFotoTrabajador(QStringLiteral("e1"), QStringLiteral("t1")));
    EXPECT_TRUE(files(QStringLiteral("trabajadores/e1/t1")).isEmpty());
    EXPECT_EQ(files(QStringLiteral("trabajadores/e1/t2")).size(), 1);
    // Joined into a path, ".." would lead above the company's folder and an empty id would address
    // all its workers. Both are ignored without raising, and the other worker's photo must still
    // be there afterwards.
    for (const QString& bad : {QStringLiteral(".."), QString()})
        EXPECT_NO_THROW(testsupport::run(StorageService::eliminarFotoTrabajador(QStringLiteral("e1"), bad)));
    EXPECT_EQ(files(QStringLiteral("trabajadores/e1/t2")).size(), 1);
}

}  // namespace
