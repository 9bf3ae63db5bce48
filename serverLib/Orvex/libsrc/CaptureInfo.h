#pragma once

#include <cstdint>

// What the console learns about the capture being recorded or played (Orvex::getCaptureInfo).
// Copied by plain assignment; its strings and arrays belong to the object that filled it and stay
// valid only while that object (the recorder or the player of one instance) lives.
class CaptureInfo {
public:
    uint32_t initTime = 0;              // capture's initial time (playback), s since 1970
    uint32_t currentTime = 0;           // play position, or the recording's current or end time
    uint32_t startTime = 0;             // start time
    uint32_t endTime = 0;               // end time
    uint32_t sizeKB = 0;                // file size, kilobytes (rounded)
    uint8_t stopCause = 0;              // 1: the recording stopped for lack of disk space
    uint32_t configFileCount = 0;       // configuration files extracted from the capture (playback)
    wchar_t** configFiles = nullptr;    // their paths (spectrum view files first)
    const wchar_t* settingsFile = nullptr; // extracted settings file (playback), else null
    const wchar_t* captureFile = nullptr;  // the file written or played
    uint64_t consoleVersion = 0;        // version of the console that recorded it (playback)
    int32_t timezone = -1;              // recording computer's zone, s west of UTC; -1: none in the file
    int32_t daylight = 0;               // its daylight-saving flag
    int32_t dstbias = 0;                // its daylight-saving bias, s
    const char* tzname[2] = {nullptr, nullptr}; // its zone names (standard, daylight); null when absent
};
