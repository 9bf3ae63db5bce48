/*
 * Picks the Wi-Fi backend from an environment variable and the presence of a scene source.
 */
#include "platform/wlan/WlanApi.h"

#include "platform/wlan/Nl80211Wlan.h"
#include "platform/wlan/SceneWlan.h"

#include <cstdlib>
#include <cstring>

namespace platform {

std::unique_ptr<WlanApi> WlanApi::fromEnvironment(const SceneSource& scene)
{
    const char* v = std::getenv("KESTRANE_WLAN");
    const std::string choice = v ? v : "";
    if (choice == "none")
        return nullptr;
    if (choice == "nl80211" || (choice.empty() && !scene))
        return std::make_unique<Nl80211Wlan>();
    // An unrecognised value also lands here, even without a source; scanResults then fails.
    return std::make_unique<SceneWlan>(scene);
}

}  // namespace platform
