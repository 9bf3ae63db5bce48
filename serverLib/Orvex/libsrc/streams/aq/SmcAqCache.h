#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Orvex/libsrc/streams/aq/ChannelHistory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class NotificationRelay;
class SmcAqStats;

// The air-quality history of every channel of one monitored band within a time window: the raw
// points of the stream (SmcAqRequestImpl) or their quarter-hour aggregates (SmcAqAggregates).
// One lock guards the histories, the status and the owner's stream; callbacks run under it.
class SmcAqCache : public ServerStream {
public:
    // Version of the bodies an init block is written at.
    static constexpr int16_t kMajor = 1;
    static constexpr int16_t kMinor = 22;

    // One empty history per channel id, in the band's channel order.
    SmcAqCache(ChannelHistory::Clock clock, std::vector<int> channelIds, uint32_t window, uint32_t interval,
               NotificationRelay* relay);
    SmcAqCache(const SmcAqCache&) = delete;
    SmcAqCache& operator=(const SmcAqCache&) = delete;
    ~SmcAqCache() override = default;

    // ServerStream
    // u32 window; u32 n and the n channel ids; per id a history (u32 count, then its entries).
    void serialize(FILE* file) override;
    void deserialize(FILE* file, short major, short minor) override;
    void registerCallback(std::shared_ptr<NotificationCallback> callback) override;
    void deregisterCallback(std::shared_ptr<NotificationCallback> callback) override;

    // The newest entry's statistic of a kind into out; false (logged) without a channel or data.
    bool cpyLast(SmcAqStats* out, int channelId, int kind);
    // The statistics of the entries with start < time <= end, oldest first, at most capacity.
    int cpyRange(SmcAqStats* out, int channelId, int kind, int64_t start, int64_t end, int capacity);
    // cpyRange from span seconds before now up to now.
    int cpyRecent(SmcAqStats* out, int channelId, int kind, uint32_t span, int capacity);
    // 1 closed; 2 the channel holds data; 0 otherwise (and for channel 0 or an unknown one).
    int getChannelStatus(int channelId);
    int getChannelCount(int channelId);

    int status();
    uint32_t interval() const { return interval_; }
    uint32_t window();
    const std::vector<int>& channelIds() const { return channelIds_; }
    time_t now() const { return clock_ ? clock_() : 0; }

protected:
    // The entries of one history, oldest first, each at the current version.
    virtual void writeHistory(ChannelHistory& history, FILE* file) = 0;
    // count entries appended without pruning; false once the file falls short.
    virtual bool readHistory(ChannelHistory& history, FILE* file, int16_t major, int16_t minor) = 0;
    ChannelHistory* findHistory(int channelId);

    LogHandle log_;                          // bv.orvex
    CallbackList callbacks_;                 // newest first
    platform::CriticalSection lock_;         // guards everything below and the owner's stream
    ChannelHistory::Clock clock_;            // the library's current time (capture time in playback)
    std::vector<int> channelIds_;            // the band's channels, in list order
    uint32_t window_;                        // seconds kept
    std::map<int, std::unique_ptr<ChannelHistory>> histories_; // by channel id
    int status_ = 0;                         // 0 open, 1 closed
    NotificationRelay* relay_;               // the instance's relay, not owned
    const uint32_t interval_;                // seconds between values, told to the console
};
