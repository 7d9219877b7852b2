#include "platform/net/network_module.h"

#include "platform/registry/on_demand_module.h"

namespace platform {

const NetworkModuleApi& networkModule()
{
    static OnDemandModule module(QStringLiteral("kalvento_network"), QStringLiteral("la conexión a internet"));
    using ApiEntry = const NetworkModuleApi* (*)();
    // A failed load throws out of the initialisation, so the next use tries again.
    static const NetworkModuleApi* const api = module.entry<ApiEntry>("kalvento_network_api")();
    return *api;
}

QCoro::Task<HttpGetResult> httpGet(HttpGetRequest request)
{
    const NetworkModuleApi& api = networkModule();
    HttpGetResult result = co_await api.httpGet(std::move(request));
    co_return result;
}

}  // namespace platform
