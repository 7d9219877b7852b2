/*
 * Checks LocalFileStorage, which keeps images as files below a root folder, with their content
 * type and custom metadata beside them. The fixture places that root inside a temporary directory,
 * so tests can look next to it for anything that escaped. Uploads are read back through metadata,
 * listing and download URL, while refused paths, links, contents and sizes are compared by error
 * code and then checked for leftovers. The last test covers the registration that makes this
 * storage the program's FileStorage.
 */
#include "platform/storage/local_file_storage.h"

#include "platform/app_info/data_location.h"
#include "platform/registry/plugin_registry.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

using platform::FileMetadataEntries;
using platform::LocalFileStorage;
using platform::StorageError;

namespace {

// Encodes a one-colour picture in memory through the Qt plugin for the given format, so the tests
// need no image files. Different sizes give different bytes, which lets a test tell two uploads
// apart.
QByteArray encodedImage(const char* format, int w = 8, int h = 6)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class LocalFileStorageTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // temporary directory. The root is a subfolder of that directory, which leaves room beside it
    // for the escape tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.filePath(QStringLiteral("storage"));
        storage_ = std::make_unique<LocalFileStorage>(root_);
    }

    // Returns the code of the StorageError. If nothing is thrown it records a failure and returns
    // an empty string, so the caller's comparison fails as well; other exception types pass
    // through.
    QString expectStorageError(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const StorageError& e) {
            return e.code();
        }
        ADD_FAILURE() << "no StorageError";
        return {};
    }

    // Declared first and so destroyed last: the storage is gone before its files are deleted.
    QTemporaryDir dir_;
    QString root_;
    std::unique_ptr<LocalFileStorage> storage_;
};

TEST_F(LocalFileStorageTest, UploadReadListAndDeleteRoundTrip)
{
    const QByteArray png = encodedImage("PNG");
    // The keys are deliberately not in alphabetical order, so the comparison further down would
    // notice a store that sorts them.
    const FileMetadataEntries meta = {{QStringLiteral("empresaId"), QStringLiteral("e1")},
                                      {QStringLiteral("subidoPor"), QStringLiteral("u1")},
                                      {QStringLiteral("hasAlpha"), QStringLiteral("false")}};
    const auto info = testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo_light.png"), png,
                                                        QStringLiteral("image/png"), meta));
    EXPECT_EQ(info.fullPath, QStringLiteral("empresas/e1/logo_light.png"));
    EXPECT_EQ(info.contentType, QStringLiteral("image/png"));
    EXPECT_EQ(info.size, png.size());

    // A second file and a sub-folder, to see the listing keep to one level.
    testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo_dark.jpg"), encodedImage("JPEG"), {}, {}));
    testsupport::run(storage_->upload(QStringLiteral("empresas/e1/sub/x.png"), png, {}, {}));

    const auto stored = testsupport::run(storage_->metadata(QStringLiteral("empresas/e1/logo_light.png")));
    EXPECT_EQ(stored.customMetadata, meta);  // same keys, same order
    EXPECT_EQ(stored.contentType, QStringLiteral("image/png"));
    EXPECT_EQ(testsupport::run(storage_->read(QStringLiteral("empresas/e1/logo_light.png"))), png);

    // The URL of a local storage is a file URL, so it can be turned back into a path and opened
    // without the storage.
    const QString url = testsupport::run(storage_->downloadUrl(QStringLiteral("empresas/e1/logo_light.png")));
    QFile viaUrl(QUrl(url).toLocalFile());
    ASSERT_TRUE(viaUrl.open(QIODevice::ReadOnly)) << url.toStdString();
    EXPECT_EQ(viaUrl.readAll(), png);

    // Items and prefixes are full paths from the root, not bare names. The light logo was uploaded
    // first but is listed second, so the order is by name. The file in "sub" shows only as a
    // prefix.
    const auto listing = testsupport::run(storage_->listAll(QStringLiteral("empresas/e1")));
    EXPECT_EQ(listing.items,
              QStringList({QStringLiteral("empresas/e1/logo_dark.jpg"), QStringLiteral("empresas/e1/logo_light.png")}));
    EXPECT_EQ(listing.prefixes, QStringList({QStringLiteral("empresas/e1/sub")}));
    // The hidden metadata tree never shows up as a folder of the root.
    EXPECT_EQ(testsupport::run(storage_->listAll(QString())).prefixes, QStringList({QStringLiteral("empresas")}));
    // A folder that does not exist lists as empty and is no error, unlike a missing file in remove
    // or downloadUrl.
    EXPECT_TRUE(testsupport::run(storage_->listAll(QStringLiteral("nada/aqui"))).items.isEmpty());

    testsupport::run(storage_->remove(QStringLiteral("empresas/e1/logo_light.png")));
    EXPECT_EQ(testsupport::run(storage_->listAll(QStringLiteral("empresas/e1"))).items,
              QStringList({QStringLiteral("empresas/e1/logo_dark.jpg")}));
    // Removing the same file again is reported, not silently accepted.
    EXPECT_EQ(expectStorageError([&] { testsupport::run(storage_->remove(QStringLiteral("empresas/e1/logo_light.png"))); }),
              QStringLiteral("object-not-found"));
    EXPECT_EQ(expectStorageError([&] { testsupport::run(storage_->downloadUrl(QStringLiteral("empresas/e1/none.png"))); }),
              QStringLiteral("object-not-found"));
}

