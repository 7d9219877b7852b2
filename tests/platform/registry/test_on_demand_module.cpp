/*
 * Checks the loader for shared libraries that are opened only when one of their entries is first
 * asked for. Each known module must load and export its entry, a missing one must fail with a
 * sentence fit for the user, and the search folders must come in a fixed order. The tests use the
 * real built modules, so those have to be built before this runs.
 */
#include "platform/registry/on_demand_module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The modules the program loads on demand, each with an entry it must have.
struct ModuleCase {
    const char* name;
    const char* entry;
};
// Names go without the lib prefix and .so suffix: kalvento_mail is the file libkalvento_mail.so.
const ModuleCase kModules[] = {
    {"kalvento_mail", "kalvento_mail_send"},
    {"kalvento_rs256", "kalvento_verify_rs256"},
    {"kalvento_keychain", "kalvento_keychain_create"},
    {"kalvento_camera", "kalvento_camera_api"},
    {"kalvento_charts", "kalvento_charts_api"},
    {"kalvento_pdfview", "kalvento_pdfview_api"},
    {"kalvento_geolocation", "kalvento_geolocation_create"},
    {"kalvento_network", "kalvento_network_api"},
};

}  // namespace

TEST(OnDemandModule, EveryModuleLoadsFromBesideTheLibraryAndHasItsEntry)
{
    for (const ModuleCase& m : kModules) {
        platform::OnDemandModule module(QString::fromLatin1(m.name), QStringLiteral("probar"));
        EXPECT_FALSE(module.isLoaded());
        // Asking for the entry is what loads the library. The pointer is never called, so one
        // placeholder type serves for all modules.
        EXPECT_NO_THROW(module.entry<void (*)()>(m.entry)) << m.name;
        EXPECT_TRUE(module.isLoaded()) << m.name;
        // A missing entry in a loaded library raises the same exception as a missing library, so
        // callers need a single handler.
        EXPECT_THROW(module.entry<void (*)()>("no_such_entry"), platform::ModuleUnavailable) << m.name;
    }
}

TEST(OnDemandModule, AMissingModuleRaisesTheSentenceForTheUser)
{
    platform::OnDemandModule module(QStringLiteral("kalvento_not_built"), QStringLiteral("el envío de correo"));
    try {
        module.entry<void (*)()>("anything");
        FAIL() << "a missing module loaded";
    } catch (const platform::ModuleUnavailable& e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  QStringLiteral("No se pudo cargar el componente para el envío de correo: reinstale Kalvento"));
        // The sentence for the user leaves the module's name out; the detail carries it for
        // diagnosis.
        EXPECT_TRUE(e.detail().contains(QStringLiteral("kalvento_not_built"))) << e.detail().toStdString();
    }
    EXPECT_FALSE(module.isLoaded());
}

TEST(OnDemandModule, LooksFirstInTheFolderNamedByTheEnvironment)
{
    const QByteArray before = qgetenv("KALVENTO_MODULE_DIR");
    qputenv("KALVENTO_MODULE_DIR", "/nonexistent/modules");
    const QStringList folders = platform::OnDemandModule::searchFolders();
    // Put back before the first assertion, since a failing ASSERT returns at once and would leave
    // the changed value to later tests.
    qputenv("KALVENTO_MODULE_DIR", before);
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders.first(), QStringLiteral("/nonexistent/modules"));
    // Next, the folder of the code holding the loader: in the program, the
    // shared App, beside which the build puts the modules; here, this test
    // program, or the one shared copy of App's parts of the sanitized build.
    Dl_info loader{};
    // dladdr finds the binary that contains this function's address, and returns 0 if there is
    // none.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&platform::OnDemandModule::searchFolders), &loader), 0);
    const QString loaderFolder = QFileInfo(QString::fromLocal8Bit(loader.dli_fname)).absolutePath();
    // Canonical paths are compared because either folder may be reached through a symbolic link.
    EXPECT_EQ(QFileInfo(folders[1]).canonicalFilePath(), QFileInfo(loaderFolder).canonicalFilePath());
    EXPECT_TRUE(folders.contains(QDir::cleanPath(QCoreApplication::applicationDirPath())));
    const QString app = QStringLiteral(KV_BINARY_DIR "/src/app");
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/libApp.so")));
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/libkalvento_mail.so")));
}
