#pragma once

#include "platform/net/http_get.h"
#include "platform/signin/oidc_browser_flow.h"

namespace platform {

class Connectivity;
class ImageCache;
struct ImageCacheSettings;

// What the network module offers. The program's own code reaches Qt Network
// only through it, so the network libraries (and the Kerberos, proxy and
// resolver libraries they bring) are loaded on the first network use rather
// than at every start.
struct NetworkModuleApi {
    // Connectivity from the system's network information; the caller owns it.
    Connectivity* (*makeConnectivity)();
    // The image cache over `settings`; the caller owns it.
    ImageCache* (*makeImageCache)(const ImageCacheSettings& settings);
    QCoro::Task<HttpGetResult> (*httpGet)(HttpGetRequest request);
    OidcBrowserFlowStarter startBrowserFlow;
};

// The module's offer, loading it on first use. Throws ModuleUnavailable.
const NetworkModuleApi& networkModule();

}  // namespace platform

// The module's one entry point.
extern "C" const platform::NetworkModuleApi* kalvento_network_api();
