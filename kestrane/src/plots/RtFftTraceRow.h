#pragma once

#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <cstdint>
#include <deque>
#include <memory>

class Sweep;

namespace plots {

// The sweeps one real-time FFT trace row shows: the shown sweep and, for the maximum over recent
// sweeps, the newest raw sweeps (at most five, newest first).
class RtFftTraceRow {
public:
    static constexpr std::size_t kRecent = 5;

    // FFT type asked of the library for a trace type (HD forms where allowed).
    static int FftTypeFor(int traceType, bool hdAllowed);
    static bool IsHdType(int fftType) { return fftType == 3 || fftType == 4; }

    // Takes n points of a new sweep into the row by the trace type: 2 and 4 max hold, 5 the
    // maximum over the recent sweeps, others as they came. A different point count starts over.
    void Take(int traceType, const Sweep& fresh, std::uint32_t n);
    void Clear();
    const SoftSweep* Shown() const { return shown_.get(); }
    std::size_t RecentCount() const { return recent_.size(); }

private:
    std::unique_ptr<SoftSweep> shown_;
    std::deque<std::unique_ptr<SoftSweep>> recent_; // newest first
};

} // namespace plots
