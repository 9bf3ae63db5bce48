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
};

} // namespace plots
