#pragma once

#include <cstdint>

namespace plots {

// The level trigger of the power plots' settings: type (0 none, 1 single, 2 continuous), level in
// dBm, and the state the plot window keeps (1 armed, 2 triggered, 3 closed; not stored).
class TriggerSettings {
public:
    virtual ~TriggerSettings() = default;
    virtual std::int32_t GetTriggerType() const = 0;
    virtual void SetTriggerType(std::int32_t v) = 0;
    virtual float GetTriggerValue() const = 0;
    virtual void SetTriggerValue(float v) = 0;
    virtual std::int32_t GetTriggerState() const = 0;
    virtual void SetTriggerState(std::int32_t v) = 0;
};

} // namespace plots
