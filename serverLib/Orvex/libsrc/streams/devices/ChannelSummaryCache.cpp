/*
 * Keeps a summary per channel that three feeds fill in: air-quality values, the interferer buffer
 * and the network buffer. A buffer's notification reaches the cache through the gate and runs the
 * matching recompute, which resets only its own part of the summaries, adds up the devices again
 * and then announces. The figures that depend on more than one feed are derived again at the end
 * of each recompute. The summaries are read and changed under one lock, announcements go out after
 * it is released, and the same state can be written to and read from capture files.
 */
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"
#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/devices/SummaryNotification.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <algorithm>
#include <mutex>

ChannelSummaryCache::ChannelSummaryCache(std::vector<Channel> channels, Sources sources)
    : log_("bv.orvex"), sources_(std::move(sources)), gate_(std::make_shared<SummaryNotification::Gate>(this))
{
    for (const Channel& c : channels) channelTable_[c.id] = c;
    // Held while the buffers are fetched, so a notification on another thread waits until the
    // pointer is stored; it would otherwise find null and return as if the cache were torn down.
    std::lock_guard<platform::CriticalSection> guard(lock_);
    interfererNotification_ = std::make_shared<SummaryNotification>(
        gate_, [](ChannelSummaryCache& cache, NotificationCallback&) { cache.recomputeInterferers(); });
    if (sources_.interferers) interfererBuffer_ = sources_.interferers(interfererNotification_);
    networkNotification_ = std::make_shared<SummaryNotification>(
        gate_, [](ChannelSummaryCache& cache, NotificationCallback& n) { cache.networkEvent(n.data, n.payload); });
    if (sources_.networks) networkBuffer_ = sources_.networks(networkNotification_);
}

ChannelSummaryCache::~ChannelSummaryCache() { teardown(); }

void ChannelSummaryCache::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.add(std::move(callback), CallbackList::Back);
}

void ChannelSummaryCache::deregisterCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.remove(callback);
}

// Call with lock_ held. Creates the summary on first use; a channel that is not in the table still
// gets one, but without a centre frequency from here. References into the map survive later
// insertions, which recomputeNetworks relies on when it holds two summaries at once.
ChannelSummaryCache::Internal& ChannelSummaryCache::summaryOf(int channelId)
{
    auto [it, fresh] = summaries_.try_emplace(channelId);
    if (fresh) {
        it->second.summary = ChannelSummary(channelId);
        const auto channel = channelTable_.find(channelId);
        if (channel != channelTable_.end()) it->second.summary.centerFrequency = channel->second.centerFrequency();
    }
    return it->second;
}

// ---- reads ----

int ChannelSummaryCache::getStatus()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return summaries_.empty() ? 1 : 2;
}

int ChannelSummaryCache::getSummaryCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return static_cast<int>(summaries_.size());
}

int ChannelSummaryCache::copySummaries(ChannelSummary* out, int max)
{
    if (out == nullptr) return 0;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    int n = 0;
    for (auto it = summaries_.begin(); it != summaries_.end() && n < max; ++it) out[n++] = it->second.summary;
    return n;
}

// An upper bound for copyCategorySummaries: a category whose scaled share is 0 is counted here but
// not copied. The extra one per channel is the row for duty that no interferer explains.
int ChannelSummaryCache::getCategorySummaryCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    int n = 0;
    for (const auto& [id, s] : summaries_) {
        n += static_cast<int>(s.categories.size());
        if (static_cast<float>(s.summary.totalDutyCycle) > s.interfererDutySum) ++n;
    }
    return n;
}

