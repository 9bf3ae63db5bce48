#pragma once

#include "platform/wlan/WlanBss.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Scene;

// The host's Wi-Fi adapters as 802.11 scanning reads them: the adapters, each one's scan
// results, and a request for a new scan where the process may make one.
class WlanApi {
public:
    enum class ScanRequest { Started, NotPermitted, Failed };

    virtual ~WlanApi() = default;
    // The Wi-Fi adapters; false (and the reason) when they cannot be listed.
    virtual bool adapters(std::vector<WlanAdapterInfo>* out, std::string* error) = 0;
    // The networks the adapter has seen (its cached scan results).
    virtual bool scanResults(const WlanAdapterInfo& adapter, std::vector<WlanBss>* out, std::string* error) = 0;
    virtual ScanRequest requestScan(const WlanAdapterInfo& adapter, std::string* error) = 0;

    // KESTRANE_WLAN = nl80211 | scene | none; unset: the scene's access points when a simulated
    // card supplies a scene, else nl80211. Null for "none".
    using SceneSource = std::function<std::shared_ptr<const Scene>()>;
    static std::unique_ptr<WlanApi> fromEnvironment(const SceneSource& scene);
};

}  // namespace platform
