#pragma once

#include "kestrane/src/plots/CGraphControl.h"

namespace plots {

// The power-vs-frequency plot's panel: frequency, scale, resolution, level trigger, traces with
// their types and colours, markers and channel identifier.
class CPlotControlPvF : public CGraphControl {
public:
    explicit CPlotControlPvF(CGraphWnd& graph, QWidget* parent = nullptr);
    void RefreshGrid() override;

protected:
    void BuildGrid() override;
};

} // namespace plots
