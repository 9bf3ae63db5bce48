#pragma once

#include <cstdint>
#include <memory>

class Orvex;
class SensorStateCallback;

// What the device windows ask of the console's session.
class DeviceSession {
public:
    virtual ~DeviceSession() = default;
    // Empty while there is no analysis instance; callers keep the copy for the call.
    virtual std::shared_ptr<Orvex> GetOrvex() const = 0;
    virtual bool IsRunning() const = 0;
    // 0 idle, 1 live, 2 recording, 3 playback.
    virtual int GetState() const = 0;
    virtual bool IsSlave() const = 0;
    // Seconds since 1970 on the analysis instance's clock (the replay position in playback).
    virtual std::int64_t GetCurrentTime() const = 0;
    // The replay position in playback, else the wall clock.
    virtual std::int64_t GetPlaybackTime() const { return GetCurrentTime(); }
    virtual void AddCallback(SensorStateCallback* observer) = 0;
    virtual void RemoveCallback(SensorStateCallback* observer) = 0;
};
