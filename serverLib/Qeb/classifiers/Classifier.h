#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One classifier template with its device description, shared by the sensor link and the
// analysis library through shared pointers.
class Classifier {
public:
    Classifier(const Classifier&) = delete;
    Classifier& operator=(const Classifier&) = delete;

    // The capture-file body (two layouts: fixed fields up to 1.4, strings later).
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor);

    // Replaces the device names; deviceCount follows.
    void setDevices(std::vector<std::wstring> names);

    uint8_t loaded = 0;                 // the template is loaded on the sensor
    uint32_t templateId = 0;            // key of the template map
    uint32_t version = 0;               // (compatibility << 16) + minor, 0 when not listed
    std::wstring name;                  // display name
    uint32_t typeToShow = 0;            // template id devices of this template are shown under
    uint8_t displayNetwork = 0;         // display flag
    uint8_t displayInstanceIndex = 0;   // display flag
    uint8_t displayInstanceId = 0;      // display flag
    uint8_t displayModulationType = 0;  // display flag
    uint8_t displayCenterFrequency = 0; // display flag
    uint8_t displayDevice = 0;          // display flag
    uint8_t displayAddr = 0;            // display flag
    uint8_t findable = 0;               // the device finder may target these devices
    std::wstring category;              // device category name
    std::wstring supercategory;         // category group
    std::wstring networklabel;          // label of the network column
    std::wstring devicelabel;           // label of the device column
    std::wstring description;           // long description
    std::vector<std::wstring> devices;  // device names
    uint32_t deviceCount = 0;           // entries in devices

protected:
    Classifier() = default;
    virtual ~Classifier() = default;
};