TEST_F(LocalFileStorageTest, ContentTypeComesFromTheDecodedImageNotTheNameOrHint)
{
    // The name and the hint both say JPEG but the bytes are PNG, and the bytes win. The second
    // upload is the reverse case.
    const auto info = testsupport::run(storage_->upload(QStringLiteral("perfiles/profile_u1.jpg"), encodedImage("PNG"),
                                                        QStringLiteral("image/jpeg"), {}));
    EXPECT_EQ(info.contentType, QStringLiteral("image/png"));
    const auto jpeg = testsupport::run(storage_->upload(QStringLiteral("perfiles/profile_u2.png"), encodedImage("JPEG"),
                                                        QStringLiteral("image/png"), {}));
    EXPECT_EQ(jpeg.contentType, QStringLiteral("image/jpeg"));
}

TEST_F(LocalFileStorageTest, UploadToTheSamePathReplacesTheFile)
{
    const QString path = QStringLiteral("trabajadores/e1/t1/foto.jpg");
    testsupport::run(storage_->upload(path, encodedImage("JPEG", 4, 4), {}, {{QStringLiteral("v"), QStringLiteral("1")}}));
    const QByteArray second = encodedImage("JPEG", 9, 9);
    // Both parts must be replaced: new bytes with the old metadata, or the other way round, would
    // fail one of the two checks below.
    testsupport::run(storage_->upload(path, second, {}, {{QStringLiteral("v"), QStringLiteral("2")}}));
    EXPECT_EQ(testsupport::run(storage_->read(path)), second);
    EXPECT_EQ(testsupport::run(storage_->metadata(path)).customValue(QStringLiteral("v")), QStringLiteral("2"));
}

TEST_F(LocalFileStorageTest, RefusesPathsThatCouldLeaveTheRoot)
{
    // A sibling of the root. For example "../outside/x.png" taken from the root would land here,
    // so the folder must still be missing at the end.
    const QString outside = dir_.filePath(QStringLiteral("outside"));
    // Each entry is refused as it stands and not cleaned up into a valid path. Besides plain ".."
    // steps there are percent-encoded and backslash forms, hidden names, a drive letter, an
    // embedded null, look-alike characters, a space and a name that is too long.
    const QStringList bad = {
        QString(),
        QStringLiteral("/etc/passwd.png"),
        QStringLiteral("../outside/x.png"),
        QStringLiteral("a/../../outside/x.png"),
        QStringLiteral(".."),
        QStringLiteral("a/./x.png"),
        QStringLiteral("a//x.png"),
        QStringLiteral("a/"),
        QStringLiteral("%2e%2e/outside/x.png"),
        QStringLiteral("..%2foutside%2fx.png"),
        QStringLiteral("a\\..\\..\\outside\\x.png"),
        QStringLiteral(".meta/a/x.png.json"),
        QStringLiteral("a/.hidden.png"),
        QStringLiteral("C:/outside/x.png"),
        QStringLiteral("a/x\u0000.png"),
        QStringLiteral("a/\u2024\u2024/x.png"),  // one-dot leaders that look like ".."
        QStringLiteral("a/x y.png"),
        QString(300, QLatin1Char('a')),
    };
    // A valid image, so the path is the only possible reason for a refusal.
    const QByteArray png = encodedImage("PNG");
    for (const QString& path : bad) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(expectStorageError([&] { testsupport::run(storage_->upload(path, png, {}, {})); }),
                  QStringLiteral("invalid-path"));
        EXPECT_EQ(expectStorageError([&] { testsupport::run(storage_->remove(path)); }), QStringLiteral("invalid-path"));
    }
    EXPECT_FALSE(QDir(outside).exists());
    EXPECT_EQ(expectStorageError([&] { testsupport::run(storage_->listAll(QStringLiteral("../"))); }),
              QStringLiteral("invalid-path"));
}

