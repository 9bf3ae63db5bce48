#pragma once

#include <cstdint>

class Bss;
class DeviceStreams;
class Interferer;

// The map manager's look-ups in the library's device streams.
class MapApiDB {
public:
    explicit MapApiDB(DeviceStreams* devices) : devices_(devices) {}
    MapApiDB(const MapApiDB&) = delete;
    MapApiDB& operator=(const MapApiDB&) = delete;
    virtual ~MapApiDB() = default;

    bool findInterferer(Interferer* out, uint64_t id);
    bool findBss(Bss* out, uint64_t id);
    bool hasInterfererStream() const;
    bool hasWifiStream() const;
    // Networks plus interferers the library holds now.
    int deviceCount();
    // The networks' ids, then the interferers' while room is left.
    int deviceIds(uint64_t* out, unsigned capacity);
    // The device's current id in the stream that holds it (unchanged without that stream).
    void resolveDeviceId(uint64_t& id);

protected:
    DeviceStreams* devices_; // the library instance's, not owned
};
