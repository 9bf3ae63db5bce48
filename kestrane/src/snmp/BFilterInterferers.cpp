/*
 * Copies the channel summaries, the interferers and the strongest networks out of the analysis
 * once, then judges interferers against those copies. Passes first turns away ad hoc networks and
 * unclassified devices, then runs up to four checks in a fixed order: network channel, duty cycle,
 * power and device category. Each check runs only when its setting is on, and the first failure
 * ends the judgement. The entry is filled along the way, so after a rejection it may hold the
 * results of the earlier checks. Without a snapshot nothing passes.
 */
#include "kestrane/src/snmp/BFilterInterferers.h"

#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpNumbers.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr int kAdHocCategory = -2;
constexpr int kWifiBandMode = 1;

// The leading decimal digits of a channel's short name; 0 when there are none.
int LeadingNumber(const std::wstring& text)
{
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            break;
        // The sum is held at INT32_MAX after each digit, so a long run of digits cannot overflow
        // even the 64-bit value. "36e" gives 36.
        value = std::min<int64_t>(value * 10 + (c - L'0'), INT32_MAX);
    }
    return static_cast<int>(value);
}

unsigned long long Uid(const SnmpInterferer& i)
{
    return static_cast<unsigned long long>(i.uniqueId);
}

} // namespace

BFilterInterferers::BFilterInterferers(SnmpConsole& console, const BSettingsContainerSNMP& settings,
                                       bool takeSnapshot)
    : console_(console), settings_(settings)
{
    // Without the snapshot summaryBuffer_ stays null, so Passes returns false and the list of
    // networks is empty.
    if (takeSnapshot)
        BuildSnapshot();
}

BFilterInterferers::~BFilterInterferers()
{
    ReleaseSnapshot();
    topAps_.clear();
}

void BFilterInterferers::BuildSnapshot()
{
    const auto analysis = console_.GetAnalysis();
    // A summary buffer already held means the snapshot exists, and it is not taken a second time.
    if (!analysis || summaryBuffer_)
        return;

    summaryBuffer_ = analysis->OpenChannelSummaries();
    if (summaryBuffer_) {
        const int count = summaryBuffer_->Count();
        if (count > 0)
            summaries_ = summaryBuffer_->Copy(count);
    }
    interfererBuffer_ = analysis->OpenInterferers();
    if (interfererBuffer_) {
        const int count = interfererBuffer_->Count();
        if (count > 0)
            interferers_ = interfererBuffer_->Copy(count);
    }

    topAps_.clear();
    if (auto networks = analysis->OpenBssList()) {
        const int count = networks->Count();
        if (count > 0) {
            for (const SnmpBss& bss : networks->Copy(count)) {
                if (bss.status == 0)
                    continue;
                const TopApEntry entry = MakeTopApEntry(bss);
                // The list stays sorted by falling power. A network no stronger than the last
                // entry is added at the end while there is room and dropped once the list is full.
                if (topAps_.empty()) {
                    topAps_.push_back(entry);
                } else if (entry.avgPower > topAps_.back().avgPower) {
                    // Behind entries of equal power, before the first weaker one.
                    const auto at = std::find_if(topAps_.begin(), topAps_.end(),
                                                 [&](const TopApEntry& e) { return e.avgPower < entry.avgPower; });
                    // With -40, -45, -50, -55 and -60 in the list, a new -50 goes in fourth and
                    // the -60 falls off the end.
                    topAps_.insert(at, entry);
                    if (topAps_.size() > kTopAps)
                        topAps_.resize(kTopAps);
                } else if (topAps_.size() < kTopAps) {
                    topAps_.push_back(entry);
                }
            }
        }
    }
}

void BFilterInterferers::ReleaseSnapshot()
{
    summaries_.clear();
    summaryBuffer_.reset();
    interferers_.clear();
    interfererBuffer_.reset();
}

bool BFilterInterferers::SharesChannel(const SnmpInterferer& interferer, int runtimeChannelId)
{
    // The count can be negative or larger than the array, so it is limited at both ends: -1
    // becomes 0 and matches no channel. Entries past the count are ignored.
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(interferer.channelCount, 0)),
                                       interferer.channels.size());
    return std::find(interferer.channels.begin(), interferer.channels.begin() + static_cast<std::ptrdiff_t>(count),
                     runtimeChannelId) != interferer.channels.begin() + static_cast<std::ptrdiff_t>(count);
}

TopApEntry BFilterInterferers::MakeTopApEntry(const SnmpBss& bss)
{
    TopApEntry entry;
    entry.avgPower = bss.avgPower;
    entry.bssid = bss.bssid;
    entry.uniqueId = bss.uniqueId;
    return entry;
}

void BFilterInterferers::CopyTopAps(InterfererAlarmEntry& entry) const
{
    entry.topAps = topAps_;
}

