#pragma once

// An observer of the session state machine. It registers and unregisters itself explicitly.
class SensorStateCallback {
public:
    virtual ~SensorStateCallback() = default;
    // Asked before a change; false vetoes it.
    virtual bool CanChangeState(int current, int requested) { return true; }
    // Told after the state changed.
    virtual void PostChangeState(int oldState, int newState) {}
    // Told whenever the running flag is set, changed or not.
    virtual void OnRunningChanged(bool running) {}
    // Told after the band mode changed.
    virtual void OnBandModeChanged(int bandMode) {}
};
