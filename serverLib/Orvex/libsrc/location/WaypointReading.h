#pragma once

#include "serverLib/Orvex/libsrc/location/MapPoint.h"

// One level heard from a device at a waypoint.
struct WaypointReading {
    MapPoint location; // the waypoint, snapped to its cell
    float level = 0;   // dBm
    int cell = 0;      // the waypoint's cell index
};
