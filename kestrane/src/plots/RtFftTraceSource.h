#pragma once

#include "kestrane/src/plots/RtFftTraceRow.h"
#include "kestrane/src/plots/TraceSource.h"

#include <array>
#include <memory>

class RtFftPlotBuffer;

namespace plots {

class CGraphSettings;

// Up to four rows of the sensor's hardware FFT over the settings' window, each a stream of the FFT
// type its trace type asks for, with max hold and the maximum over recent sweeps done here.
class RtFftTraceSource final : public TraceSource {
public:
    static constexpr int kRows = 4;

    RtFftTraceSource(CGraphSettings& settings, TraceSourceHost& host) : settings_(settings), host_(host) {}
    RtFftTraceSource(const RtFftTraceSource&) = delete;
    RtFftTraceSource& operator=(const RtFftTraceSource&) = delete;
    ~RtFftTraceSource() override { CloseAll(); }

    // Opens (or reopens) the row's stream and takes a sweep it already has.
    int Open(int row) override;
    TraceUpdate Update(int row) override;
    void Close(int row, bool keepShown) override;
    bool IsOpen(int row) const override { return Valid(row) && rows_[Index(row)].stream; }
    const Sweep* Shown(int row) const override { return Valid(row) ? rows_[Index(row)].sweeps.Shown() : nullptr; }
    void Drop(int row) override;

    // Closes every stream; what the rows show stays.
    void CloseAll();
    // The FFT type the row asks for with the current settings.
    int FftTypeOf(int row) const;
    RtFftPlotBuffer* Stream(int row) const { return Valid(row) ? rows_[Index(row)].stream : nullptr; }

private:
    struct Row {
        RtFftPlotBuffer* stream = nullptr; // the library's, closed (and so deleted) by close
        std::shared_ptr<NotificationCallback> callback;
        RtFftTraceRow sweeps;
    };

    static bool Valid(int row) { return row >= 0 && row < kRows; }
    static std::size_t Index(int row) { return static_cast<std::size_t>(row); }

    CGraphSettings& settings_;
    TraceSourceHost& host_;
    std::array<Row, kRows> rows_;
};

} // namespace plots
