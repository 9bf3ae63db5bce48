#pragma once

#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/views/CPlotWndSpecInfo.h"

#include <memory>

class RtFftPlotBuffer;

namespace views {

// The swept spectrogram: the real-time FFT stream of one band as a waterfall, one row per sweep,
// coloured by level between the settings' bottom (VScale) and top (RefLevel).
class CPlotWndSpec : public plots::CGraphWnd {
    Q_OBJECT

public:
    explicit CPlotWndSpec(plots::GraphEnvironment& env, QWidget* parent = nullptr);
    ~CPlotWndSpec() override;

    std::wstring GetTitle() const override;
    std::uint32_t GetTraceColor(int row) const override;
    int GetAxisInset() override { return 50; }
    void ApplySettings() override;
    void ApplyColors() override;
    int ExecuteCommand(int command, int row) override;
    bool HasExportData() const override;
    void WriteExportData(std::wstring& sink) const override;
    std::wstring GetScaleCaption() const override;
    std::wstring GetScaleText() const override;
    std::wstring GetTraceName(int row) const override;
    int OpenTrace(int row) override;
    int CloseTrace(int row) override;
    int UpdateTrace(int row) override;
    bool GetChannelAt(const QPoint& globalPoint, plots::GraphChannel& out) override;
    std::uint32_t GetTimeAt(const QPoint& globalPoint) const override;

    // The FFT type the stream is asked for with the current settings.
    int FftType() const;
    // Fits the colour range to the given levels, or to the held rows when either is missing;
    // 1 when the range changed.
    int FitColourRange(float minimum, float maximum);
    CPlotWndSpecInfo& Info() { return *info_; }
    RtFftPlotBuffer* Stream() const { return stream_; }
    bool IsPrimed() const { return primed_; }

protected:
    QWidget* CreatePlotWidget() override;
    plots::CGraphControl* CreateControlPanel() override;

private:
    void SetupInfo();
    void LeavePause();
    bool RowOn() const;
    std::wstring ToolTipFor(std::uint32_t time, double hz) const;

    std::wstring lastFittedBand_;
    CPlotWndSpecInfo* info_ = nullptr; // child of the window
    bool primed_ = false;
    RtFftPlotBuffer* stream_ = nullptr; // owned; closed through the library
};

} // namespace views
