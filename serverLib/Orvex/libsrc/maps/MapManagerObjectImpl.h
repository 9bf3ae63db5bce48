#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/MapManagerObject.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/location/LocSysCallbacks.h"
#include "serverLib/Orvex/libsrc/maps/MapApiDB.h"

#include <atomic>
#include <list>
#include <memory>
#include <vector>

template <class Base>
class HandedOut;
class DeviceStreams;
class LocationEngine;
class LocationReadings;
class MapManagerCallback;

// The map manager: owns a location engine, feeds it the levels the library's streams deliver
// while a waypoint is open, and resolves device identities through the interferer and Wi-Fi
// streams. Its operations run on the caller's thread; readings arrive on the sensor link's
// callback thread and are serialised by the engine.
class MapManagerObjectImpl : public MapManagerObject, public MapApiDB, public LocSysCallbacks {
public:
    // Fast signal-level samples (data: one FastRssRequestImpl::Sample).
    class MapRssStream : public NotificationCallback {
    public:
        explicit MapRssStream(MapManagerObjectImpl* owner) : owner_(owner) {}
        void notify() override;

    private:
        MapManagerObjectImpl* owner_;
    };
    // Interferer updates (data: an Interferer).
    class MapInterfererStream : public NotificationCallback {
    public:
        explicit MapInterfererStream(MapManagerObjectImpl* owner) : owner_(owner) {}
        void notify() override;

    private:
        MapManagerObjectImpl* owner_;
    };
    // Wi-Fi networks (data: a Bss).
    class MapBssStream : public NotificationCallback {
    public:
        explicit MapBssStream(MapManagerObjectImpl* owner) : owner_(owner) {}
        void notify() override;

    private:
        MapManagerObjectImpl* owner_;
    };

    // The frequency a fast RSS reading carries when the interferer look-up does not know its device.
    static constexpr int kDefaultFrequencyMHz = 2420;

    // Null when the request is refused (null callback, a side of 1 or less, environment outside 0 to 3).
    // readings and devices: the instance's, not owned.
    static MapManagerObjectImpl* create(LocationReadings* readings, DeviceStreams* devices, MapManagerParams* params,
                                        MapManagerCallback* callback);

    // MapManagerObject
    bool SetEnvironment(int environment) override;
    int GetEnvironment() override;
    bool GetGridSize(int* cols, int* rows, float* cellSize) override;
    int AddWaypointLocation(const MapLocation& at) override;
    bool StopMapReading() override;
    int RemoveWaypointLocation(const MapLocation& at) override;
    bool MoveWaypointLocation(const MapLocation& from, const MapLocation& to) override;
    bool EnableWaypointLocation(const MapLocation& at, bool enable) override;
    float* GetHeatMap(const HeatMapParam& request) override;
    int GetDeviceCount() override;
    int GetDeviceIds(uint64_t* out, unsigned capacity) override;
    int GetLocatedDeviceCount() override;
    int GetLocatedDevices(LocatedDevice* out, int capacity) override;
    int GetVirtualAPCount() override;
    unsigned GetVirtualAPs(VirtualAP* out, unsigned capacity) override;
    void AddVirtualAP(const VirtualAP& ap) override;
    void RemoveVirtualAP(uint64_t mac) override;
    void RemoveAllVirtualAPs() override;
    void LockDevice(uint64_t deviceId, const MapLocation& at) override;
    void UnlockDevice(uint64_t deviceId) override;
    void UnlockAllDevices() override;
    bool IsSameDevice(uint64_t a, uint64_t b) override;
    uint64_t* GetLockedDevices(int* count) override;
    void Release() override;

    // A level heard from a device; kept only while a waypoint is open.
    void AddReading(uint64_t deviceId, int templateId, int frequency, float level);
    // The template id and frequency (MHz) the interferer stream knows of a device.
    bool lookupTemplateFrequency(uint64_t deviceId, int* templateId, int* frequencyMHz);
    LocationEngine* engine() const { return engine_.get(); }

protected:
    ~MapManagerObjectImpl() override;

private:
    friend class HandedOut<MapManagerObject>; // makes and destroys it; the console calls Release
    MapManagerObjectImpl(LocationReadings* readings, DeviceStreams* devices, MapManagerParams* params,
                         MapManagerCallback* callback);

    LogHandle log_;                                      // bv.maps
    LocationReadings* readings_;                         // the instance's fast updates, not owned
    int waypoints_ = 0;                                  // ids handed out
    std::unique_ptr<LocationEngine> engine_;
    std::shared_ptr<MapRssStream> rss_;
    std::shared_ptr<MapInterfererStream> interferers_;
    std::shared_ptr<MapBssStream> networks_;
    std::atomic<bool> reading_{false};                   // a waypoint is open (read by the callbacks)
    std::vector<uint64_t> locked_;                       // locked device ids
    std::list<VirtualAP> virtualAPs_;                    // in insertion order
};
