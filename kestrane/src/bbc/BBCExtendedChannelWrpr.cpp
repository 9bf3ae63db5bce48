/*
 * Gives channels and bands one common interface. A Set call searches the catalogue and binds the
 * result, and the getters then forward to whichever object is bound. The handle keeps plain
 * pointers to objects the catalogue owns, so after a Reset of the catalogue it must be bound again
 * before use.
 */
#include "kestrane/src/bbc/BBCExtendedChannelWrpr.h"

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"

namespace {

constexpr std::int32_t kChannelUpdateIntervalMs = 1000;
constexpr std::int64_t kLowBandCentreLimitHz = 2'000'000'000;
constexpr std::int64_t kLowBandResBWHz = 46'875;
constexpr std::int64_t kHighBandResBWHz = 156'250;

} // namespace

BBCExtendedChannelWrpr::BBCExtendedChannelWrpr(BBCManager& catalogue) : catalogue_(&catalogue) { BindDefaultBand(); }

// Uses the shared catalogue, which Instance creates if there is none yet.
BBCExtendedChannelWrpr::BBCExtendedChannelWrpr() : BBCExtendedChannelWrpr(BBCManager::Instance()) {}

void BBCExtendedChannelWrpr::BindDefaultBand() { Bind(&catalogue_->GetEmptyBand(), nullptr); }

bool BBCExtendedChannelWrpr::Bind(const BBCBand* band, const BBCChannel* channel) {
    // Both pointers are written together, so binding one kind drops the other.
    band_ = band;
    channel_ = channel;
    return true;
}

bool BBCExtendedChannelWrpr::SetId(const BBCChannelizationID& id) {
    // Remembered even if the lookup fails, but GetId then answers with the default band's id, not
    // this one.
    ownId_ = id;
    // Channels are searched first, so an id that both a channel and a band carry binds the
    // channel.
    if (const BBCChannel* channel = catalogue_->FindChannel(id)) return Bind(nullptr, channel);
    if (const BBCBand* band = catalogue_->FindBand(id)) return Bind(band, nullptr);
    BindDefaultBand();
    return false;
}

bool BBCExtendedChannelWrpr::SetFrequency(std::int64_t frequencyHz) {
    if (const BBCChannel* channel = catalogue_->FindNearestMonitoredChannel(frequencyHz)) return Bind(nullptr, channel);
    // A failed search does not keep the previous binding: the result is false and IsBand becomes
    // true.
    BindDefaultBand();
    return false;
}

bool BBCExtendedChannelWrpr::SetName(const std::wstring& name) {
    if (const BBCChannel* channel = catalogue_->FindMonitoredChannelByName(name)) return Bind(nullptr, channel);
    if (const BBCBand* band = catalogue_->FindMonitoredBandByName(name)) return Bind(band, nullptr);
    BindDefaultBand();
    return false;
}

std::wstring BBCExtendedChannelWrpr::GetName() const {
    if (band_) return band_->GetName();
    if (channel_) return channel_->GetName();
    return ownName_;
}

BBCRFRange BBCExtendedChannelWrpr::GetRFRange() const {
    if (band_) return band_->GetRFRange();
    if (channel_) return channel_->GetRFRange();
    return ownRange_;
}

BBCChannelizationID BBCExtendedChannelWrpr::GetId() const {
    if (channel_) return channel_->GetID();
    if (band_) return band_->GetID();
    return ownId_;
}

bool BBCExtendedChannelWrpr::GetRuntimeId(std::int32_t& id) const {
    if (band_) return band_->GetRuntimeId(id);
    if (channel_) return channel_->GetRuntimeId(id);
    return false;
}

std::int32_t BBCExtendedChannelWrpr::GetUpdateIntervalMs() const {
    if (band_) return band_->GetUpdateIntervalMs();
    // Channels have no interval of their own, so they report a fixed one.
    return kChannelUpdateIntervalMs;
}

std::int64_t BBCExtendedChannelWrpr::GetResBWHz() const {
    if (band_) return band_->GetResBWHz();
    if (channel_) {
        // A channel is judged by its own centre, without asking the analysis instance: at 915 MHz
        // it gets 46'875 Hz, at 2450 MHz 156'250 Hz.
        return channel_->GetRFRange().GetCenterHz() <= kLowBandCentreLimitHz ? kLowBandResBWHz : kHighBandResBWHz;
    }
    return kHighBandResBWHz;
}
