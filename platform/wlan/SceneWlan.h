#pragma once

#include "platform/wlan/WlanApi.h"

namespace platform {

// A simulated adapter that reports the Wi-Fi access points of the card's RF scene, at their
// scene power as signal level; the scene is read anew at every call, so a changed scene shows.
class SceneWlan : public WlanApi {
public:
    explicit SceneWlan(SceneSource scene) : scene_(std::move(scene)) {}

    bool adapters(std::vector<WlanAdapterInfo>* out, std::string* error) override;
    bool scanResults(const WlanAdapterInfo& adapter, std::vector<WlanBss>* out, std::string* error) override;
    ScanRequest requestScan(const WlanAdapterInfo& adapter, std::string* error) override;

    static constexpr std::array<uint8_t, 6> kMac = {0x02, 0x4B, 0x53, 0x00, 0x00, 0x01};

private:
    SceneSource scene_;
};

}  // namespace platform
