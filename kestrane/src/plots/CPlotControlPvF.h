#pragma once

#include "kestrane/src/plots/CGraphControl.h"

namespace plots {

// The power-vs-frequency plot's panel: frequency, scale, traces and markers.
class CPlotControlPvF : public CGraphControl {
public:
    using CGraphControl::CGraphControl;
    void RefreshGrid() override;

protected:
    void BuildGrid() override;
};

} // namespace plots
