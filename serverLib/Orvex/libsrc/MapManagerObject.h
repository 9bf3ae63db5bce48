#pragma once

#include "serverLib/Orvex/libsrc/MapTypes.h"

#include <cstdint>

// The library's location facility over one floor map: waypoints where readings are collected,
// devices locked in place, virtual access points, located devices and heat maps. Made by
// Orvex::createMapManager; the caller releases it with Release. Heat maps are arrays the caller
// owns (delete[]).
class MapManagerObject {
public:
    MapManagerObject(const MapManagerObject&) = default;
    MapManagerObject& operator=(const MapManagerObject&) = default;

    virtual bool SetEnvironment(int environment) = 0;                                      // 0
    virtual int GetEnvironment() = 0;                                                      // 1
    virtual bool GetGridSize(int* cols, int* rows, float* cellSize) = 0;                   // 2
    // Opens a waypoint; its id (1, 2, ...), 0 on failure.
    virtual int AddWaypointLocation(const MapLocation& at) = 0;                            // 3
    virtual bool StopMapReading() = 0;                                                     // 4
    virtual int RemoveWaypointLocation(const MapLocation& at) = 0;                         // 5
    virtual bool MoveWaypointLocation(const MapLocation& from, const MapLocation& to) = 0; // 6
    virtual bool EnableWaypointLocation(const MapLocation& at, bool enable) = 0;           // 7
    virtual float* GetHeatMap(const HeatMapParam& request) = 0;                            // 8
    virtual int GetDeviceCount() = 0;                                                      // 9
    virtual int GetDeviceIds(uint64_t* out, unsigned capacity) = 0;                        // 10
    virtual int GetLocatedDeviceCount() = 0;                                               // 11
    virtual int GetLocatedDevices(LocatedDevice* out, int capacity) = 0;                   // 12
    virtual int GetVirtualAPCount() = 0;                                                   // 13
    virtual unsigned GetVirtualAPs(VirtualAP* out, unsigned capacity) = 0;                 // 14
    virtual void AddVirtualAP(const VirtualAP& ap) = 0;                                    // 15
    // The first 6 bytes (lowest first) of mac are the access point's MAC.
    virtual void RemoveVirtualAP(uint64_t mac) = 0;                                        // 16
    virtual void RemoveAllVirtualAPs() = 0;                                                // 17
    virtual void LockDevice(uint64_t deviceId, const MapLocation& at) = 0;                 // 18
    virtual void UnlockDevice(uint64_t deviceId) = 0;                                      // 19
    virtual void UnlockAllDevices() = 0;                                                   // 20
    virtual bool IsSameDevice(uint64_t a, uint64_t b) = 0;                                 // 21
    // The manager's own array, valid until the locked list changes.
    virtual uint64_t* GetLockedDevices(int* count) = 0;                                    // 22
    virtual void Release() = 0;                                                            // 23

protected:
    MapManagerObject() = default;
    virtual ~MapManagerObject() = default;                                                 // 24
};
