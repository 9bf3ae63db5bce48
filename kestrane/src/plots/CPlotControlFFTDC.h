#pragma once

#include "kestrane/src/plots/CPlotControlLevels.h"
#include "kestrane/src/plots/GraphCommands.h"

namespace plots {

// The FFT duty-cycle plot's panel: frequency, the percent levels, traces with their types and
// colours, markers, channel identifier and tooltips.
class CPlotControlFFTDC : public CPlotControlLevels {
public:
    explicit CPlotControlFFTDC(CGraphWnd& graph, QWidget* parent = nullptr);
    void RefreshGrid() override;

protected:
    void BuildGrid() override;
    LevelItem Level(int id) const override { return LevelRangeRules::DutyCycle(settings_, id); }
    int LevelCommand() const override { return cmd::kRangeLabels; }
};

} // namespace plots
