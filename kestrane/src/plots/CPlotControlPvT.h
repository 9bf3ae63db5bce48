#pragma once

#include "kestrane/src/plots/CGraphControl.h"

namespace plots {

class CPlotSettingsPvT;

// The power-vs-time plot's panel: centre, sweep time, scale, its own resolution, the level trigger
// with its delay, the trace and a marker over the time axis.
class CPlotControlPvT : public CGraphControl {
public:
    explicit CPlotControlPvT(CGraphWnd& graph, QWidget* parent = nullptr);
    void RefreshGrid() override;
    bool UpdateItem(int id, bool notify) override;
    bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item) override;

protected:
    void BuildGrid() override;

private:
    CPlotSettingsPvT& Pvt();

    CPropGridItemEditSpin* sweepTime_ = nullptr;
    CPropGridItemEditSpin* rbw_ = nullptr;
    CPropGridItemEditSpin* triggerDelay_ = nullptr;
};

} // namespace plots
