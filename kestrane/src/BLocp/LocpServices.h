#pragma once

#include <cstdint>
#include <functional>

class BFilterInterferers;
class BLocpValuePolicies;
class LocpConsole;
class LocpInterfererTracker;
class LocpTrace;

// What responses and notifications are built from (the LOCP manager gives it). Called from the
// user-interface thread and from the listener thread.
class LocpServices {
public:
    virtual ~LocpServices() = default;

    virtual LocpConsole& Console() = 0;
    virtual LocpTrace& Trace() = 0;
    virtual BLocpValuePolicies& GetValuePolicies() = 0;
    virtual LocpInterfererTracker& GetInterfererTracker() = 0;
    // The sensor's MAC address as cached at start (zero when unknown).
    virtual void CopySensorMac(uint8_t* destination) = 0;
    // Milliseconds since the channels view last refreshed its summaries.
    virtual uint32_t GetChannelDataAgeMs() = 0;
    virtual bool IsLocpActive(bool checkEnabled) = 0;
    virtual bool AreTrapsAllowedInPlayback() = 0;
    // Runs the work with an interferer filter that holds its snapshot of the analysis library,
    // made over the settings in force.
    virtual void WithFilter(const std::function<void(BFilterInterferers&)>& work) = 0;
};
