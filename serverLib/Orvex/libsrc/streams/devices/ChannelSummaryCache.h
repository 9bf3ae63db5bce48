#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Orvex/libsrc/streams/devices/SummaryNotification.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class BssBuffer;
class ChannelCatagorySummary;
class InterfererBuffer;
class Interferer;
class NotificationCallback;
class StreamMsg;

// One summary per channel: its measured duty cycle and air quality, the interferers on it with
// their power and share of the duty cycle, the networks on it by category, co-channel
// interference and a signal-to-noise figure. Recomputed on every announcement of its own
// interferer and network buffers.
class ChannelSummaryCache : public ServerStream {
public:
    // How the cache gets its two buffers from the instance; each is given the notification
    // that runs the matching recompute. A null buffer is allowed (no such stream).
    struct Sources {
        std::function<InterfererBuffer*(std::shared_ptr<NotificationCallback>)> interferers;
        std::function<BssBuffer*(std::shared_ptr<NotificationCallback>)> networks;
        std::function<bool()> countWifiCci; // the console's CountWifiCCI setting
    };

    ChannelSummaryCache(std::vector<Channel> channels, Sources sources);
    ChannelSummaryCache(const ChannelSummaryCache&) = delete;
    ChannelSummaryCache& operator=(const ChannelSummaryCache&) = delete;
    // Tears down first.
    ~ChannelSummaryCache() override;

    // ServerStream
    int getRequestType() override { return -1; }
    int getStreamId() override { return 0x50706; }
    void serialize(FILE* file) override;
    void deserialize(FILE* file, short major, short minor) override;
    // New registrations go at the back.
    void registerCallback(std::shared_ptr<NotificationCallback> callback) override;
    void deregisterCallback(std::shared_ptr<NotificationCallback> callback) override;

    // OrvexStream's side: 1 while there is no summary, else 2.
    int getStatus();
    int getSummaryCount();
    int copySummaries(ChannelSummary* out, int max);
    int getCategorySummaryCount();
    int copyCategorySummaries(ChannelCatagorySummary* out, int max);

    // The latest air-quality values of one channel; announces nothing.
    void updateAirQuality(int channelId, int64_t centerHz, int value0, float dutyCycle, unsigned flaggedValue,
                          int flaggedState);
    // Tells every callback "data available" (also run on every air-quality record of a band).
    void announce();
    // Recomputes the interferer part from the interferer buffer, then announces.
    void recomputeInterferers();
    // A network announcement: data is the network changed (or null), payload the record.
    void networkEvent(void* data, const std::shared_ptr<StreamMsg>& payload);
    // Drops the summaries and closes the buffers (after releasing the lock).
    void teardown();
    // A notification that runs op on this cache while it is open (for the air-quality feeds).
    std::shared_ptr<NotificationCallback> makeNotification(SummaryNotification::Operation op)
    {
        return std::make_shared<SummaryNotification>(gate_, std::move(op));
    }

    // An interferer's duty contribution to each of its channels, percent.
    float dutyContribution(const Interferer& interferer) const;

private:
    struct CategoryInfo {
        float duty = 0.0f; // percent
        int count = 0;     // devices
    };
    struct Internal {
        ChannelSummary summary;                  // what the console reads
        float interfererDutySum = 0.0f;          // percent
        bool dutySaturated = false;              // one interferer took the whole channel
        std::map<int, CategoryInfo> categories;  // category id -> share
        float cciPower = -93.0f;                 // co-channel interference, dBm
        float interfererPower = -93.0f;          // strongest interferer, dBm
    };
    Internal& summaryOf(int channelId);
    void finishPowers(Internal& s) const;
    void recomputeNetworks();
    bool internalDiskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, Internal& s);

    LogHandle log_;                                  // bv.orvex
    Sources sources_;                                // how buffers are had
    std::shared_ptr<SummaryNotification::Gate> gate_; // closed first by teardown
    CallbackList callbacks_;                         // the console's buffers
    platform::CriticalSection lock_;                 // guards everything below
    std::map<int, Internal> summaries_;              // channel id -> summary
    std::map<int, Channel> channelTable_;            // channel id -> channel
    InterfererBuffer* interfererBuffer_ = nullptr;   // ours; closed by teardown
    BssBuffer* networkBuffer_ = nullptr;             // ours; closed by teardown
    std::shared_ptr<NotificationCallback> interfererNotification_; // runs recomputeInterferers
    std::shared_ptr<NotificationCallback> networkNotification_;    // runs networkEvent
};
