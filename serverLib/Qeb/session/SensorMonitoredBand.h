#pragma once

#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/session/SensorStreamLink.h"

#include <cstdint>

class QebMonBandRequest;

namespace qeb {

class StreamContext;
class SensorRadioBand;

// A band monitored through a live session; registered as a link of kind 1.
class SensorMonitoredBand : public MonitoredBand, public SensorStreamLink {
public:
    SensorMonitoredBand(StreamContext& session, SensorRadioBand& radio, QebMonBandRequest* request, uint32_t leftKHz,
                        uint32_t rightKHz, uint32_t updateMs, uint32_t dwellMs, int antenna);

    // Opens the band: on a clone at once from the master's entry, otherwise through a waited
    // MonitorBand. With the session lock held. The state tells the outcome.
    void start();

    QebStream* createStream(QebStreamRequest* request) override;
    // Ends the band, which the session then destroys; false when the sensor did not confirm the
    // close.
    bool stopMonitoring() override;
    bool setAntenna(AntennaSelect antenna) override { return SensorStreamLink::setAntenna(antenna); }
    int getAntenna() override { return static_cast<int>(antenna); }

    // Edges made symmetric about their centre, as the sensor takes them.
    void makeSymmetric();
    // The sensor's answer to MonitorBand; opens the band.
    void applyResponse(uint32_t centreKHz, uint32_t spanKHz, uint32_t dwellMs, uint16_t points, uint8_t usage);

    uint32_t bandWord20() const { return bandWord20_; }
    uint32_t bandByte44() const { return bandByte44_; }
    int bandLevel() const { return bandLevel_; }
    bool bandFlag() const { return bandFlag_; }
    QebMonBandRequest* monRequest() const { return monRequest_; }

    bool is5GHz;    // from its radio band
    bool isSub2GHz; // from its radio band

private:
    QebMonBandRequest* monRequest_;
    SensorRadioBand& radio_;
};

} // namespace qeb
