#pragma once

#include "kestrane/src/plots/CGraphSettings.h"

namespace plots {

// Real-time FFT plot: three traces (live, average, max hold), hover tool-tips on.
class CPlotSettingsRTFFT : public CGraphSettings {
public:
    explicit CPlotSettingsRTFFT(GraphSettingsContext context);
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return 3; }
    bool HasChannelPowerTrace() const override { return true; }
    static constexpr const char* kElement = "RealTimeFFTGraphSettings";
};

} // namespace plots
