#pragma once

#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>

class NotificationCallback;
class OpenBuffers;
class SmcAqCache;

// A console's view of one channel of a band's raw points or aggregates. It holds the cache
// weakly, so the band's streams may be torn down while the console still holds the buffer; from
// then on it reads nothing (status 1).
class SmcPlotBufferImpl : public SmcPlotBuffer {
public:
    // The callback must already be registered on the source.
    SmcPlotBufferImpl(OpenBuffers& owner, std::weak_ptr<SmcAqCache> source, int bandId, int channelId, int64_t span,
                      int kind, std::shared_ptr<NotificationCallback> callback);
    SmcPlotBufferImpl(const SmcPlotBufferImpl&) = delete;
    SmcPlotBufferImpl& operator=(const SmcPlotBufferImpl&) = delete;

    // SmcPlotBuffer
    int getRange(SmcAqStats* out, int capacity) override;
    void getLast(SmcAqStats* out) override;
    int getId() override { return channelId_ != 0 ? channelId_ : bandId_; }
    int64_t getSpan() override { return span_; }
    int getInterval() override;

    // OrvexStream
    void close() override;
    int getStatus() override;
    int getCount() override;
    void detach() override;

    int kind() const { return kind_; }

private:
    std::shared_ptr<SmcAqCache> source() const;

    OpenBuffers& owner_;                                   // destroys the buffer on close
    const std::shared_ptr<NotificationCallback> callback_; // registered on the source
    const int bandId_;                                     // the band's id
    const int channelId_;                                  // the channel (0 for a band)
    const int64_t span_;                                   // seconds up to now
    const int kind_;                                       // 0 or 3 average, 1 maximum, 2 minimum
    mutable std::mutex mutex_;                             // guards source_ and detached_
    std::weak_ptr<SmcAqCache> source_;                     // empty after detach
    bool detached_ = false;                                // detach was called
};
