#pragma once

#include <cstdint>

class MapManagerCallback;

// What the location engine reaches of its map manager: the identity comparison of devices and
// the caller's callback.
class LocSysCallbacks {
public:
    explicit LocSysCallbacks(MapManagerCallback* callback) : mapCallback_(callback) {}
    LocSysCallbacks(const LocSysCallbacks&) = delete;
    LocSysCallbacks& operator=(const LocSysCallbacks&) = delete;

    // Whether the two ids name the same device.
    virtual bool IsSameDevice(uint64_t a, uint64_t b) = 0;
    virtual ~LocSysCallbacks() = default;

    MapManagerCallback* mapCallback() const { return mapCallback_; }

private:
    MapManagerCallback* mapCallback_; // the caller's, not owned
};