bool BFilterInterferers::MonitoredChannelNumber(int runtimeChannelId, int& number)
{
    const auto channel = console_.FindMonitoredChannel(runtimeChannelId);
    // Knowing the channel is not enough, it must also be monitored. number is written only on
    // success, and a name without leading digits still succeeds with 0.
    if (!channel || !console_.IsMonitored(channel->id))
        return false;
    number = LeadingNumber(channel->leastName);
    return true;
}

void BFilterInterferers::Fail(const SnmpInterferer& interferer, const char* check)
{
    // The tags f1 to f4 follow the order of the checks in Passes. A rejection because the
    // interferer has no channels leaves no such trace.
    console_.Tracef("Interferer %llx fails %s.\n", Uid(interferer), check);
}

bool BFilterInterferers::Passes(InterfererAlarmEntry& entry, const SnmpInterferer& interferer)
{
    if (!summaryBuffer_)
        return false;
    console_.Tracef("Interferer %llx filtering.\n", Uid(interferer));
    if (interferer.classifierId == 0 || interferer.categoryId == kAdHocCategory) {
        console_.Tracef("Device uid=%llx is an Bss-AdHoc (identified by filter)\n", Uid(interferer));
        return false;
    }
    // The three flags record which checks apply, and the alarm trap later uses them to decide
    // which result fields to send. They are set before any check can fail.
    entry.apChannelChecked = console_.GetBandMode() == kWifiBandMode && settings_.GetApFilterOn();
    entry.dutyCycleChecked = settings_.GetChannelUtilFilterOn();
    entry.powerChecked = settings_.GetPowerFilterOn();
    // An interferer without channels fails each of the three channel checks, so it can pass only
    // when all three are off.
    const bool hasChannels = interferer.channelCount > 0;

    if (entry.apChannelChecked) {
        if (!hasChannels)
            return false;
        bool found = false;
        for (const SnmpChannelSummary& s : summaries_) {
            int number = 0;
            // The first summary in buffer order that has a network, is monitored and shares a
            // channel supplies the number.
            if (s.inNetworkCount != 0 && MonitoredChannelNumber(s.runtimeChannelId, number) &&
                SharesChannel(interferer, s.runtimeChannelId)) {
                entry.filterChannel = number;
                found = true;
                break;
            }
        }
        if (!found) {
            Fail(interferer, "f1");
            return false;
        }
    }

    if (entry.dutyCycleChecked) {
        if (!hasChannels)
            return false;
        bool found = false;
        const double threshold = settings_.GetChannelUtilPct();
        const std::size_t count = std::min(static_cast<std::size_t>(interferer.channelCount), interferer.channels.size());
        // Every match is taken; the last one leaves its values.
        for (const SnmpInterferer& other : interferers_) {
            // The duty cycle must exceed the threshold: at 20, a value of 20.0 does not count and
            // 20.5 does. The interferer being judged is not left out of this loop, so its own duty
            // cycle can satisfy the check.
            if (other.status == 0 || !other.dutyCycle || !(double(*other.dutyCycle) > threshold))
                continue;
            for (std::size_t c = 0; c < count; ++c) {
                const int channel = interferer.channels[c];
                int number = 0;
                if (SharesChannel(other, channel) && MonitoredChannelNumber(channel, number)) {
                    // When the network check is on too, this replaces the channel number it
                    // stored.
                    entry.filterChannel = number;
                    entry.channelDutyCycle = SnmpNumbers::Truncate(*other.dutyCycle);
                    found = true;
                }
            }
        }
        if (!found) {
            Fail(interferer, "f2");
            return false;
        }
    }

    if (entry.powerChecked) {
        if (!hasChannels)
            return false;
        bool found = false;
        const double absolute = settings_.GetPowerAbsolute();
        const double delta = settings_.GetPowerDeltaDb();
        for (const SnmpChannelSummary& s : summaries_) {
            int number = 0;
            // With the network check on, channels without a network are skipped here as well; with
            // it off they can still pass on absolute power.
            if ((s.inNetworkCount == 0 && entry.apChannelChecked) || !MonitoredChannelNumber(s.runtimeChannelId, number) ||
                !SharesChannel(interferer, s.runtimeChannelId))
                continue;
            const double interference = s.maxInterfererPower;
            // Either test is enough. With an absolute limit of -60 and a delta of 10, interference
            // at -70 fails the first, but a network at -65 is just 5 stronger, so the second
            // passes. A network at -50 is 20 stronger and does not.
            if (interference > absolute ||
                (s.inNetworkCount > 0 && double(s.maxInNetworkPower) - interference < delta)) {
                entry.channelPower = SnmpNumbers::Truncate(interference);
                found = true;
                break;
            }
        }
        if (!found) {
            Fail(interferer, "f3");
            return false;
        }
    }

    // The category list counts only while the device filter is on; otherwise whatever came this
    // far passes.
    if (!settings_.GetDeviceFilterOn() || settings_.IsDeviceAllowed(interferer.categoryId)) {
        console_.Tracef("Interferer %llx pass filtering.\n", Uid(interferer));
        return true;
    }
    Fail(interferer, "f4");
    return false;
}
