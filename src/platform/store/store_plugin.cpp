#include "platform/app_info/data_location.h"
#include "platform/notices/repair_notices.h"
#include "platform/registry/plugin_registry.h"
#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/sqlite_document_store.h"

#include <QFileInfo>

#include <memory>
#include <utility>

namespace platform {

namespace {

// The store startOpeningDataFileAhead began, until the registration takes it.
std::shared_ptr<cloud::SqliteDocumentStore>& storeOpenedAhead()
{
    static std::shared_ptr<cloud::SqliteDocumentStore> store;
    return store;
}

std::shared_ptr<cloud::SqliteDocumentStore> startOpening(const QString& file)
{
    auto store = std::make_shared<cloud::SqliteDocumentStore>(file);
    store->startOpening();
    return store;
}

}  // namespace

void startOpeningDataFileAhead()
{
    if (storeOpenedAhead() || QFileInfo::exists(dataFilePath(QStringLiteral("server.ini"))))
        return;
    // What the opening finds to tell (a log set aside) reaches the screens
    // through this, which must be made on the main thread before the store's
    // thread may ask for it.
    RepairNotices::instance();
    storeOpenedAhead() = startOpening(dataFilePath(QStringLiteral("kalvento.db")));
}

void registerSqliteDocumentStore(PluginRegistrar& registrar)
{
    std::shared_ptr<cloud::SqliteDocumentStore> backend = std::exchange(storeOpenedAhead(), nullptr);
    // A server.ini in the data folder puts the data on a server instead.
    if (registerRemoteDocumentStoreIfConfigured(registrar))
        return;
    // The file starts opening here, on the store's thread, while the window
    // is made, unless it started before; a damaged file is reported by the
    // first call that needs it (Database::initialize at start-up) and never
    // replaced.
    const QString file = dataFilePath(QStringLiteral("kalvento.db"));
    if (!backend || backend->filePath() != file)
        backend = startOpening(file);
    registrar.provide<cloud::DocumentBackend>(backend);
    registrar.provide<cloud::Database>(cloud::Database::create(backend));
}

}  // namespace platform
