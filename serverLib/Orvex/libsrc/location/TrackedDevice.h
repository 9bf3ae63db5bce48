#pragma once

#include "serverLib/Orvex/libsrc/location/LocationResult.h"
#include "serverLib/Orvex/libsrc/location/MapPoint.h"
#include "serverLib/Orvex/libsrc/location/WaypointReading.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>

// A device heard at waypoints or placed on the map, its readings and its last search result.
struct TrackedDevice {
    TrackedDevice(uint64_t id, int templateId)
        : deviceId(id), templateId(templateId), minPower(templateId == 18 || templateId == 23 ? -20.0 : -10.0)
    {
    }

    uint64_t deviceId;                           // identity of the device
    int templateId;                              // classifier template; 0 for networks
    double minPower;                             // lowest transmit power searched, dBm
    double maxPower = 30.0;                      // highest, dBm
    double coarseStep = 5.0;                     // dB
    double fineStep = 0.5;                       // dB
    bool powerKnown = false;                     // a virtual access point's power is given
    double knownPower = 30.0;                    // that power, dBm
    MapPoint placement;                          // kind 1 while locked
    std::list<WaypointReading> currentReadings;  // at the open waypoint
    std::multimap<int, WaypointReading> storedReadings; // one averaged reading per waypoint visit
    std::unique_ptr<LocationResult> result;      // best search result
    size_t resultReadingCount = 0;               // stored readings when it was found

    bool locked() const { return placement.kind == MapPoint::kFixed; }
};
