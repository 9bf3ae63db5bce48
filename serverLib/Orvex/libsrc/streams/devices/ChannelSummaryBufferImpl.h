#pragma once

#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"

#include <memory>

class ChannelSummaryCache;
class NotificationCallback;

// The console's channel-summary buffer: its callback is registered on the cache while the
// buffer lives; the cache is held weakly, so reads after the cache's end answer 0.
class ChannelSummaryBufferImpl : public ChannelSummaryBuffer {
public:
    ChannelSummaryBufferImpl(std::weak_ptr<ChannelSummaryCache> cache, std::shared_ptr<NotificationCallback> callback);
    ChannelSummaryBufferImpl(const ChannelSummaryBufferImpl&) = delete;
    ChannelSummaryBufferImpl& operator=(const ChannelSummaryBufferImpl&) = delete;
    // Deregisters the callback.
    ~ChannelSummaryBufferImpl() override;

    int getSummaryCount() override;
    int copySummaries(ChannelSummary* out, int max) override;
    int getCategorySummaryCount() override;
    int copyCategorySummaries(ChannelCatagorySummary* out, int max) override;
    // Gives the buffer back to the library's list, which destroys it.
    void close() override;

private:
    std::weak_ptr<ChannelSummaryCache> cache_;       // the instance's cache
    std::shared_ptr<NotificationCallback> callback_; // the console's callback
};
