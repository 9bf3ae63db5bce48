#pragma once

#include "kestrane/src/plots/CPlotControlLevels.h"
#include "kestrane/src/plots/GraphCommands.h"

namespace plots {

// The swept spectrogram's panel: frequency, the colour range (dBm, or percent while row 0 shows
// the duty cycle), the trace with its type and tooltips.
class CPlotControlSpec : public CPlotControlLevels {
public:
    explicit CPlotControlSpec(CGraphWnd& graph, QWidget* parent = nullptr);
    void RefreshGrid() override;
    bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item) override;

protected:
    void BuildGrid() override;
    LevelItem Level(int id) const override { return LevelRangeRules::Spectrogram(settings_, id); }
    int LevelCommand() const override { return cmd::kColourRange; }
};

} // namespace plots
