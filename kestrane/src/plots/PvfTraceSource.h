#pragma once

#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/TraceSource.h"

#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <array>
#include <memory>

namespace plots {

class CPlotSettingsPvF;

// Up to four power-vs-frequency rows, each its own stream of the settings' window, averaged or max
// held by its trace type. A row's first sweep moves the settings to the window the library opened.
class PvfTraceSource final : public TraceSource {
public:
    static constexpr int kRows = 4;

    // graphKind: the kind the view counts the streams under.
    PvfTraceSource(CPlotSettingsPvF& settings, TraceSourceHost& host, int graphKind)
        : settings_(settings), host_(host), graphKind_(graphKind) {}
    PvfTraceSource(const PvfTraceSource&) = delete;
    PvfTraceSource& operator=(const PvfTraceSource&) = delete;
    ~PvfTraceSource() override;

    int Open(int row) override;
    TraceUpdate Update(int row) override;
    void Close(int row, bool keepShown) override;
    bool IsOpen(int row) const override { return Valid(row) && rows_[Index(row)].stream; }
    const Sweep* Shown(int row) const override { return Valid(row) ? rows_[Index(row)].shown.get() : nullptr; }
    void Drop(int row) override;

    bool AnyOpen() const;
    // Restarts every open stream a single trigger stopped.
    void Rearm();
    PvfPlotStream* Stream(int row) const { return Valid(row) ? rows_[Index(row)].stream.get() : nullptr; }

private:
    struct Row {
        std::unique_ptr<PvfPlotStream> stream;
        std::shared_ptr<NotificationCallback> callback; // set while the view counts the stream
        bool configured = false;                        // the opened window was taken
        std::unique_ptr<SoftSweep> shown;
    };

    static bool Valid(int row) { return row >= 0 && row < kRows; }
    static std::size_t Index(int row) { return static_cast<std::size_t>(row); }
    void TakeOpenedWindow(Row& r, int row);

    CPlotSettingsPvF& settings_;
    TraceSourceHost& host_;
    int graphKind_;
    std::array<Row, kRows> rows_;
};

} // namespace plots
