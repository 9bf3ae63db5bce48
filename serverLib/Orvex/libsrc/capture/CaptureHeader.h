#pragma once

#include "serverLib/Qeb/NsiClient.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

class MonitoredBand;
struct QebNSIConfigParams;
class RadioBand;
class SensorStatus;
class WifiNICs;

// One spectrum-view file embedded in a capture: its name without folder, and its bytes.
struct CaptureConfigFile {
    std::wstring name;          // file name, no folder
    std::vector<uint8_t> bytes; // contents
};

// The time-zone values a capture stores about the recording computer.
struct CaptureTimeZone {
    int32_t timezone = 0;                    // seconds west of UTC, standard time
    int32_t daylight = 0;                    // 1 when the zone has daylight-saving time
    int32_t dstbias = 0;                     // seconds added to timezone in daylight-saving time
    std::optional<std::string> standardName; // abbreviation of standard time, absent when unknown
    std::optional<std::string> daylightName; // abbreviation of daylight-saving time

    // The local zone's values for the year of t, taken from the offsets in January and July.
    static CaptureTimeZone local(std::time_t t);
};

// What the recorder writes as the start of a capture's header; the records are the session's
// and are only read (the bodies take them by reference).
struct CaptureHeader {
    uint64_t consoleVersion = 0;                 // four 16-bit parts, most significant first
    CaptureTimeZone zone;                        // the recording computer's time zone
    bool master = true;                          // the session was the sensor's master session
    std::vector<NsiClient> clients;              // the sensor's clients
    std::vector<RadioBand*> masterBands;         // a slave's view of the master's bands
    QebNSIConfigParams* nsiConfig = nullptr;     // protocol tuning values
    WifiNICs* wifiNics = nullptr;                // the sensor's Wi-Fi interfaces
    SensorStatus* sensorStatus = nullptr;        // the sensor's status record
    std::vector<RadioBand*> radioBands;          // the sensor's radio bands
    std::vector<MonitoredBand*> monitoredBands;  // bands monitored at the start, in band-list order
    std::vector<uint8_t> settings;               // the console's settings file
    std::vector<CaptureConfigFile> configFiles;  // spectrum-view files
    uint32_t initTime = 0;                       // when monitoring last (re)started
    uint32_t startTime = 0;                      // when the recording started
};