int ChannelSummaryCache::copyCategorySummaries(ChannelCatagorySummary* out, int max)
{
    if (out == nullptr) return 0;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    int n = 0;
    for (auto it = summaries_.begin(); it != summaries_.end() && n < max; ++it) {
        const Internal& s = it->second;
        const float total = static_cast<float>(s.summary.totalDutyCycle);
        // With a measured total of 50 and interferers adding up to 40, the shares stay as they are
        // and a row of 10 follows under category -3. With a total of 30 the shares shrink by 30 /
        // 40 = 0.75, so 20 becomes 15, and there is no extra row.
        const float unexplained = total - s.interfererDutySum;
        // A sum of 0 never divides.
        const float scale = unexplained >= 0.0f || s.interfererDutySum == 0.0f ? 1.0f : total / s.interfererDutySum;
        for (auto c = s.categories.begin(); c != s.categories.end() && n < max; ++c) {
            const float v = scale * c->second.duty;
            if (v > 0.0f) out[n++] = ChannelCatagorySummary(it->first, c->first, v, c->second.count);
        }
        if (unexplained > 0.0f && n < max) {
            const ChannelSummary& cs = s.summary;
            // The count of the unexplained row is the number of networks on the channel, not of
            // interferers.
            out[n++] = ChannelCatagorySummary(it->first, -3, unexplained,
                                              cs.trustedApCount + cs.knownApCount + cs.unknownApCount + cs.adHocCount);
        }
    }
    return n;
}

// ---- updates ----

void ChannelSummaryCache::updateAirQuality(int channelId, int64_t centerHz, int value0, float dutyCycle,
                                           unsigned flaggedValue, int flaggedState)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    Internal& s = summaryOf(channelId);
    s.summary.centerFrequency = centerHz;
    // Fractions are cut off, so 37.9 is stored as 37.
    s.summary.totalDutyCycle = static_cast<int>(dutyCycle);
    s.summary.aqValue0 = value0;
    // The cap is applied here as well as in finishPowers because the total has just changed
    // without a recompute; the interferers' share may not exceed the measured total.
    s.summary.interfererDutyCycle = std::min(s.summary.totalDutyCycle, static_cast<int>(s.interfererDutySum));
    // A value above 100 is not a usable percentage and reads as 0.
    s.summary.airQuality = flaggedValue <= 100 ? static_cast<int>(flaggedValue) : 0;
    s.summary.airQualityState = flaggedState;
}

void ChannelSummaryCache::announce() { callbacks_.announce(nullptr, nullptr); }

// Derives the figures that mix both recomputes, so each of them calls it last, for every summary.
// With the strongest trusted access point at -60 and the strongest interference at -93 the ratio
// is 33; -1000 marks a channel without a trusted access point.
void ChannelSummaryCache::finishPowers(Internal& s) const
{
    ChannelSummary& cs = s.summary;
    cs.interfererDutyCycle = std::min(cs.totalDutyCycle, static_cast<int>(s.interfererDutySum));
    cs.interfererMaxPower = std::max(s.cciPower, s.interfererPower);
    cs.snr = cs.trustedApCount != 0 ? cs.trustedApMaxPower - cs.interfererMaxPower : -1000.0f;
}

