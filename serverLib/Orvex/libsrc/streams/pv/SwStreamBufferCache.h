#pragma once

#include <list>
#include <mutex>

class SwPlotBufferImpl;
class SwPvfStreamParams;

// The open power-versus-frequency streams of an instance, so that consumers asking for the same
// sweep share one sensor stream.
class SwStreamBufferCache {
public:
    // Consumers beyond this many are told the limit was reached.
    static constexpr int kMaxConsumers = 3;

    SwStreamBufferCache() = default;
    SwStreamBufferCache(const SwStreamBufferCache&) = delete;
    SwStreamBufferCache& operator=(const SwStreamBufferCache&) = delete;
    // Closes every listed buffer.
    virtual ~SwStreamBufferCache();

    // The first buffer whose running or requested parameters match, or null.
    SwPlotBufferImpl* find(const SwPvfStreamParams& params);
    // Lists the buffer unless a matching one is listed already.
    void add(SwPlotBufferImpl* buffer);
    void remove(SwPlotBufferImpl* buffer);
    // The consumers of all buffers number kMaxConsumers or more.
    bool isLimitReached();
    int getConsumerCount();

private:
    std::mutex mutex_;                    // guards buffers_
    std::list<SwPlotBufferImpl*> buffers_; // open buffers, not owned
};
