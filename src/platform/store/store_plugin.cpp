#include "platform/app_info/data_location.h"
#include "platform/registry/plugin_registry.h"
#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/sqlite_document_store.h"

namespace platform {

void registerSqliteDocumentStore(PluginRegistrar& registrar)
{
    // A server.ini in the data folder puts the data on a server instead.
    if (registerRemoteDocumentStoreIfConfigured(registrar))
        return;
    // The file starts opening here, on the store's thread, while the window
    // is made; a damaged file is reported by the first call that needs it
    // (Database::initialize at start-up) and never replaced.
    auto backend = std::make_shared<cloud::SqliteDocumentStore>(dataFilePath(QStringLiteral("kalvento.db")));
    backend->startOpening();
    registrar.provide<cloud::DocumentBackend>(backend);
    registrar.provide<cloud::Database>(cloud::Database::create(backend));
}

}  // namespace platform