// Reads channelTable_ without taking lock_; recomputeInterferers calls it with the lock held. The
// modulation test comes first, so those devices count as 100 whatever their classifier.
float ChannelSummaryCache::dutyContribution(const Interferer& i) const
{
    if (i.modulation == 2 || i.modulation == 3 || i.modulation == 4) return 100.0f;
    // Scales a duty cycle by 20 MHz over the width the device's channels cover together. Channels
    // of 2401-2423 and 2406-2428 MHz merge into 27 MHz, so the factor is about 0.74 and a duty
    // cycle of 50 becomes about 37. A width under 20 MHz gives a factor above 1.
    const auto spanFactor = [&]() -> float {
        if (i.channelCount <= 0) return 0.0f;
        int64_t total = 0, low = 0, high = 0;
        bool open = false;
        for (int k = 0; k < std::min(i.channelCount, NetworkDevice::kMaxChannels); ++k) {
            const auto c = channelTable_.find(i.channels[k]);
            if (c == channelTable_.end()) continue;
            const int64_t lo = c->second.low, hi = c->second.high;
            if (!open) {
                low = lo;
                high = hi;
                open = true;
            } else if (lo > high || hi < low) {
                total += high - low;
                low = lo;
                high = hi;
            } else {
                low = std::min(low, lo);
                high = std::max(high, hi);
            }
        }
        if (open) total += high - low;
        // No known channel (or channels of no width): nothing to spread over.
        return total > 0 ? static_cast<float>(20'000'000.0 / static_cast<double>(total)) : 0.0f;
    };
    // The classifier picks the rule: duty cycle spread over the covered width, duty cycle as
    // reported, a fixed 43, a full 100 spread over the width, or nothing. The first two give 0
    // when the device reports no duty cycle.
    switch (i.classifierId) {
    case 1: case 2: case 3: case 6: case 7: case 12: case 13: case 17: case 21: case 22: case 26: case 35: case 512:
        return i.hasDutyCycle ? spanFactor() * i.dutyCycle : 0.0f;
    case 4: case 18: case 23: case 25: case 27: case 28: case 29: case 30: case 31: case 32: case 34: case 36:
    case 37: case 256:
        return i.hasDutyCycle ? i.dutyCycle : 0.0f;
    case 8: case 16:
        return 43.0f;
    case 19:
        return spanFactor() * 100.0f;
    case 10: case 20: case 24: case 33:
        return 0.0f;
    default:
        logError(log_, L"Unknow template ID %d.", i.classifierId);
        return 0.0f;
    }
}

void ChannelSummaryCache::recomputeInterferers()
{
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        if (interfererBuffer_ == nullptr) return; // torn down
        // The summaries are reset in place rather than cleared, because the same records also hold
        // the air-quality and network values, which this function must keep.
        for (auto& [id, s] : summaries_) {
            s.summary.interfererCount = 0;
            s.interfererDutySum = 0.0f;
            s.dutySaturated = false;
            s.categories.clear();
            s.interfererPower = -93.0f;
        }
        std::vector<Interferer> active(static_cast<size_t>(std::max(interfererBuffer_->getActiveCount(), 0)));
        // The buffer may hold fewer devices by now than when it was counted, so the list shrinks
        // to what was really copied; negative answers become 0.
        active.resize(static_cast<size_t>(
            std::max(interfererBuffer_->copyActive(active.data(), static_cast<int>(active.size())), 0)));
        for (const Interferer& i : active) {
            const float p = std::max(i.getAvgPower(), -93.0f);
            const float v = dutyContribution(i);
            for (int k = 0; k < std::min(i.channelCount, NetworkDevice::kMaxChannels); ++k) {
                Internal& s = summaryOf(i.channels[k]);
                s.summary.interfererCount += 1;
                s.interfererPower = std::max(s.interfererPower, p);
                // Once one device has taken the channel, later ones still add to the count and the
                // peak power but no longer to the duty cycle.
                if (s.dutySaturated) continue;
                // A device above 95 replaces what was gathered so far: with shares of 30 and 20 in
                // place, one of 100 leaves a sum of 100 and a single category with a count of 1.
                if (v > 95.0f) {
                    s.dutySaturated = true;
                    s.interfererDutySum = v;
                    s.categories.clear();
                    s.categories[i.getCategoryId()] = CategoryInfo{v, 1};
                } else if (v > 0.0f) {
                    CategoryInfo& c = s.categories[i.getCategoryId()];
                    c.duty += v;
                    c.count += 1;
                    s.interfererDutySum += v;
                }
            }
        }
        for (auto& [id, s] : summaries_) finishPowers(s);
    }
    // The guard's scope has ended, so the callbacks run without this function holding the lock.
    announce();
}

