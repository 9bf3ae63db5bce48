#pragma once

#include "kestrane/src/plots/CGraphWndCfx.h"

namespace plots {

// Base of the spectrum plots: their colours follow the user's plot look.
class CPlotWndCfx : public CGraphWndCfx {
    Q_OBJECT

public:
    using CGraphWndCfx::CGraphWndCfx;
    void ApplyColors() override;
    std::uint32_t GetTraceColor(int row) const override;

protected:
    // The level trigger of the power plots (type 0 none, 1 single, 2 continuous): its line at the
    // level, or out of sight at 100 dBm without a trigger.
    void PlaceTriggerLine(int triggerType, float level);
    // The trigger line in the plot's text colour.
    void ColourTriggerLine();
    // A press this near the line (a tenth of a division) drags it.
    bool NearTriggerLine(int triggerType, float level, double x, double y) const;
    static std::wstring TriggerTypeText(int triggerType);
    // The label line of the export with the trigger level (nothing without a trigger).
    static void WriteTriggerLabel(std::wstring& sink, int triggerType, float level);
};

} // namespace plots
