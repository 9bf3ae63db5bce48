#pragma once

#include "serverLib/Qeb/RadioBand.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace qeb {

class StreamContext;

// A radio band of a live session: a hardware band from RadioInfo, or on a slave a clone of
// one of the master's monitored bands.
class SensorRadioBand : public RadioBand {
public:
    // One entry of the master's band list.
    struct MasterBand {
        uint32_t streamId = 0; // host order
        uint32_t centreKHz = 0;
        uint32_t spanKHz = 0;
        uint32_t updateUs = 0;
        uint16_t points = 0;
        uint8_t antenna = 0;
    };

    SensorRadioBand(StreamContext* session, uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit,
                    uint32_t radioValue8, uint32_t radioValue16, uint32_t radioDate, uint8_t hwVersion,
                    uint8_t descriptor25, uint8_t descriptor26, uint8_t descriptor27, uint8_t radioType,
                    uint8_t descriptor29, int8_t minRefAmplitude, int8_t maxRefAmplitude, uint8_t antennaMask,
                    uint8_t pcbRevision, uint8_t descriptor40, const uint8_t* serialNumber);
    // A clone: the edges of the master's entry, the rest from the hardware band.
    SensorRadioBand(StreamContext* session, const RadioBand& hardware, const MasterBand& master);

    // One RadioInfo record of `size` bytes (at least 40). oldNsi: the sensor predates the
    // antenna mask and the bytes behind it.
    static std::unique_ptr<SensorRadioBand> fromRadioInfo(StreamContext* session, const uint8_t* record, size_t size,
                                                          bool oldNsi);

    MonitoredBand* beginMonitoring(QebMonBandRequest* request) override;

    const MasterBand* masterBand() const { return masterBand_ ? &*masterBand_ : nullptr; }

    StreamContext* session; // owning session
    bool is5GHz;            // centre from 5.0 to 5.9 GHz
    bool isSub2GHz;         // below 2 GHz

private:
    void classify();
    std::optional<MasterBand> masterBand_;
};

} // namespace qeb
