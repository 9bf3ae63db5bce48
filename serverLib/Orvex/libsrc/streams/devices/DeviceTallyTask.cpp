/*
 * Turns the current lists of networks and interferers into samples for the statistics cache, one
 * per channel or band and category, plus a total over all categories. A run counts networks first
 * and then interferers, and each half adds the totals held for the other, so that the all-category
 * figures cover both kinds of device. Counting needs both buffers; while one is missing the cache
 * is marked disabled and run only tries to open it.
 */
#include "serverLib/Orvex/libsrc/streams/devices/DeviceTallyTask.h"

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The tally reads its buffers itself; their announcements are not needed.
class QuietCallback : public NotificationCallback {
public:
    void notify() override {}
};

} // namespace

DeviceTallyTask::DeviceTallyTask(DeviceStatsCache& cache, Sources sources)
    : cache_(cache), sources_(std::move(sources)), callback_(std::make_shared<QuietCallback>())
{
    cache_.setTallyDisabled(1);
    openBuffers();
}

DeviceTallyTask::~DeviceTallyTask()
{
    cache_.setTallyDisabled(1);
    if (interferers_ != nullptr) interferers_->close();
    if (networks_ != nullptr) networks_->close();
}

void DeviceTallyTask::openBuffers()
{
    // Only a missing buffer is asked for, so a retry from run does not open the other one twice.
    if (interferers_ == nullptr && sources_.interferers) interferers_ = sources_.interferers(callback_);
    if (networks_ == nullptr && sources_.networks) networks_ = sources_.networks(callback_);
    cache_.setTallyDisabled(interferers_ != nullptr && networks_ != nullptr ? 0 : 1);
}

void DeviceTallyTask::run(time_t now)
{
    if (skipNext_) {
        skipNext_ = false;
        return;
    }
    if (cache_.isTallyDisabled() == 1) {
        openBuffers();
        return;
    }
    // This half adds interferer totals from an earlier run, since this run has not counted them
    // yet.
    countNetworks(static_cast<int>(now));
    countInterferers(static_cast<int>(now));
}

void DeviceTallyTask::countNetworks(int now)
{
    const int n = networks_->getNetworkCount();
    if (n <= 0) return;
    std::vector<Bss> list(static_cast<size_t>(n));
    // Networks can vanish between the count and the copy; the surplus empty entries are cut off.
    list.resize(static_cast<size_t>(std::max(networks_->copyNetworks(list.data(), n), 0)));
    lastNetworkTotals_.clear();
    std::map<int64_t, DeviceStats> t;
    const auto bump = [&](int id, int category) {
        // try_emplace starts a key at 0 with this tick's time and leaves an existing sample alone,
        // so repeated calls add up.
        DeviceStats& s = t.try_emplace(DeviceStatsCache::key(id, category), 0, now).first->second;
        s.count += 1;
    };
    for (const Bss& b : list) {
        if (b.status != 1) continue;
        const int c = static_cast<int>(b.channelId);
        const int g = b.getCategoryId();
        // An active network on channel 6 with category 3 in band 100 adds 1 to four keys: (6, 3),
        // (6, all), (100, 3) and (100, all).
        bump(c, g);
        bump(c, DeviceStatsCache::kAllCategories);
        lastNetworkTotals_[DeviceStatsCache::key(c, DeviceStatsCache::kAllCategories)] += 1;
        const int band = sources_.bandOf ? sources_.bandOf(c) : kNoBand;
        if (band != kNoBand) {
            bump(band, g);
            bump(band, DeviceStatsCache::kAllCategories);
            lastNetworkTotals_[DeviceStatsCache::key(band, DeviceStatsCache::kAllCategories)] += 1;
        }
    }
    // Only all-categories keys are held here: 2 networks and 3 interferers on a channel give a
    // total of 5, and a key with interferers alone still gets a sample.
    for (const auto& [k, count] : lastInterfererTotals_) t.try_emplace(k, 0, now).first->second.count += count;
    cache_.addSamples(t);
}

void DeviceTallyTask::countInterferers(int now)
{
    const int n = interferers_->getActiveCount();
    if (n <= 0) return;
    std::vector<Interferer> list(static_cast<size_t>(n));
    list.resize(static_cast<size_t>(std::max(interferers_->copyActive(list.data(), n), 0)));
    lastInterfererTotals_.clear();
    std::map<int64_t, DeviceStats> t;
    const auto bump = [&](int id, int category) {
        DeviceStats& s = t.try_emplace(DeviceStatsCache::key(id, category), 0, now).first->second;
        s.count += 1;
    };
    for (const Interferer& i : list) {
        const int g = i.getCategoryId();
        std::set<int> bands; // a band counts an interferer once
        // A count of -1, used when the channels are unknown, skips the loop. An interferer on
        // channels 1, 2 and 3 of one band adds 1 to each channel but only 1 to the band.
        for (int k = 0; k < std::min(i.channelCount, NetworkDevice::kMaxChannels); ++k) {
            const int c = i.channels[k];
            bump(c, g);
            bump(c, DeviceStatsCache::kAllCategories);
            lastInterfererTotals_[DeviceStatsCache::key(c, DeviceStatsCache::kAllCategories)] += 1;
            const int band = sources_.bandOf ? sources_.bandOf(c) : kNoBand;
            if (band != kNoBand && bands.insert(band).second) {
                bump(band, g);
                bump(band, DeviceStatsCache::kAllCategories);
                lastInterfererTotals_[DeviceStatsCache::key(band, DeviceStatsCache::kAllCategories)] += 1;
            }
        }
    }
    for (const auto& [k, count] : lastNetworkTotals_) t.try_emplace(k, 0, now).first->second.count += count;
    cache_.addSamples(t);
}
