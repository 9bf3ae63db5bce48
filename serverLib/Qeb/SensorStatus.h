#pragma once

#include <cstdint>
#include <string>

// Identity and health of the connected sensor.
class SensorStatus {
public:
    SensorStatus() = default;
    SensorStatus(const SensorStatus&) = default;
    SensorStatus& operator=(const SensorStatus&) = default;

    uint32_t libVersion = 0x0401000B;     // this library's version
    uint32_t nsiVersionMin = 0x01000001;  // lowest NSI version offered
    uint32_t nsiVersionMax = 0x01020001;  // highest NSI version offered
    uint32_t pollValue20 = 0;             // word at +20 of the first poll response
    uint32_t pollValue24 = 0;             // word at +24 of the first poll response
    uint32_t nsiVersion = 0;              // version the sensor accepted
    std::wstring description;             // platform text
    uint32_t pollValue12 = 0;             // word at +12 of the first poll response
    uint32_t radioVersion = 0;            // word at +8 of the radio-info response
    uint32_t platformValue56 = 0;         // word at +56 of the platform-info response
    uint32_t platformValue60 = 0;         // word at +60 of the platform-info response
    uint32_t uptimeSecs = 0;              // sensor uptime
    uint32_t cpuPercent = 0;              // CPU load
    uint32_t memPercent = 0;              // memory load
    uint32_t smcPercent = 0;              // schedule load
    uint32_t debugFlags = 0;              // the sensor's debug flags
    uint32_t platformValue72 = 0;         // word at +72 of the platform-info response
    uint32_t lostDwells = 0;              // records the sensor could not hold since it started
    wchar_t address[16] = {};             // the sensor's IPv4 address text
    uint16_t port = 37540;                // NSI port
    uint8_t mac[6] = {};                  // the sensor's MAC address
};