void ChannelSummaryCache::networkEvent(void* data, const std::shared_ptr<StreamMsg>& payload)
{
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        if (networkBuffer_ == nullptr) return; // torn down
        const auto* record = dynamic_cast<const Wifi802EventData*>(payload.get());
        // A record that comes without a changed network only updates the activity flags of its own
        // channel. A changed network, or a payload of another type, calls for a full recount.
        if (data != nullptr || record == nullptr) {
            recomputeNetworks();
        } else {
            ChannelSummary& cs = summaryOf(static_cast<int>(record->channelId)).summary;
            // Kind 2 reports a network going down, so it does not count as activity.
            cs.activityDetected = record->kind != 2;
            cs.wifiPresent = cs.networksPresent || cs.activityDetected;
        }
    }
    announce();
}

// Call with lock_ held and networkBuffer_ set. activityDetected is kept, since it comes from
// single records and cannot be rebuilt from the buffer.
void ChannelSummaryCache::recomputeNetworks()
{
    for (auto& [id, s] : summaries_) {
        ChannelSummary& cs = s.summary;
        cs.networksPresent = false;
        cs.wifiPresent = cs.activityDetected;
        cs.trustedApCount = cs.knownApCount = cs.unknownApCount = cs.adHocCount = cs.adjacentNetworkCount = 0;
        cs.trustedApMaxPower = 0.0f;
        s.cciPower = -93.0f;
    }
    std::vector<Bss> networks(static_cast<size_t>(std::max(networkBuffer_->getNetworkCount(), 0)));
    networks.resize(static_cast<size_t>(
        std::max(networkBuffer_->copyNetworks(networks.data(), static_cast<int>(networks.size())), 0)));
    const bool countCci = sources_.countWifiCci && sources_.countWifiCci();
    for (const Bss& b : networks) {
        // Networks that went down can still be in the buffer and must not be counted.
        if (b.status != 1) continue;
        Internal& s = summaryOf(static_cast<int>(b.channelId));
        ChannelSummary& cs = s.summary;
        cs.networksPresent = cs.wifiPresent = true;
        bool interference = false;
        if (b.capFlag1 != 0) {
            cs.adHocCount += 1;
            interference = true;
        } else if (b.getCategoryId() == -7) {
            cs.knownApCount += 1;
            interference = true;
        } else if (b.getCategoryId() == -6) {
            cs.trustedApCount += 1;
            // 0 means that no trusted access point has been seen yet on this channel. The
            // strongest one is the signal, the others are interference: for -70, -60 and -80 in
            // turn, the signal ends at -60 and, with countCci on, the interference at -70.
            if (cs.trustedApMaxPower == 0.0f) {
                cs.trustedApMaxPower = b.rssi;
            } else if (cs.trustedApMaxPower < b.rssi) {
                if (countCci) s.cciPower = std::max(s.cciPower, cs.trustedApMaxPower);
                cs.trustedApMaxPower = b.rssi;
            } else {
                interference = true;
            }
        } else {
            cs.unknownApCount += 1;
            interference = true;
        }
        if (countCci && interference) s.cciPower = std::max(s.cciPower, b.rssi);
        for (int k = 0; k < std::min(b.channelCount, NetworkDevice::kMaxChannels); ++k) {
            // The network's own channel was dealt with above; the others in its list count it as
            // adjacent. Their interference is raised by the power that reaches their centre,
            // whatever countCci says.
            if (b.channels[k] == static_cast<int>(b.channelId)) continue;
            Internal& t = summaryOf(b.channels[k]);
            t.summary.adjacentNetworkCount += 1;
            t.cciPower = std::max(t.cciPower, b.getPower(static_cast<int>(t.summary.centerFrequency / 1'000'000)));
        }
    }
    for (auto& [id, s] : summaries_) finishPowers(s);
}

