#pragma once

#include "kestrane/src/plots/CGraphControl.h"

namespace plots {

// The real-time FFT plot's panel: frequency, scale, traces with their types and colours, markers,
// channel identifier and tooltips.
class CPlotControlRTFFT : public CGraphControl {
public:
    explicit CPlotControlRTFFT(CGraphWnd& graph, QWidget* parent = nullptr);
    void RefreshGrid() override;

protected:
    void BuildGrid() override;
};

} // namespace plots
