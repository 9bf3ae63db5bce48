#pragma once

#include "serverLib/Orvex/libsrc/SwPlotBuffer.h"

#include <memory>
#include <mutex>

class NotificationCallback;
class OpenBuffers;
class OpenStreamHost;
class SwPlotBufferImpl;
class SwStreamBufferCache;

// One consumer's power-versus-frequency buffer over a shared stream. The last consumer to leave
// takes the stream out of the cache and closes it.
class SwPlotBufferDecorator : public SwPlotBuffer {
public:
    // Registers the callback on the shared stream, or tells it the consumer limit was reached.
    SwPlotBufferDecorator(OpenBuffers& owner, SwPlotBufferImpl* buffer, SwStreamBufferCache* cache,
                          std::shared_ptr<NotificationCallback> callback, OpenStreamHost* orvex);
    SwPlotBufferDecorator(const SwPlotBufferDecorator&) = delete;
    SwPlotBufferDecorator& operator=(const SwPlotBufferDecorator&) = delete;

    // SwPlotBuffer
    void resume() override;
    SwPvfStreamParams* getParams() override;
    int getSweep(SoftSweep& out) override;

    // OrvexStream
    void close() override;
    int getStatus() override;
    int getCount() override;
    // Leaves the shared stream (closing it when this was the last consumer) and forgets the
    // stream, the cache and the instance: the instance's stop detaches, and the console may
    // close the buffer after the instance is gone.
    void detach() override;

private:
    // Removes the callback; the last consumer out takes the stream from the cache and closes it.
    void leave(SwPlotBufferImpl* buffer, SwStreamBufferCache* cache);

    OpenBuffers& owner_;                                   // frees the decorator
    const std::shared_ptr<NotificationCallback> callback_; // this consumer's callback
    std::mutex mutex_;                                     // guards the three below
    SwPlotBufferImpl* buffer_;                             // the shared stream; null once left
    SwStreamBufferCache* cache_;                           // the instance's cache; null once left
    OpenStreamHost* orvex_;                                     // null once detached
};
