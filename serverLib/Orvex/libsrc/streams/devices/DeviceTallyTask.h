#pragma once

#include "serverLib/Orvex/libsrc/DeviceStats.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class BssBuffer;
class DeviceStatsCache;
class InterfererBuffer;
class NotificationCallback;

// Counts the active networks and interferers per channel, per monitored band and per category
// on every tick (after the first, unless reset) and hands the counts to the statistics cache.
class DeviceTallyTask : public OrvexTask {
public:
    // How the task gets its buffers and the band of a channel.
    struct Sources {
        std::function<InterfererBuffer*(std::shared_ptr<NotificationCallback>)> interferers;
        std::function<BssBuffer*(std::shared_ptr<NotificationCallback>)> networks;
        std::function<int(int channelId)> bandOf; // -1000 when no monitored band holds it
    };
    static constexpr int kNoBand = -1000;

    DeviceTallyTask(DeviceStatsCache& cache, Sources sources);
    // Closes its buffers and marks the cache's tally disabled.
    ~DeviceTallyTask() override;

    void run(time_t now) override;
    void reset(time_t start) override { skipNext_ = false; }

private:
    void openBuffers();
    void countNetworks(int now);
    void countInterferers(int now);

    DeviceStatsCache& cache_;                          // where the counts go
    Sources sources_;                                  // the instance's answers
    std::shared_ptr<NotificationCallback> callback_;   // a callback that does nothing
    InterfererBuffer* interferers_ = nullptr;          // ours, may be null
    BssBuffer* networks_ = nullptr;                    // ours, may be null
    bool skipNext_ = true;                             // the first run does nothing unless reset
    std::map<int64_t, int> lastNetworkTotals_;         // (id, all categories) -> networks
    std::map<int64_t, int> lastInterfererTotals_;      // (id, all categories) -> interferers
};
