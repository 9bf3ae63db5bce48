/*
 * Keeps a plan's channels and required bands as ids and resolves them through the catalogue
 * whenever a range or a trace line is needed. Ids the catalogue does not know are passed over, so
 * a plan may be filled before the objects it names are defined.
 */
#include "kestrane/src/bbc/BBCChannelPlan.h"

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/trace/BTraceLog.h"

BBCChannelPlan::BBCChannelPlan(const std::wstring& idText, const std::wstring& name,
                               const std::wstring& firstBandIdText) {
    id_.Parse(idText);
    name_ = name;
    const BBCChannelizationID band(firstBandIdText);
    // An empty or malformed text gives the null id, which must not be listed as a band to monitor.
    if (!band.IsNull()) {
        requiredBands_.push_back(band);
    }
}

bool BBCChannelPlan::HasChannelWithSameRange(const BBCChannel& channel) const {
    // A plan outside a catalogue cannot look up its ids, so it reports no match.
    if (!catalogue_) return false;
    for (const BBCChannelizationID& id : channels_) {
        const BBCChannel* listed = catalogue_->FindChannel(id);
        // Both edges must agree to the hertz; a channel that merely overlaps or shares a centre
        // does not match.
        if (listed && listed->GetRFRange().GetStartHz() == channel.GetRFRange().GetStartHz() &&
            listed->GetRFRange().GetEndHz() == channel.GetRFRange().GetEndHz()) {
            return true;
        }
    }
    return false;
}

void BBCChannelPlan::DumpChannels() const {
    BTraceLog trace(1, trace::kBandChannel);
    // Leaves before any lookup when this trace is off.
    if (!trace.IsEnabled()) return;
    trace.Printf(L"  --Start of Channel Plan Contents for %ls:\n", name_.c_str());
    for (const BBCChannelizationID& id : channels_) {
        if (const BBCChannel* channel = catalogue_ ? catalogue_->FindChannel(id) : nullptr) {
            trace.Printf(L"  Channel %ls from %lld to %lld\n", channel->GetName().c_str(),
                         static_cast<long long>(channel->GetRFRange().GetStartHz()),
                         static_cast<long long>(channel->GetRFRange().GetEndHz()));
        }
    }
    trace.Printf(L"  --End of Channel Plan Contents for %ls:\n", name_.c_str());
}

void BBCChannelPlan::DumpRequiredBands() const {
    BTraceLog trace(1, trace::kBandChannel);
    if (!trace.IsEnabled()) return;
    trace.Printf(L"   --Bands Needed for Channel Plan %ls:\n", name_.c_str());
    for (const BBCChannelizationID& id : requiredBands_) {
        // Prints the band's current range, which may differ from its definition range once
        // monitoring has been set up.
        if (const BBCBand* band = catalogue_ ? catalogue_->FindBand(id) : nullptr) {
            trace.Printf(L"     Band %ls from %lld to %lld\n", band->GetName().c_str(),
                         static_cast<long long>(band->GetRFRange().GetStartHz()),
                         static_cast<long long>(band->GetRFRange().GetEndHz()));
        }
    }
}
