#pragma once

#include "kestrane/src/plots/CPlotWndRTFFT.h"

namespace plots {

// The real-time FFT window on the duty-cycle FFT: the y axis is a percentage (top and bottom kept
// as the settings' reference level and scale), traces of types 3 to 5.
class CPlotWndFFTDC : public CPlotWndRTFFT {
    Q_OBJECT

public:
    explicit CPlotWndFFTDC(GraphEnvironment& env, QWidget* parent = nullptr);

    std::wstring GetTitle() const override;
    std::wstring GetScaleText() const override;
    std::wstring GetTraceName(int row) const override;
    std::wstring GetExportValueUnit() const override;
    double GetBottomY() const override { return static_cast<double>(GetSettings().GetVScale()); }
    double GetTopY() const override { return static_cast<double>(GetSettings().GetRefLevel()); }
    std::wstring GetBottomYText() const override;
    std::wstring GetMidYText() const override;
    std::wstring GetTopYText() const override;
    bool AutoScale() override;
    std::wstring FormatMarkerY(double level) const override;
    std::wstring FormatDeltaY(double dlevel) const override;

protected:
    int ActivityKind() const override { return 0; }
    CGraphControl* CreateControlPanel() override;
};

} // namespace plots
