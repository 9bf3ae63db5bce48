#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/records/RecordRecycler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace qeb {

// What a stream's parse needs from the stream object and its session, set when the stream
// opened (and, for the session's channel map and version, kept current by the session).
struct StreamParseContext {
    HwFftSubType hwFftSubType = HWFFT_SUBTYPE_0; // the hardware FFT stream's variant
    uint32_t hwFftParam1 = 0;                    // u32 at +12 of the FFT open response
    uint32_t hwFftParam2 = 0;                    // u32 at +16 of the FFT open response
    float sensorLevel = 0.0f;                    // byte 6 of the PVF/PVT open response
    uint32_t centerFreqKHz = 0;                  // granted centre
    uint32_t spanKHz = 0;                        // granted PVF span
    uint32_t resolutionHz = 0;                   // granted PVT resolution bandwidth
    bool pvtTriggered = false;                   // PVT request set modeFlag80 with a VIDEO trigger
    uint32_t aqMask = 0;                         // effective air-quality mask
    std::shared_ptr<const ChannelMap> bandChannelMap;    // the monitored band's channels (AQ)
    uint32_t geigerTargetId = 0;                 // the geiger request's target
    std::shared_ptr<const ChannelMap> sessionChannelMap; // the session's channel list
    uint32_t nsiVersion = 0;                     // version the sensor accepted
    uint8_t wifiMonitorByte6 = 0;                // byte 6 of the 802.11 monitor response
    bool watchingAddress = false;                // the 802.11 stream follows one address
    std::array<uint8_t, 6> watchedMac{};         // that address
    // Called for a BSS or station record of the watched address: address, level, lost flag.
    std::function<void(const uint8_t* mac, int level, bool lost)> wifiGeigerSignal;
    // Records the parser hands out again once they are let go; not part of what a parse reads.
    // A context parses one record at a time (each stream has its own).
    mutable RecordRecycler records;
};

} // namespace qeb
