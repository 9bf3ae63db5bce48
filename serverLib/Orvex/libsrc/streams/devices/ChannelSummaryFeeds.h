#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Channel;
class ChannelSummaryCache;
class NotificationCallback;
class ServerStream;
class SmcPlotBuffer;

// What carries air quality into the channel summaries while bands are monitored: on each band's
// air-quality request a notification that makes the summaries announce, and per channel a
// buffer over the channel's raw points whose notification copies the newest value into the
// channel's summary. The request tells its newest callbacks first, so a record reaches every
// channel's summary before the announcement.
class ChannelSummaryFeeds {
public:
    // Makes the buffer of a channel with the callback registered on its source (the instance's
    // createSmcPlotBuffer); null when the channel has no air-quality stream.
    using MakeBuffer = std::function<SmcPlotBuffer*(int channelId, std::shared_ptr<NotificationCallback>)>;

    ChannelSummaryFeeds() = default;
    ChannelSummaryFeeds(const ChannelSummaryFeeds&) = delete;
    ChannelSummaryFeeds& operator=(const ChannelSummaryFeeds&) = delete;
    ~ChannelSummaryFeeds() { close(); }

    // The announcement on every band request, then one buffer per channel.
    void open(ChannelSummaryCache& cache, const std::vector<std::shared_ptr<ServerStream>>& bandRequests,
              const std::vector<Channel>& channels, const MakeBuffer& makeBuffer);
    // Takes the announcements off the requests and closes the buffers. The cache must have been
    // torn down first: then no notification is under way or to come.
    void close();

    // Channel id -> its buffer.
    const std::map<int, SmcPlotBuffer*>& buffers() const { return buffers_; }

private:
    struct BandFeed {
        std::weak_ptr<ServerStream> request;            // the band's air-quality request
        std::shared_ptr<NotificationCallback> announce; // registered on it
    };
    std::vector<BandFeed> bandFeeds_;                             // one per band
    std::map<int, SmcPlotBuffer*> buffers_;                       // channel id -> buffer (closed by close)
    std::vector<std::shared_ptr<NotificationCallback>> channelFeeds_; // one per channel
};
