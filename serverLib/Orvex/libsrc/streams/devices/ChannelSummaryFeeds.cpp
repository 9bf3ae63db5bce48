/*
 * Connects each band's air-quality request and each channel's raw-point buffer to the channel
 * summary cache. open registers an announcing notification on each non-null request, then makes a
 * copying notification per channel and has makeBuffer build the buffer that it reads. close takes
 * the announcements off the requests first and closes the buffers afterwards.
 */
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryFeeds.h"

#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"

#include <atomic>

void ChannelSummaryFeeds::open(ChannelSummaryCache& cache, const std::vector<std::shared_ptr<ServerStream>>& bandRequests,
                               const std::vector<Channel>& channels, const MakeBuffer& makeBuffer)
{
    // Starting from nothing keeps a second open from registering further announcements next to the
    // old ones or losing track of the earlier buffers.
    close();
    for (const auto& request : bandRequests) {
        if (!request) continue;
        auto announce = cache.makeNotification([](ChannelSummaryCache& c, NotificationCallback&) { c.announce(); });
        request->registerCallback(announce);
        bandFeeds_.push_back({request, std::move(announce)});
    }
    for (const Channel& channel : channels) {
        // The buffer is made after its notification: the notification finds it through the slot.
        auto slot = std::make_shared<std::atomic<SmcPlotBuffer*>>(nullptr);
        // id and centre are copied into the lambda because the notification runs later, when the
        // channel reference may no longer be valid.
        const int id = channel.id;
        const int64_t centre = channel.centerFrequency();
        auto feed = cache.makeNotification([slot, id, centre](ChannelSummaryCache& c, NotificationCallback&) {
            // The slot is null until the store further down, so a notification that fires while
            // makeBuffer is still running returns without touching the cache.
            SmcPlotBuffer* buffer = slot->load();
            // A channel the record left out keeps its summary as it is (or has none yet).
            if (buffer == nullptr || buffer->getCount() == 0) return;
            SmcAqStats last;
            buffer->getLast(&last);
            c.updateAirQuality(id, centre, last.value0, last.dutyCycle, static_cast<unsigned>(last.flaggedValue),
                               last.flaggedState);
        });
        channelFeeds_.push_back(feed);
        SmcPlotBuffer* buffer = makeBuffer ? makeBuffer(id, feed) : nullptr;
        // Without a buffer the channel gets no entry in buffers_, and its slot stays null.
        if (buffer == nullptr) continue;
        slot->store(buffer);
        buffers_[id] = buffer;
    }
}

void ChannelSummaryFeeds::close()
{
    // Requests are held weakly: one that is already gone has nothing to deregister from and is
    // passed over.
    for (BandFeed& feed : bandFeeds_)
        if (const auto request = feed.request.lock()) request->deregisterCallback(feed.announce);
    bandFeeds_.clear();
    for (const auto& [id, buffer] : buffers_) buffer->close();
    buffers_.clear();
    channelFeeds_.clear();
}
