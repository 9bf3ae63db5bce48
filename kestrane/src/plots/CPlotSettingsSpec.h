#pragma once

#include "kestrane/src/plots/CGraphSettings.h"

namespace plots {

// Swept spectrogram: one trace; reference level and scale hold its colour range (-35 .. -105 dBm).
class CPlotSettingsSpec : public CGraphSettings {
public:
    explicit CPlotSettingsSpec(GraphSettingsContext context);
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return 1; }
    static constexpr const char* kElement = "SweptSpectogramSettings";
};

} // namespace plots
