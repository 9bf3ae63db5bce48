/*
 * Folds each new FFT sweep of a row into the sweep that is shown, by replacing it, holding the
 * maximum or taking the maximum over the recent sweeps. Take copies the points, so the caller's
 * sweep need not outlive the call. The shown sweep and the recent ones have the same point count,
 * because a different count clears both.
 */
#include "kestrane/src/plots/RtFftTraceRow.h"

#include "serverLib/Orvex/libsrc/Sweep.h"

#include <algorithm>

namespace plots {

int RtFftTraceRow::FftTypeFor(int traceType, bool hd)
{
    switch (traceType) {
    case 0: return hd ? 3 : 0;
    case 1:
    case 2: return hd ? 4 : 2;
    case 3:
    case 4:
    case 5: return 1;
    default: return 0;
    }
}

void RtFftTraceRow::Clear()
{
    shown_.reset();
    recent_.clear();
}

void RtFftTraceRow::Take(int traceType, const Sweep& fresh, std::uint32_t n)
{
    // Only the point count decides: a new trace type alone carries on from the shown sweep, so
    // Clear has to come first for a hold that starts afresh.
    const bool kept = shown_ && shown_->getCount() == n;
    if (!kept) {
        Clear();
        shown_ = std::make_unique<SoftSweep>(n);
        for (std::uint32_t i = 0; i < n; ++i)
            shown_->setValueAt(i, fresh.valueAt(i));
        // The first sweep counts as a recent one too, or its peaks would vanish with the second.
        if (traceType == 5)
            recent_.push_front(std::make_unique<SoftSweep>(*shown_));
    } else if (traceType == 2 || traceType == 4) {
        for (std::uint32_t i = 0; i < n; ++i)
            shown_->setValueAt(i, std::max(shown_->valueAt(i), fresh.valueAt(i)));
    } else if (traceType == 5) {
        // Reuse the storage of the sweep that falls out, so a running row allocates nothing.
        std::unique_ptr<SoftSweep> copy;
        if (recent_.size() >= kRecent) {
            copy = std::move(recent_.back());
            recent_.pop_back();
        } else {
            copy = std::make_unique<SoftSweep>(n);
        }
        // Overwrites all n points, so nothing of a reused sweep's old content remains.
        for (std::uint32_t i = 0; i < n; ++i)
            copy->setValueAt(i, fresh.valueAt(i));
        recent_.push_front(std::move(copy));
        // Worked out anew from the kept sweeps, since the one that fell out may have held the
        // peak: if 9 leaves and 4, 3, 2 remain, a new 5 lowers the point to 5.
        for (std::uint32_t i = 0; i < n; ++i) {
            float m = recent_.front()->valueAt(i);
            for (const auto& s : recent_)
                m = std::max(m, s->valueAt(i));
            shown_->setValueAt(i, m);
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i)
            shown_->setValueAt(i, fresh.valueAt(i));
    }
    shown_->setTime(fresh.getTime());
}

} // namespace plots
