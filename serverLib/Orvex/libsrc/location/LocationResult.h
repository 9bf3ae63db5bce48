#pragma once

#include "serverLib/Orvex/libsrc/location/MapPoint.h"

#include <cfloat>
#include <vector>

// One evaluation of a device at one transmit power: the likelihood map (or, for a predicted
// coverage, the levels in dBm), its smallest summed squared error and the best cell.
struct LocationResult {
    double power = 0;            // dBm
    int cols = 0;
    int rows = 0;
    double cellMetres = 0;
    int readings = 0;            // stored readings used
    float error = FLT_MAX;       // smallest summed squared error
    MapPoint best;               // kind 2 once evaluated
    std::vector<float> map;      // cols x rows
};
