#pragma once

#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/TriggerSettings.h"

namespace plots {

// Power-vs-frequency plot: three traces (live, max hold, average), its own RBW (twice the band's),
// auto-coupling of points to the span, and a level trigger.
class CPlotSettingsPvF : public CGraphSettings, public TriggerSettings {
public:
    explicit CPlotSettingsPvF(GraphSettingsContext context);
    void Load(const BXmlElement& element) override;
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return 3; }
    bool UsesOwnRBW() const override { return true; }
    bool GetAutoCouple() const override { return autoCouple_; }
    void SetAutoCouple(bool on) override { autoCouple_ = on; }
    bool HasChannelPowerTrace() const override { return true; }

    std::int32_t GetTriggerType() const override { return triggerType_; }
    void SetTriggerType(std::int32_t v) override { triggerType_ = v; }
    float GetTriggerValue() const override { return triggerValue_; }
    void SetTriggerValue(float v) override { triggerValue_ = v; }
    // Handed to the library with every stream request.
    bool GetRequestFlag() const { return requestFlag_; }
    std::int32_t GetTriggerState() const override { return triggerState_; }
    void SetTriggerState(std::int32_t v) override { triggerState_ = v; }

    static constexpr const char* kElement = "SoftwarePvFGraphSettings";

private:
    std::int32_t triggerType_ = 0;         // "TriggerType": 0 none, 1 single, 2 continuous
    float triggerValue_;                   // "TriggerValue", dBm
    bool requestFlag_ = true;              // not stored; goes into the stream request
    bool autoCouple_ = true;               // "AutoCouple"
    std::int32_t triggerState_ = 3;        // 1 armed, 2 triggered, 3 closed; not stored
};

} // namespace plots
