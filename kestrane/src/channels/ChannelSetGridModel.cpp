/*
 * Turns a list of bands and channels into from and to choices per band and writes each change back
 * to the target. Build reads the recorded modes and selection, UpdatePair derives the to-list and
 * to-value, and Save replaces the target's whole selection. The target is both source and
 * destination, so the old selection has to be read before Save clears it.
 */
#include "kestrane/src/channels/ChannelSetGridModel.h"

#include "kestrane/src/channels/ChannelSetTarget.h"

#include <algorithm>

void ChannelSetGridModel::Close(Band& band, bool chosen) {
    // Under kAll the first channel already counts as chosen, so this catches a range none of whose
    // listed channels is selected.
    if (band.mode != kNone && !chosen) {
        // Nothing of the recorded choice is left (the catalogue changed): the band shows none.
        band.readOnly = true;
        band.mode = kNone;
        band.expanded = false;
    }
}

void ChannelSetGridModel::Build(const std::vector<Entry>& entries) {
    bands_.clear();
    std::wstring pending;
    bool open = false, chosen = false;
    for (const Entry& entry : entries) {
        if (entry.isBand) {
            if (open) Close(bands_.back(), chosen);
            open = false;
            pending = entry.name;
            continue;
        }
        // The band is created at its first channel, so a band without channels gets no entry.
        if (!open) {
            if (pending.empty()) continue; // a channel without a band before it
            Band band;
            band.name = pending;
            band.mode = target_.GetBandModeByName(pending);
            band.readOnly = band.mode != kRange;
            band.expanded = band.mode == kRange;
            bands_.push_back(std::move(band));
            pending.clear();
            open = true;
            chosen = false;
        }
        Band& band = bands_.back();
        band.fromList.push_back(entry.name);
        // The from-value is the band's first channel under kAll, and the first one the target has
        // selected under kRange.
        if (!chosen && (band.mode == kAll || (band.mode == kRange && target_.IsChannelSelectedByName(entry.name)))) {
            band.fromValue = entry.name;
            chosen = true;
        }
    }
    if (open) Close(bands_.back(), chosen);
    for (int k = 0; k < BandCount(); ++k) UpdatePair(k);
    Save();
}

void ChannelSetGridModel::UpdatePair(int k) {
    if (!Valid(k)) return;
    Band& band = bands_[static_cast<std::size_t>(k)];
    if (band.fromValue.empty()) return;
    const auto from = std::find(band.fromList.begin(), band.fromList.end(), band.fromValue);
    band.toList.assign(from, band.fromList.end());
    if (band.toList.empty()) return;
    // Searches from the back for the end of the range: with B, C and D listed and B and C
    // selected, the to-value is C.
    const auto selected = std::find_if(band.toList.rbegin(), band.toList.rend(),
                                       [this](const std::wstring& name) { return target_.IsChannelSelectedByName(name); });
    band.toValue = selected != band.toList.rend() ? *selected : band.toList.back();
}

void ChannelSetGridModel::FromChosen(int k, const std::wstring& channel) {
    if (!Valid(k)) return;
    bands_[static_cast<std::size_t>(k)].fromValue = channel;
    UpdatePair(k);
    Save();
}

void ChannelSetGridModel::ToChosen(int k, const std::wstring& channel) {
    if (!Valid(k)) return;
    bands_[static_cast<std::size_t>(k)].toValue = channel;
    Save();
}

void ChannelSetGridModel::ModeChosen(int k, int mode) {
    if (!Valid(k)) return;
    Band& band = bands_[static_cast<std::size_t>(k)];
    band.mode = std::clamp(mode, 0, 2);
    if (band.mode == kNone || band.fromList.empty()) {
        band.readOnly = true;
        band.fromValue.clear();
        band.toValue.clear();
        band.toList.clear();
        band.expanded = false;
    } else {
        band.readOnly = band.mode == kAll;
        band.expanded = band.mode == kRange;
        band.fromValue = band.fromList.front();
        UpdatePair(k);
        // Replaces the to-value that UpdatePair took from the old selection, so a newly chosen
        // range starts out covering the whole band.
        band.toValue = band.toList.back();
    }
    Save();
}

void ChannelSetGridModel::Save() {
    target_.ClearSelection();
    // Numbering runs on across bands: when the first band selects channels 0 to 2, the next band's
    // entry is recorded with 3.
    int order = 0;
    for (const Band& band : bands_) {
        target_.SetBandModeByName(band.name, band.mode);
        if (band.mode == kNone) continue;
        target_.AddBandEntry(band.name, order);
        auto first = band.fromList.begin(), last = band.fromList.end();
        if (band.mode == kRange) {
            first = std::find(band.fromList.begin(), band.fromList.end(), band.fromValue);
            // Searching from first keeps the range running forward, and the + 1 below includes the
            // to-channel. A to-value not found from there on extends the range to the band's end.
            const auto to = std::find(first, band.fromList.end(), band.toValue);
            last = to == band.fromList.end() ? to : to + 1;
        }
        for (auto it = first; it != last; ++it) target_.SelectChannelByName(*it, order++);
    }
}
