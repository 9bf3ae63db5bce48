#pragma once

class ChannelCatagorySummary;
struct ChannelSummary;

// The console's handle on the channel summaries; close() deletes it.
class ChannelSummaryBuffer {
public:
    virtual ~ChannelSummaryBuffer() = default;
    virtual int getSummaryCount() = 0;
    // Up to max summaries in channel id order.
    virtual int copySummaries(ChannelSummary* out, int max) = 0;
    virtual int getCategorySummaryCount() = 0;
    virtual int copyCategorySummaries(ChannelCatagorySummary* out, int max) = 0;
    virtual void close() = 0;
};
