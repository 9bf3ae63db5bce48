/*
 * Adapts the session state machine to the DeviceSession interface, so that code using the
 * interface need not know the machine's type. It keeps a reference without owning the machine,
 * which must outlive it.
 */
#pragma once

#include "kestrane/src/devices/DeviceSession.h"

class BSensorStateMachine;

// The console's session state machine as the device windows see it.
class SessionDeviceSession : public DeviceSession {
public:
    explicit SessionDeviceSession(BSensorStateMachine& session) : session_(session) {}

    std::shared_ptr<Orvex> GetOrvex() const override;
    bool IsRunning() const override;
    int GetState() const override;
    bool IsSlave() const override;
    std::int64_t GetCurrentTime() const override;
    std::int64_t GetPlaybackTime() const override;
    void AddCallback(SensorStateCallback* observer) override;
    void RemoveCallback(SensorStateCallback* observer) override;

private:
    BSensorStateMachine& session_;
};
