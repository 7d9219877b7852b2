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
    // Nothing is read here: the file opens on first use (Database::initialize
    // at start-up), so a damaged file is reported there and never replaced.
    auto backend = std::make_shared<cloud::SqliteDocumentStore>(dataFilePath(QStringLiteral("kalvento.db")));
    registrar.provide<cloud::DocumentBackend>(backend);
    registrar.provide<cloud::Database>(cloud::Database::create(backend));
}

}  // namespace platform
