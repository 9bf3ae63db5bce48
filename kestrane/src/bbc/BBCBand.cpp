/*
 * Holds one band's identity and ranges and answers questions about its monitoring parameters. Each
 * parameter getter first asks MonitoringInstance for the session's analysis instance, looks the
 * band up there by runtime id, and falls back to a fixed default when either step gives nothing.
 * Monitoring set-up therefore has to call SetRuntimeId, and a catalogue has to hold the band,
 * before live values can appear.
 */
#include "kestrane/src/bbc/BBCBand.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <cmath>
#include <memory>

namespace {

constexpr std::int64_t kLowBandCentreLimitHz = 2'000'000'000;
constexpr std::int32_t kDefaultUpdateIntervalMs = 1000;
constexpr std::int32_t kDefaultMinLevelDbm = -130;
constexpr std::int32_t kDefaultMaxLevelDbm = 6;
constexpr std::int64_t kLowBandResBWHz = 46'875;
constexpr std::int64_t kHighBandResBWHz = 156'250;
constexpr std::int64_t kLowBandMaxResolutionHz = 6'000'000;
constexpr std::int64_t kHighBandMaxResolutionHz = 20'000'000;
constexpr std::int64_t kJapanRfidCentreHz = 953'500'000;
constexpr std::int64_t kJapanRfidSpanHz = 3'200'000;

const LogHandle& bbcLog() {
    static const LogHandle log("bv.cons.bbc");
    return log;
}

// Hz to GHz through the nearest whole MHz, halves going up.
double roundedGigahertz(std::int64_t hz) {
    return std::floor(static_cast<double>(hz) / 1'000'000.0 + 0.5) / 1000.0;
}

} // namespace

BBCBand::BBCBand() { logDebug(bbcLog(), L"BBCBand::BBCBand() instance %p", static_cast<void*>(this)); }

BBCBand::BBCBand(const std::wstring& idText, const std::wstring& name, std::int64_t startHz, std::int64_t endHz) {
    id_.Parse(idText);
    name_ = name;
    range_.SetStartEnd(startHz, endHz);
    // Keeps the range as defined, because range_ can later be changed through the non-const
    // GetRFRange.
    definitionRange_ = range_;
    logDebug(bbcLog(), L"BBCBand::BBCBand(%ls, %lld MHz - %lld MHz) instance %p", name_.c_str(),
             static_cast<long long>(startHz / 1'000'000), static_cast<long long>(endHz / 1'000'000),
             static_cast<void*>(this));
}

// A copy also takes the runtime id and the catalogue pointer, so it answers as a monitored band
// whenever its source does.
BBCBand::BBCBand(const BBCBand& other) = default;

BBCBand& BBCBand::operator=(const BBCBand& other) = default;

BBCBand::~BBCBand() { logDebug(bbcLog(), L"BBCBand::~BBCBand() instance %p", static_cast<void*>(this)); }

void BBCBand::SetRuntimeId(std::int32_t id) {
    runtimeId_ = id;
    hasRuntimeId_ = true;
}

bool BBCBand::GetRuntimeId(std::int32_t& id) const {
    if (!hasRuntimeId_) return false;
    id = runtimeId_;
    return true;
}

void BBCBand::UpdateNameFromRange() {
    // Uses the current range, so set that first. An edge of 2'401'500'000 Hz is 2401.5 MHz, rounds
    // up to 2402 and is passed on as 2.402.
    name_ = FormatResourceString(res::kIdsBandRangeName, roundedGigahertz(range_.GetStartHz()),
                                 roundedGigahertz(range_.GetEndHz()));
}

void BBCBand::GetCenterAndSpan(std::int64_t& centerHz, std::int64_t& spanHz) const {
    // For this id the stored range is ignored: 953.5 MHz with a 3.2 MHz span stands for 951.9 to
    // 955.1 MHz.
    if (id_.Text() == kJapanRfidBandId) {
        centerHz = kJapanRfidCentreHz;
        spanHz = kJapanRfidSpanHz;
        return;
    }
    centerHz = range_.GetCenterHz();
    spanHz = range_.GetSpanHz();
}

std::shared_ptr<Orvex> BBCBand::MonitoringInstance() const {
    // The flag is tested rather than the number, since runtimeId_ is 0 before any id has been set.
    if (!catalogue_ || !hasRuntimeId_) return nullptr;
    return catalogue_->CurrentOrvex();
}

std::int32_t BBCBand::GetUpdateIntervalMs() const {
    // The shared pointer stays in a local so that the instance outlives the use of the band
    // pointer obtained from it.
    const std::shared_ptr<Orvex> orvex = MonitoringInstance();
    const orvex::MonitoredBand* band = orvex ? orvex->getMonitoredBand(runtimeId_) : nullptr;
    return band ? static_cast<std::int32_t>(band->updateMs) : kDefaultUpdateIntervalMs;
}

std::int32_t BBCBand::GetMinLevelDbm() const {
    const std::shared_ptr<Orvex> orvex = MonitoringInstance();
    const orvex::MonitoredBand* band = orvex ? orvex->getMonitoredBand(runtimeId_) : nullptr;
    return band ? band->minRefAmplitude : kDefaultMinLevelDbm;
}

std::int32_t BBCBand::GetMaxLevelDbm() const {
    const std::shared_ptr<Orvex> orvex = MonitoringInstance();
    const orvex::MonitoredBand* band = orvex ? orvex->getMonitoredBand(runtimeId_) : nullptr;
    return band ? band->maxRefAmplitude : kDefaultMaxLevelDbm;
}

// An end of 0 marks a range that was never set, which counts as high. A band from 902 to 928 MHz
// has its centre at 915 MHz and is low; one from 2400 to 2500 MHz has it at 2450 MHz and is high.
// A centre of exactly 2 GHz is still low.
bool BBCBand::IsLowBand() const { return range_.GetEndHz() != 0 && range_.GetCenterHz() <= kLowBandCentreLimitHz; }

std::int64_t BBCBand::GetResBWHz() const {
    const std::shared_ptr<Orvex> orvex = MonitoringInstance();
    std::int64_t value = 0;
    // The value counts only if the call reports success; otherwise the default follows from the
    // band's centre.
    if (orvex && orvex->getBandResBWHz(runtimeId_, &value)) return value;
    return IsLowBand() ? kLowBandResBWHz : kHighBandResBWHz;
}

std::int64_t BBCBand::GetMaxResolutionHz() const {
    const std::shared_ptr<Orvex> orvex = MonitoringInstance();
    std::int64_t value = 0;
    if (orvex && orvex->getBandMaxResolutionHz(runtimeId_, &value)) return value;
    return IsLowBand() ? kLowBandMaxResolutionHz : kHighBandMaxResolutionHz;
}