void ChannelSummaryCache::teardown()
{
    // First no notification reaches the cache any more (one under way finishes first), then
    // the buffers are closed outside the lock: closing one waits for its stream's lock, which
    // that stream's event thread may hold while it waits for ours.
    gate_->close();
    InterfererBuffer* interferers = nullptr;
    BssBuffer* networks = nullptr;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        // Pointers and summaries go in one locked step, so a recompute that gets the lock later
        // finds null and returns, and a second teardown has no buffer left to close.
        summaries_.clear();
        channelTable_.clear();
        std::swap(interferers, interfererBuffer_);
        std::swap(networks, networkBuffer_);
    }
    if (interferers != nullptr) interferers->close();
    if (networks != nullptr) networks->close();
    interfererNotification_.reset();
    networkNotification_.reset();
}

// ---- capture files ----

bool ChannelSummaryCache::internalDiskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, Internal& s)
{
    bool ok = s.summary.diskIO(io, file, major, minor);
    const uint32_t version = diskVersion(major, minor);
    if (version <= diskVersion(1, 6)) return ok;
    DiskIO d(io, file);
    DeviceBodyLog lines(L"ChannelSummaryInternal", d, file, major, minor);
    const bool integers = version <= diskVersion(1, 15);
    // Up to version 1.15 percentages are whole numbers in the file. Writing one in that form also
    // cuts the value in memory, 37.5 to 37.
    auto percent = [&](float& v) {
        if (!integers) {
            d.f32(v);
            return;
        }
        int32_t whole = static_cast<int32_t>(v);
        d.i32(whole);
        v = static_cast<float>(whole);
    };
    percent(s.interfererDutySum);
    DeviceBodyLog::flag(d, s.dutySaturated);
    // Versions 1.9 to 1.14 carry four more values that are not kept; they must still be passed
    // over, or everything after them would be read from the wrong place.
    if (version >= diskVersion(1, 9) && version <= diskVersion(1, 14)) {
        for (int k = 0; k < 4; ++k) {
            uint32_t dropped = 0;
            d.u32(dropped);
        }
    }
    uint32_t count = static_cast<uint32_t>(s.categories.size());
    d.u32(count);
    if (d.reading()) {
        s.categories.clear();
        // The count comes from the file, so the loop also ends at the first failed read, and an
        // entry that was only partly read is not stored.
        for (uint32_t k = 0; k < count && d.ok(); ++k) {
            int32_t id = 0;
            CategoryInfo info;
            d.i32(id);
            DeviceBodyLog entry(L"ChannelSummaryCache::CategoryInfo", d, file, major, minor);
            percent(info.duty);
            d.i32(info.count);
            if (d.ok()) s.categories[id] = info;
        }
    } else {
        for (auto& [id, info] : s.categories) {
            // Map keys are constant while the I/O call takes a variable it could change, hence the
            // copy.
            int32_t key = id;
            d.i32(key);
            DeviceBodyLog entry(L"ChannelSummaryCache::CategoryInfo", d, file, major, minor);
            percent(info.duty);
            d.i32(info.count);
        }
    }
    return ok && d.ok();
}

void ChannelSummaryCache::serialize(FILE* file)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    DiskIO d(diskWrite, file);
    uint32_t count = static_cast<uint32_t>(summaries_.size());
    d.u32(count);
    // The layout is fixed at version 1.22, so the reader has to be given that version for this
    // block.
    for (auto& [id, s] : summaries_) internalDiskIO(diskWrite, file, 1, 22, s);
}

void ChannelSummaryCache::deserialize(FILE* file, short major, short minor)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Existing summaries are dropped even if the read then fails. What was read before a short
    // block stays, and a channel id that occurs twice keeps the later summary.
    summaries_.clear();
    const DiskIOFunc read = reinterpret_cast<DiskIOFunc>(&std::fread);
    DiskIO d(read, file);
    uint32_t n = 0;
    d.u32(n);
    for (uint32_t i = 0; i < n && d.ok(); ++i) {
        Internal s;
        if (!internalDiskIO(read, file, major, minor, s)) break; // a short block ends here
        summaries_[s.summary.channelId] = std::move(s);
    }
}
