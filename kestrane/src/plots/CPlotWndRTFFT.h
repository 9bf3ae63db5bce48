#pragma once

#include "kestrane/src/plots/CPlotWndCfx.h"
#include "kestrane/src/plots/RtFftTraceSource.h"

namespace plots {

// The sensor's hardware FFT spectrum over a window of one monitored band: up to three traces, each
// a real-time FFT stream of the type its trace type asks for, with max hold and the maximum over
// the last five sweeps done here.
class CPlotWndRTFFT : public CPlotWndCfx {
    Q_OBJECT

public:
    explicit CPlotWndRTFFT(GraphEnvironment& env, QWidget* parent = nullptr);
    ~CPlotWndRTFFT() override;

    std::wstring GetTitle() const override;
    std::wstring GetTraceName(int row) const override;
    int OpenTrace(int row) override;
    int CloseTrace(int row) override;
    int UpdateTrace(int row) override;
    // The FFT type a row asks for with the current settings.
    int FftTypeOf(int row) const { return source_.FftTypeOf(row); }
    RtFftPlotBuffer* Stream(int row) const { return source_.Stream(row); }
    // The channel under a chart pixel: its short name and the time, then what is active on it; a
    // channel that is not monitored gives only its name; no channel, no tip.
    std::wstring GetToolTipText(int x, int y) override;

protected:
    CPlotWndRTFFT(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent);
    CGraphControl* CreateControlPanel() override;
    const Sweep* RowSweep(int row) const override;
    void DropRowData(int row) override;
    void AfterUpdateTick() override { ForgetPeaks(); }
    void OnTipsSwitched(bool on) override { tipsActive_ = on; }
    // 1 for the real-time FFT, 0 for the duty cycle: the devices view's kind flag.
    virtual int ActivityKind() const { return 1; }

private:
    RtFftTraceSource source_;
};

} // namespace plots