TEST_F(LocalFileStorageTest, RefusesASymbolicLinkOutOfTheRoot)
{
    // The paths used here contain no forbidden text, so checking the string alone would accept
    // them. The links have to be noticed on disk.
    const QString outside = dir_.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/empresas")));
    ASSERT_TRUE(QFile::link(outside, root_ + QStringLiteral("/empresas/e1")));
    // The target does not exist. Writing through such a link would create it, which is why the
    // test ends by checking that secret.png is still missing.
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("secret.png")), root_ + QStringLiteral("/empresas/f.png")));

    EXPECT_EQ(expectStorageError([&] {
                  testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo.png"), encodedImage("PNG"), {}, {}));
              }),
              QStringLiteral("invalid-path"));
    EXPECT_EQ(expectStorageError([&] {
                  testsupport::run(storage_->upload(QStringLiteral("empresas/f.png"), encodedImage("PNG"), {}, {}));
              }),
              QStringLiteral("invalid-path"));
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("secret.png"))));
}

TEST_F(LocalFileStorageTest, RefusesWhatDoesNotDecodeAsAnAcceptedImage)
{
    // Cutting the PNG at 40 bytes keeps the 8 byte signature and the 25 byte IHDR chunk but no
    // complete pixel data. Checking only the start of the file would therefore accept it, while
    // decoding it fails.
    const QByteArray png = encodedImage("PNG");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"text", QByteArrayLiteral("hola, esto no es una imagen")},
        {"empty", QByteArray()},
        {"truncated png", png.left(40)},
        {"png header only", png.left(8)},
        {"svg", QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                  "<rect width='4' height='4'/></svg>")},
        {"html", QByteArrayLiteral("<html><script>alert(1)</script></html>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expectStorageError([&] {
                      testsupport::run(storage_->upload(QStringLiteral("empresas/e1/logo_light.png"), c.bytes,
                                                        QStringLiteral("image/png"), {}));
                  }),
                  QStringLiteral("invalid-image"));
    }
    // All cases used a path in this folder, so an empty listing shows that no refused upload left
    // a file there.
    EXPECT_TRUE(testsupport::run(storage_->listAll(QStringLiteral("empresas/e1"))).items.isEmpty());
}

TEST_F(LocalFileStorageTest, RefusesAFileOverTheSizeLimit)
{
    // The second argument lowers the size limit to 64. PNG signature, IHDR, IEND and the framing
    // of one data chunk already take 8 + 25 + 12 + 12 = 57 bytes, and 64 by 64 pixels do not fit
    // in the remaining 7.
    LocalFileStorage small(root_, 64);
    EXPECT_EQ(expectStorageError([&] {
                  testsupport::run(small.upload(QStringLiteral("a/x.png"), encodedImage("PNG", 64, 64), {}, {}));
              }),
              QStringLiteral("quota-exceeded"));
}

}  // namespace

namespace {

TEST(LocalFileStorageRegistration, ServesFilesFromTheDataDirectory)
{
    // Starts with no FileStorage in place, so the instance found below must come from the
    // registration under test.
    platform::ScopedService<platform::FileStorage> restore(nullptr);
    platform::PluginRegistrar registrar(QStringLiteral("LocalFileStorage"), platform::PluginKind::CloudFileStorage);
    platform::registerLocalFileStorage(registrar);
    ASSERT_TRUE(registrar.providedService());
    // The pointer form of dynamic_cast gives null for another type, which the next line reports
    // before the pointer is used.
    auto* storage = dynamic_cast<LocalFileStorage*>(&platform::FileStorage::instance());
    ASSERT_NE(storage, nullptr);
    // Only the path is compared. The test uploads nothing, since this root lies in the program's
    // data directory and not in a temporary one.
    EXPECT_EQ(storage->rootDirectory(), QDir(platform::dataDirectory()).filePath(QStringLiteral("storage")));
}

}  // namespace
