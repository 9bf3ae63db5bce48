#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <cstdint>

class QebStream;
class QebStreamRequest;
class RadioBand;
class RecordBodies;

// A sub-band of a radio band that the sensor sweeps, with its timing, points and resolution.
class MonitoredBand {
public:
    // A point count of 0 derives the points from the span and the band's standard resolution.
    MonitoredBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t updateMs, uint32_t dwellMs, uint32_t points,
                  uint32_t bandWord20, uint32_t bandByte44, int bandLevel, bool bandFlag, RadioBand* radioBand);
    MonitoredBand(const MonitoredBand&) = default;
    MonitoredBand& operator=(const MonitoredBand&) = default;

    virtual QebStream* createStream(QebStreamRequest* request) = 0;
    virtual bool stopMonitoring() = 0;
    virtual bool setAntenna(qeb::AntennaSelect antenna) = 0;
    virtual int getAntenna() = 0;
    virtual ~MonitoredBand() = default;

    uint32_t getLeftBandEdgeKHz() const { return leftKHz_; }
    uint32_t getRightBandEdgeKHz() const { return rightKHz_; }
    uint32_t getMsecsDwell() const { return dwellMs_; }
    uint32_t getRadioUsage() const { return radioUsage_; }
    uint32_t getNumPoints() const { return points_; }
    uint32_t getResBWHz() const { return resBWHz_; }
    uint32_t getUpdateMs() const { return updateMs_; }
    uint32_t getBandByte44() const { return bandByte44_; }
    RadioBand* getRadioBand() const { return radioBand_; }
    void setRadioBand(RadioBand* band) { radioBand_ = band; }

    // Resolution bandwidth of a sweep with this many points; 0 points give 0.
    static uint32_t resolutionFor(uint32_t leftKHz, uint32_t rightKHz, uint32_t points);

protected:
    friend class RecordBodies; // the capture-file body

    uint32_t updateMs_;   // ms between band updates
    uint32_t bandWord20_; // sent in the monitor command's word at +20
    int bandLevel_;       // sent in the monitor command's byte at +32
    bool bandFlag_;       // sets the monitor command's 0x80 flag
    uint32_t leftKHz_;    // lower edge
    uint32_t rightKHz_;   // upper edge
    uint32_t dwellMs_;    // dwell time
    uint32_t radioUsage_; // percent of the radio in use, as the sensor reported it
    uint32_t points_;     // points per sweep
    uint32_t resBWHz_;    // resolution bandwidth
    uint32_t bandByte44_; // kept and recorded, not sent
    RadioBand* radioBand_; // the radio band it belongs to
};
