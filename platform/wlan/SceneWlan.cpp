/*
 * Serves the Wi-Fi interface from a simulated scene: one fixed adapter, and one network record for
 * each Wi-Fi emitter, in scene order. scanResults holds the scene's shared pointer through its
 * loop, so a scene replaced meanwhile stays alive until the records are built.
 */
#include "platform/wlan/SceneWlan.h"

#include "platform/card/Scene.h"

#include <cmath>

namespace platform {

namespace {

// 802.11b/g rates at 2.4 GHz (1, 2, 5.5, 11 basic; 6, 9, 12, 18), 802.11a at 5 GHz.
const std::vector<uint8_t> kRates24 = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24};
// Bit 7 marks a basic rate and the rest counts 500 kbit/s steps: 0x8C is 12 steps, so 6 Mbit/s,
// basic.
const std::vector<uint8_t> kRates5 = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};

// A locally administered address from the emitter's name and line, when the scene gives none.
std::array<uint8_t, 6> derivedBssid(const SceneEmitter& e)
{
    uint64_t h = 1469598103934665603ull;
    // The cast makes bytes above 127 hash alike whether char is signed or not.
    for (char c : e.name)
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    h ^= static_cast<uint64_t>(e.line);
    // The first byte 0x02 sets the locally administered bit and leaves the multicast bit clear.
    return {0x02, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 24),
            static_cast<uint8_t>(h >> 32), static_cast<uint8_t>(h >> 40)};
}

}  // namespace

bool SceneWlan::adapters(std::vector<WlanAdapterInfo>* out, std::string*)
{
    WlanAdapterInfo a;
    a.name = "scene0";
    a.description = "Simulated Wi-Fi adapter (RF scene)";
    a.mac = kMac;
    a.index = 1;
    out->assign(1, a);
    return true;
}

bool SceneWlan::scanResults(const WlanAdapterInfo&, std::vector<WlanBss>* out, std::string* error)
{
    out->clear();
    // An empty source and a source that returns null both end as "no scene".
    std::shared_ptr<const Scene> scene = scene_ ? scene_() : nullptr;
    if (!scene) {
        if (error)
            *error = "no scene";
        return false;
    }
    for (const SceneEmitter& e : scene->emitters) {
        if (e.kind != SceneEmitter::Kind::Wifi)
            continue;
        WlanBss b;
        b.bssid = e.hasBssid ? e.bssid : derivedBssid(e);
        b.ssid.assign(e.ssid.begin(), e.ssid.end());
        if (b.ssid.size() > 32)
            b.ssid.resize(32);
        b.freqMhz = static_cast<uint32_t>(std::lround(e.frequencyHz / 1e6));
        b.privacy = e.security != SceneEmitter::Security::Open;
        // 2412 MHz takes the 2.4 GHz list, 5180 MHz the other.
        b.rates = b.freqMhz > 3000 ? kRates5 : kRates24;
        b.beaconPeriod = 100;
        b.hasRssi = true;
        b.rssiDbm = static_cast<int>(std::lround(e.powerDbm));
        out->push_back(std::move(b));
    }
    return true;
}

// Nothing needs starting, since scanResults reads the scene afresh.
WlanApi::ScanRequest SceneWlan::requestScan(const WlanAdapterInfo&, std::string*) { return ScanRequest::Started; }

}  // namespace platform
