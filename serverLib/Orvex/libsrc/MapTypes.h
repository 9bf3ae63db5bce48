#pragma once

#include <cstdint>

// The map manager's value types.

// Size, unit and propagation environment of a floor map; creation raises width and height to
// whole grid cells.
struct MapManagerParams {
    double width = 0;      // in the map's unit
    double height = 0;
    bool metric = false;   // metres, else feet
    int environment = 0;   // 0 to 3
};

// A point of the map in the map's unit.
struct MapLocation {
    double x = 0;
    double y = 0;
};

// A device the location engine places.
struct LocatedDevice {
    uint64_t deviceId = 0;
    double x = 0;          // map unit
    double y = 0;
    bool locked = false;
    double power = 0;      // dBm
};

// An access point placed by hand: its MAC and the two bytes after it are its 64-bit device id.
struct VirtualAP {
    uint8_t mac[6] = {};
    uint8_t extra[2] = {};
    double x = 0;
    double y = 0;
    double txPower = 13.02; // dBm
    int channel = 0;

    // The 8 bytes as the device id (MAC first, in memory order).
    uint64_t deviceId() const;
};

namespace MapApi {
enum HeatMapType : int {
    Likelihood = 0,     // where one device probably is
    Coverage = 1,       // predicted levels of one device
    NotOffered = 2,
    Combined = 3,       // accepted by the check, not produced
};
}

// What a heat map is asked for.
struct HeatMapParam {
    explicit HeatMapParam(MapApi::HeatMapType t = MapApi::Likelihood) : type(t) {}
    MapApi::HeatMapType type;
    int deviceCount = 0;
    uint64_t* deviceIds = nullptr;
    int otherCount = 0;
    void* otherList = nullptr;
};
