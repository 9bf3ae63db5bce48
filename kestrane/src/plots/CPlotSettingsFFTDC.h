#pragma once

#include "kestrane/src/plots/CGraphSettings.h"

namespace plots {

// FFT duty-cycle plot: three duty-cycle traces; the y axis is a percentage, its top kept as the
// reference level (100) and its bottom as the scale (0).
class CPlotSettingsFFTDC : public CGraphSettings {
public:
    explicit CPlotSettingsFFTDC(GraphSettingsContext context);
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return 3; }
    static constexpr const char* kElement = "FFTDutyCycleGraphSettings";
};

} // namespace plots
