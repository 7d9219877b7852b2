/*
 * Finds entry points by name, first among functions linked into the program, then in a shared
 * module loaded from the first folder where loading succeeds. The linked-in table is shared by the
 * whole process and has its own mutex, while each OnDemandModule guards its own library handle.
 * Linked-in functions must be provided before the first lookup that should use them.
 */
#include "platform/registry/on_demand_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace platform {

namespace {

// The folder of the shared library (or program) this code was linked into:
// modules are built and installed beside it.
QString folderOfThisCode()
{
#if defined(Q_OS_UNIX)
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&folderOfThisCode), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QString();
}

struct LinkedIn {
    std::mutex mutex;
    QHash<QString, void (*)()> entries;  // by "module/symbol"
};

LinkedIn& linkedIn()
{
    // Built on first use, so provideLinkedIn() also works from another file's static initializer.
    static LinkedIn registry;
    return registry;
}

}  // namespace

void OnDemandModule::provideLinkedIn(const QString& baseName, const char* symbol, void (*function)())
{
    LinkedIn& registry = linkedIn();
    std::lock_guard lock(registry.mutex);
    registry.entries.insert(baseName + QLatin1Char('/') + QLatin1String(symbol), function);
}

OnDemandModule::OnDemandModule(QString baseName, QString purpose)
    : baseName_(std::move(baseName)), purpose_(std::move(purpose))
{}

// Defined here, where QLibrary is a complete type, as unique_ptr needs. Destroying a QLibrary does
// not unload the module, so entry points already handed out stay valid.
OnDemandModule::~OnDemandModule() = default;

QStringList OnDemandModule::searchFolders()
{
    QStringList folders;
    const auto add = [&folders](const QString& folder) {
        // Cleaning the path first lets duplicates match: "/opt/k/bin/../lib/kalvento" is compared
        // and stored as "/opt/k/lib/kalvento".
        if (!folder.isEmpty() && !folders.contains(QDir::cleanPath(folder)))
            folders.append(QDir::cleanPath(folder));
    };
    add(qEnvironmentVariable("KALVENTO_MODULE_DIR"));
    add(folderOfThisCode());
    // applicationDirPath() needs an application object; without one, only the folders above are
    // searched.
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        add(programDir);
        add(programDir + QStringLiteral("/../lib/kalvento"));
        add(programDir + QStringLiteral("/../PlugIns"));  // inside a macOS bundle
    }
    return folders;
}

bool OnDemandModule::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return library_ != nullptr;
}

OnDemandModule::Entry OnDemandModule::resolve(const char* symbol)
{
    {
        LinkedIn& registry = linkedIn();
        std::lock_guard lock(registry.mutex);
        if (auto* function = registry.entries.value(baseName_ + QLatin1Char('/') + QLatin1String(symbol)))
            return function;
    }
    // Held through the load, so concurrent first calls load the module once. A failed load leaves
    // library_ null, and the next call searches again.
    std::lock_guard lock(mutex_);
    const QString message = QStringLiteral("No se pudo cargar el componente para %1: reinstale Kalvento").arg(purpose_);
    if (!library_) {
        QStringList tried;
        for (const QString& folder : searchFolders()) {
            auto library = std::make_unique<QLibrary>(folder + QLatin1Char('/') + baseName_);
            if (library->load()) {
                library_ = std::move(library);
                break;
            }
            tried.append(library->errorString());
        }
        if (!library_)
            throw ModuleUnavailable(message, tried.join(QStringLiteral("; ")));
    }
    QFunctionPointer function = library_->resolve(symbol);
    if (!function)
        throw ModuleUnavailable(message, library_->errorString());
    return function;
}

}  // namespace platform
