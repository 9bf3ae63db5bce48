#pragma once

#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/TriggerSettings.h"

namespace plots {

// Power-vs-time plot: one trace over SweepTime microseconds at one centre frequency, with a level
// trigger whose instant sits TriggerDelay from the middle of the sweep. Its range is locked.
class CPlotSettingsPvT : public CGraphSettings, public TriggerSettings {
public:
    explicit CPlotSettingsPvT(GraphSettingsContext context);
    void Load(const BXmlElement& element) override;
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return 1; }
    bool UsesOwnRBW() const override { return true; }
    bool GetAutoCouple() const override { return false; }
    // Microseconds per point: SweepTime over trace 0's points; 0 until a plot has set the points.
    std::int64_t GetRBW() const override;
    std::int64_t GetDisplayRBW() const override { return GetRBW(); }
    // The resolution bandwidth in Hz (the "RBW" key).
    std::int64_t GetResolutionHz() const { return CGraphSettings::GetRBW(); }

    std::int64_t GetSweepTime() const { return sweepTime_; }
    void SetSweepTime(std::int64_t v) { sweepTime_ = v; }
    std::int32_t GetTriggerType() const override { return triggerType_; }
    void SetTriggerType(std::int32_t v) override { triggerType_ = v; }
    float GetTriggerValue() const override { return triggerValue_; }
    void SetTriggerValue(float v) override { triggerValue_ = v; }
    std::int64_t GetTriggerDelay() const { return triggerDelay_; }
    void SetTriggerDelay(std::int64_t v) { triggerDelay_ = v; }
    std::int32_t GetTriggerState() const override { return triggerState_; }
    void SetTriggerState(std::int32_t v) override { triggerState_ = v; }

    static constexpr const char* kElement = "SoftwarePvTGraphSettings";

private:
    std::int64_t sweepTime_;          // "SweepTime", microseconds
    std::int32_t triggerType_ = 0;    // "TriggerType"
    float triggerValue_;              // "TriggerValue", dBm
    std::int64_t triggerDelay_;       // "TriggerDelay", microseconds from the sweep's middle
    std::int32_t triggerState_ = 3;   // set by the plot window; not stored
};

} // namespace plots
