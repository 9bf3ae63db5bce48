#pragma once

#include <cstdint>

class MonitoredBand;
class QebMonBandRequest;

// One tunable band of one of the sensor's radios, as the sensor described it.
class RadioBand {
public:
    virtual MonitoredBand* beginMonitoring(QebMonBandRequest* request) = 0;
    virtual ~RadioBand() = default;

    const uint8_t* getRadioSerNr() const { return serial; }
    // Whether antenna n (0 to 7) may be used.
    bool supportsAntenna(int antenna) const
    {
        return antenna >= 0 && antenna < 8 && (antennaMask & (1u << antenna)) != 0;
    }

    uint32_t leftKHz;         // lower band edge
    uint32_t rightKHz;        // upper band edge
    uint32_t resolutionUnit;  // the band's finest resolution is 500 x this, in Hz
    uint32_t radioValue8;     // radio-info record word at +8
    int8_t minRefAmplitude;   // lowest reference amplitude, dBm
    int8_t maxRefAmplitude;   // highest reference amplitude, dBm
    uint8_t antennaMask;      // bit n set: antenna n usable
    uint8_t antenna1;         // bit 1 of the mask
    uint8_t antenna2;         // bit 2 of the mask
    uint8_t antenna3;         // bit 3 of the mask
    uint32_t radioValue16;    // radio-info record word at +16
    uint32_t radioDate;       // date as decimal yyyymmdd
    uint8_t hwVersion;        // version byte
    uint8_t descriptor40;     // descriptor byte at +40
    uint8_t descriptor25;     // descriptor byte at +25
    uint8_t pcbRevision;      // board revision
    uint8_t descriptor26;     // descriptor byte at +26
    uint8_t descriptor27;     // descriptor byte at +27
    uint8_t radioType;        // radio type
    uint8_t descriptor29;     // descriptor byte at +29
    uint8_t serial[6];        // radio serial number

protected:
    RadioBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit, uint32_t radioValue8,
              uint32_t radioValue16, uint32_t radioDate, uint8_t hwVersion, uint8_t descriptor25,
              uint8_t descriptor26, uint8_t descriptor27, uint8_t radioType, uint8_t descriptor29,
              int8_t minRefAmplitude, int8_t maxRefAmplitude, uint8_t antennaMask, uint8_t pcbRevision,
              uint8_t descriptor40, const uint8_t* serialNumber);
    RadioBand(const RadioBand&) = default;
    RadioBand& operator=(const RadioBand&) = default;
};
